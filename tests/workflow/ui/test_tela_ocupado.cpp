// The window stays alive during an exchange with the outside: while the national API's
// stand-in holds the request (until the test has seen what it needs, at most 20 s), the busy
// panel's frame advances and paint events reach the main window, its input is disabled, a
// second click starts nothing and the window refuses to close; once the reply is let go it
// is stored as ever. A table over the list screen's exchanges (transmission, query by key,
// query of the DPS, cancellation), through the real main window and the program's own note
// controller. The picture of each held exchange is left in build/artifacts/screens/ocupado_*.png.
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QMenuBar>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "apoio_telas_nacional.h"
#include "foundation/KovrTrabalho.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "tests/fakes/smtp.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "tests/fakes/consultas.h"
#include "workflow/KovrServicosExternos.h"
#include "workflow/ui/view_cliente.h"
#include "workflow/ui/view_config.h"
#include "workflow/ui/view_nfse.h"

using namespace apoio_telas_nfse;
using namespace workflow::ui;
using namespace workflow::ui::telas;
using kovr_fakes::RespostaRoteirizada;
using kovr_fakes::RotaNacional;

namespace {

namespace fs = std::filesystem;

// What the window showed while the reply was held.
struct Visto {
    bool pronto = false;    // all below was seen before the reply was let go
    std::set<int> quadros;  // frames of the panel's image that were painted
    int pinturas = 0;       // paint events that reached the window or a child of it
    bool painel = false, telaDesligada = false, menuDesligado = false, botaoDesligado = false;
    bool fechou = true;  // what the window's close() answered
    std::string titulo;
    std::string detalhe;  // the panel's second line after the close was refused
};

// Counts the paint events of the window once the request is held; after three frames of the
// panel's image were painted, AoVer runs from the window's own event loop.
class Observador : public QObject {
  public:
    Observador(TPrincipalView* janela, const std::atomic<bool>& segurado) : janela_(janela), segurado_(segurado) {}
    Visto visto;
    std::function<void()> AoVer;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint || !segurado_ || disparado_) return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !(w == janela_ || janela_->isAncestorOf(w))) return false;
        ++visto.pinturas;
        if (w->objectName() == "ImageCarregando") visto.quadros.insert(janela_->QuadroCarregando());
        if (visto.quadros.size() >= 3) {
            disparado_ = true;
            QTimer::singleShot(0, this, [this] { AoVer(); });
        }
        return false;
    }

  private:
    TPrincipalView* janela_;
    const std::atomic<bool>& segurado_;
    bool disparado_ = false;
};

class Ocupado : public TelasNacional {
  protected:
    std::size_t segurados_ = 0;

    void SetUp() override {
        Telas::SetUp();
        if (HasFatalFailure()) return;
        PreparaEmissaoNacional();
    }
    void TearDown() override {
        api_.reset();
        Telas::TearDown();
    }

    TNFSeView* Lista() { return Tela<TNFSeView>(); }

    // The window alive, busy and closed to the user while the reply was held.
    void Confere(const Visto& v, const std::string& painel) {
        EXPECT_TRUE(v.pronto) << "the window did not paint while the reply was held: " << v.quadros.size()
                              << " frame(s), " << v.pinturas << " paint event(s)";
        EXPECT_GE(v.quadros.size(), 3u);
        EXPECT_GT(v.pinturas, 0);
        EXPECT_TRUE(v.painel);
        EXPECT_EQ(v.titulo, painel);
        EXPECT_TRUE(v.telaDesligada);
        EXPECT_TRUE(v.menuDesligado);
        EXPECT_TRUE(v.botaoDesligado);
        EXPECT_FALSE(v.fechou);
        EXPECT_EQ(v.detalhe, "Aguarde o fim desta operação para fechar o sistema.");
        EXPECT_FALSE(roteiro_->Viu("Deseja realmente sair")) << ::testing::PrintToString(roteiro_->Vistos);
    }

    void Seleciona(int id) {
        ASSERT_TRUE(Espera([&] { return Lista() && Lista()->BufDados->Localiza("ID", id) >= 0; }));
        SemIntervalo(Lista());
        SelecionaLinha(Lista()->DBGridDados, Lista()->BufDados->Localiza("ID", id));
    }

    std::size_t Pedidos(RotaNacional rota) const {
        std::size_t n = 0;
        for (const auto& r : api_->Recebidas())
            if (r.rota == rota) ++n;
        return n;
    }

    // The stand-in's side of a held request: script the hold, wait until the request is
    // held, let it go.
    struct Retencao {
        std::function<void()> Roteiriza;
        std::function<bool()> EsperaSegurado;
        std::function<void()> Solta;
    };
    Retencao Nacional(RotaNacional rota) {
        return {[this, rota] {
                    RespostaRoteirizada r;
                    r.tipo = RespostaRoteirizada::Tipo::Segura;
                    api_->Roteirizar(rota, r);
                },
                [this, n = ++segurados_] { return api_->EsperarSegurados(n, std::chrono::seconds(60)); },
                [this] { api_->Soltar(); }};
    }

    // Clicks the button with the request held by the stand-in; looks at the window while it
    // is held (Durante then acts on it), then lets the reply go.
    Visto Segurando(const Retencao& retencao, TBotao* botao, const std::string& captura,
                    std::function<void()> Durante = {}) {
        retencao.Roteiriza();
        std::atomic<bool> segurado{false};
        std::mutex m;
        std::condition_variable cv;
        bool pronto = false;
        Observador obs(janela.get(), segurado);
        obs.AoVer = [&] {
            Visto& v = obs.visto;
            v.painel = janela->PainelCarregandoVisivel();
            v.telaDesligada = !janela->centralWidget()->isEnabled();
            v.menuDesligado = !janela->menuBar()->isEnabled();
            v.botaoDesligado = !botao->isEnabled();
            if (auto* l = janela->findChild<QLabel*>("LabelTituloCarregando")) v.titulo = l->text().toStdString();
            const fs::path pasta = fs::path(KOVR_ARTIFACTS_DIR) / "screens";
            fs::create_directories(pasta);
            EXPECT_TRUE(janela->grab().save(QString::fromStdString((pasta / (captura + ".png")).string()), "PNG"));
            // The user clicks again and tries to close the window.
            Clica(botao);
            v.fechou = janela->close();
            if (auto* l = janela->findChild<QLabel*>("LabelDescr")) v.detalhe = l->text().toStdString();
            if (Durante) Durante();
            std::lock_guard<std::mutex> l(m);
            pronto = true;
            cv.notify_all();
        };
        std::thread soltador([&] {
            segurado = retencao.EsperaSegurado();
            std::unique_lock<std::mutex> l(m);
            // A window that does not paint never gets here by itself: the reply then goes
            // anyway, so that the test fails instead of hanging.
            cv.wait_for(l, std::chrono::seconds(20), [&] { return pronto; });
            l.unlock();
            retencao.Solta();
        });
        qApp->installEventFilter(&obs);
        Clica(botao);
        soltador.join();
        qApp->removeEventFilter(&obs);
        std::lock_guard<std::mutex> l(m);
        obs.visto.pronto = pronto;
        return obs.visto;
    }
};

TEST_F(Ocupado, PainelAnimaEJanelaPintaDuranteCadaTroca) {
    const int cliente = NovoCliente("ALFA SERVICOS LTDA", "39847728000199", "ALFA");
    const int nota = Rascunho(cliente, "ALFA SERVICOS LTDA");
    // A note whose DPS number was reserved and never reached the Sefin (state 1).
    const int semResposta = Rascunho(cliente, "ALFA SERVICOS LTDA");
    ASSERT_TRUE(CriaNFSeModel()->reservaDPS(semResposta));
    AbreJanela(TPagina::NFSe);
    janela->resize(1000, 670);

    // The e-mail goes to the SMTP stand-in, which holds it once its data arrived.
    const auto smtpDoEmissor = SmtpDoEmissor();
    auto& smtp = *smtpDoEmissor;
    std::size_t emails = 0;
    const Retencao email{[&] { smtp.Segurar(); },
                         [&] { return smtp.EsperarSegurados(++emails, std::chrono::seconds(60)); },
                         [&] { smtp.Soltar(); }};

    const auto estado = [](int id) { return SituacaoNFSe(CriaNFSeModel()->find(id)->GetSituacao()); };
    struct Caso {
        const char* nome;
        RotaNacional rota;  // Desconhecida: the e-mail
        int id;
        std::function<void(Roteiro&)> respostas;
        std::function<TBotao*(TNFSeView*)> botao;
        std::string painel;
        TSituacaoNFSe depois;
        std::string mensagem;  // shown after the reply
    };
    const std::vector<Caso> casos = {
        {"transmitir", RotaNacional::Emitir, nota, [](Roteiro& r) { r.Perguntas = {true}; },
         [](TNFSeView* v) { return v->btnTransmitir; }, "Transmitindo a NFS-e para a Sefin Nacional...",
         TSituacaoNFSe::Autorizada, ""},
        {"consultar", RotaNacional::ConsultarNFSe, nota, [](Roteiro&) {}, [](TNFSeView* v) { return v->btnConsultar; },
         "Consultando a NFS-e na Sefin Nacional...", TSituacaoNFSe::Autorizada,
         "Nota consultada: o XML foi atualizado."},
        {"consultar_dps", RotaNacional::ConsultarDPS, semResposta, [](Roteiro&) {},
         [](TNFSeView* v) { return v->btnConsultar; }, "Procurando a DPS na Sefin Nacional...",
         TSituacaoNFSe::Rejeitada, "A nota não chegou à Sefin. Ela foi liberada e pode ser transmitida de novo."},
        {"email", RotaNacional::Desconhecida, nota, [](Roteiro& r) { r.Textos = {"financeiro@cliente.com.br"}; },
         [](TNFSeView* v) { return v->btnEmail; }, "Enviando o e-mail...", TSituacaoNFSe::Autorizada,
         "E-mail enviado para financeiro@cliente.com.br."},
        {"cancelar", RotaNacional::EnviarEvento, nota,
         [](Roteiro& r) {
             r.Perguntas = {true};
             r.Valores = {1};
             r.Textos = {"ERRO NA EMISSAO DA NOTA"};
         },
         [](TNFSeView* v) { return v->btnCancelar; }, "Cancelando a NFS-e na Sefin Nacional...",
         TSituacaoNFSe::Cancelada, "NFS-e CANCELADA na Sefin."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Seleciona(c.id);
        roteiro_->Esquece();
        c.respostas(*roteiro_);
        const bool ehEmail = c.rota == RotaNacional::Desconhecida;
        const auto pedidos = [&] { return ehEmail ? smtp.Mensagens().size() : Pedidos(c.rota); };
        const std::size_t antes = pedidos();
        const Visto v =
            Segurando(ehEmail ? email : Nacional(c.rota), c.botao(Lista()), std::string("ocupado_") + c.nome);

        Confere(v, c.painel);

        // The reply stored as ever; one request only; the window back to its user.
        EXPECT_EQ(pedidos(), antes + 1);
        EXPECT_EQ(estado(c.id), c.depois) << ::testing::PrintToString(roteiro_->Vistos);
        if (!c.mensagem.empty()) {
            EXPECT_TRUE(roteiro_->Viu(c.mensagem)) << ::testing::PrintToString(roteiro_->Vistos);
        }
        EXPECT_FALSE(janela->PainelCarregandoVisivel());
        EXPECT_FALSE(janela->EmTroca());
        EXPECT_TRUE(janela->centralWidget()->isEnabled());
        EXPECT_TRUE(janela->isVisible());
    }
    const auto emitidas = api_->Emitidas();
    ASSERT_EQ(emitidas.size(), 1u);
    EXPECT_EQ(emitidas[0].chave, CriaNFSeModel()->find(nota)->GetChave());
    EXPECT_TRUE(emitidas[0].cancelada);
}

// The lookups of the client editor (postal code, postal code by street, CNPJ), each held by
// its stand-in: the same live window; the fields filled once the answer came.
TEST_F(Ocupado, ConsultasDoCadastroComAJanelaViva) {
    kovr_fakes::ConsultaCNPJFake cnpj(apoio_workflow::kPki);
    kovr_fakes::ConsultaCEPFake cep(apoio_workflow::kPki);
    auto s = workflow::ServicosExternos();
    s.UrlCNPJ = cnpj.Url();
    s.UrlCEP = cep.Url();
    workflow::DefineServicosExternos(s);
    if (!FscTools) CriaFscTools();  // as the program's start does
    AbreJanela(TPagina::Clientes);
    auto* lista = Tela<TClienteView>();
    ASSERT_NE(lista, nullptr);
    SemIntervalo(lista);
    Clica(lista->btnNovo);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::ClienteCadastro && Tela<TClienteCadastroView>(); }));
    auto* v = Tela<TClienteCadastroView>();
    const auto digita = [](QLineEdit* e, const QString& t) {
        e->clear();
        QTest::keyClicks(e, t);
    };

    std::size_t ceps = 0;
    cep.Segurar();
    const Retencao retencaoCep{[] {}, [&] { return cep.EsperarSegurados(++ceps, std::chrono::seconds(60)); },
                               [&] { cep.Soltar(); }};
    struct Caso {
        const char* nome;
        std::function<void()> preenche;
        TBotao* botao;
        std::function<bool()> preenchido;
    };
    const std::vector<Caso> casos = {
        {"cep", [&] { digita(v->EditCEP, "01310-100"); }, v->btnBuscaCep,
         [&] { return v->EditLogradouro->text() == "AVENIDA PAULISTA" && v->ComboBoxUF->currentText() == "SP"; }},
        {"cep_logradouro",
         [&] {
             v->DefineUFMunicipio("RJ", "RIO DE JANEIRO");
             digita(v->EditLogradouro, "Nossa Senhora de Copacabana");
             digita(v->EditBairro, "Copacabana");
             v->EditCEP->clear();
         },
         v->btnBuscaCEPLogr, [&] { return v->EditCEP->text() == "22041-001"; }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        c.preenche();
        ASSERT_TRUE(c.botao->isEnabled());
        const std::size_t antes = cep.Recebidas().size();
        const Visto visto = Segurando(retencaoCep, c.botao, std::string("ocupado_consulta_") + c.nome);
        Confere(visto, "Consultando o CEP...");
        EXPECT_EQ(cep.Recebidas().size(), antes + 1);
        EXPECT_TRUE(c.preenchido()) << ::testing::PrintToString(roteiro_->Vistos);
        EXPECT_FALSE(janela->PainelCarregandoVisivel());
    }

    digita(v->EditCNPJ, "39847728000199");
    ASSERT_TRUE(v->btnBuscaCNPJ->isEnabled());
    std::size_t n = 0;
    const Retencao retencao{[&] {
                                kovr_fakes::RespostaCNPJ r;
                                r.segura = true;
                                cnpj.Roteirizar("39847728000199", r);
                            },
                            [&] { return cnpj.EsperarSegurados(++n, std::chrono::seconds(60)); },
                            [&] { cnpj.Soltar(); }};
    // A switch to another screen asked for meanwhile waits: the editor's lookup comes back
    // to its own fields. The switch then asks about the typed client, and "Sim" lets it go.
    QPointer<TClienteCadastroView> editor(v);
    bool ficou = false;
    roteiro_->Perguntas = {true};
    const Visto visto = Segurando(retencao, v->btnBuscaCNPJ, "ocupado_consulta_cnpj", [&] {
        janela->AbreView(TPagina::Clientes);
        QApplication::processEvents();
        ficou = editor && janela->Pagina == TPagina::ClienteCadastro;
    });
    Confere(visto, "Consultando o CNPJ...");
    EXPECT_TRUE(ficou);
    EXPECT_EQ(cnpj.Recebidas().size(), 1u);
    ASSERT_TRUE(editor);
    EXPECT_EQ(v->EditRazao->text(), QString::fromUtf8("KOVRINEX SERVIÇOS DE INFORMÁTICA LTDA"))
        << ::testing::PrintToString(roteiro_->Vistos);
    EXPECT_FALSE(janela->PainelCarregandoVisivel());
    EXPECT_TRUE(janela->centralWidget()->isEnabled());
    EXPECT_TRUE(Espera([&] { return janela->Pagina == TPagina::Clientes; }));
    EXPECT_TRUE(roteiro_->Viu("Alterações não salvas|Há alterações nesta tela que ainda não foram salvas."))
        << ::testing::PrintToString(roteiro_->Vistos);
}

// The month's package to the accountant, held by the SMTP stand-in: the same live window;
// the send logged once the server answered.
TEST_F(Ocupado, EnvioParaAContabilidadeComAJanelaViva) {
    const int cliente = NovoCliente("ALFA SERVICOS LTDA", "39847728000199", "ALFA");
    const int nota = Rascunho(cliente, "ALFA SERVICOS LTDA");
    AbreJanela(TPagina::NFSe);
    Seleciona(nota);
    roteiro_->Perguntas = {true};
    Clica(Lista()->btnTransmitir);
    ASSERT_EQ(SituacaoNFSe(CriaNFSeModel()->find(nota)->GetSituacao()), TSituacaoNFSe::Autorizada)
        << ::testing::PrintToString(roteiro_->Vistos);

    const auto smtpDoEmissor = SmtpDoEmissor();
    auto& smtp = *smtpDoEmissor;
    auto& cfg = *foundation::Config;
    cfg.SetContabilidadeID(1);
    cfg.SetContabilidadeEmail("contador@example.com");
    cfg.SetNFAmbienteProducao(true);
    const Retencao retencao{[&] { smtp.Segurar(); }, [&] { return smtp.EsperarSegurados(1, std::chrono::seconds(60)); },
                            [&] { smtp.Soltar(); }};
    roteiro_->Esquece();
    roteiro_->Perguntas = {true};
    const Visto v = Segurando(retencao, Lista()->btnContabilidade, "ocupado_contabilidade");
    Confere(v, "Enviando os XMLs para a contabilidade...");
    EXPECT_EQ(smtp.Mensagens().size(), 1u);
    EXPECT_TRUE(roteiro_->Viu("enviados para contador@example.com.")) << ::testing::PrintToString(roteiro_->Vistos);
    TKovrDB db;
    db.OpenSQL("SELECT COUNT(*) FROM NF_CONTABILIDADE WHERE POSSUI = TRUE");
    EXPECT_EQ(db.Query().Field(0).AsInteger(), 1);
}

// The e-mail test of the configuration screen, held by the SMTP stand-in.
TEST_F(Ocupado, TesteDoEmailComAJanelaViva) {
    if (!FscTools) CriaFscTools();  // as the program's start does
    AbreJanela(TPagina::Configuracao);
    auto* v = Tela<TConfigView>();
    ASSERT_NE(v, nullptr);
    SemIntervalo(v);
    kovr_fakes::SmtpFake smtp(apoio_workflow::kPki, (pasta_ / "smtp").string(), kovr_fakes::SmtpFake::Modo::STARTTLS,
                              "conta@exemplo.com.br", "senha-de-app");
    // The tab of the e-mail settings, as the user sees it.
    for (auto* abas : v->findChildren<QTabWidget*>())
        for (int i = 0; i < abas->count(); ++i)
            if (abas->widget(i)->isAncestorOf(v->btnTestarEmail)) abas->setCurrentIndex(i);
    v->EditSmtpHost->setText("127.0.0.1");
    v->EditSmtpPorta->setText(QString::number(smtp.Porta()));
    v->ComboBoxSmtpSeguranca->setCurrentIndex(0);
    v->EditSmtpUsuario->setText("conta@exemplo.com.br");
    v->EditSmtpSenha->setText("senha-de-app");
    const Retencao retencao{[&] { smtp.Segurar(); }, [&] { return smtp.EsperarSegurados(1, std::chrono::seconds(60)); },
                            [&] { smtp.Soltar(); }};
    const Visto visto = Segurando(retencao, v->btnTestarEmail, "ocupado_teste_email");
    Confere(visto, "Testando o e-mail...");
    const auto msgs = smtp.Mensagens();
    ASSERT_EQ(msgs.size(), 1u) << ::testing::PrintToString(roteiro_->Vistos);
    EXPECT_EQ(msgs[0].para, (std::vector<std::string>{"conta@exemplo.com.br"}));
    ASSERT_FALSE(roteiro_->Mensagens.empty());
    EXPECT_EQ(roteiro_->Mensagens.back().Legenda, "Informativo:") << ::testing::PrintToString(roteiro_->Vistos);
}

// A close asked for by the system (SIGTERM) during a transmission waits for it: the reply is
// stored, then the window closes without asking.
TEST_F(Ocupado, FechamentoPeloSistemaEsperaATransmissao) {
    const int cliente = NovoCliente("ALFA SERVICOS LTDA", "39847728000199", "ALFA");
    const int nota = Rascunho(cliente, "ALFA SERVICOS LTDA");
    AbreJanela(TPagina::NFSe);
    Seleciona(nota);
    roteiro_->Perguntas = {true};
    bool aberta = false;
    const Visto v = Segurando(Nacional(RotaNacional::Emitir), Lista()->btnTransmitir, "ocupado_fechando", [&] {
        janela->FechaSemPerguntar();
        aberta = janela->isVisible();
    });
    Confere(v, "Transmitindo a NFS-e para a Sefin Nacional...");
    EXPECT_TRUE(aberta);
    EXPECT_TRUE(Espera([&] { return !janela->isVisible(); }));
    EXPECT_EQ(SituacaoNFSe(CriaNFSeModel()->find(nota)->GetSituacao()), TSituacaoNFSe::Autorizada);
    EXPECT_EQ(api_->Emitidas().size(), 1u);
}

// An exception of the work reaches the caller on the window's thread, after the panel was
// hidden and the window's input given back.
TEST_F(Ocupado, ExcecaoDoTrabalhoEscondeOPainel) {
    AbreJanela(TPagina::NFSe);
    std::thread::id trabalhador;
    bool viuPainel = false;
    EXPECT_THROW(foundation::Dialogos()->ExecutaOcupado("Consultando...",
                                                        [&] {
                                                            trabalhador = std::this_thread::get_id();
                                                            foundation::NoChamador([&] {
                                                                viuPainel = janela->PainelCarregandoVisivel() &&
                                                                            janela->EmTroca();
                                                            });
                                                            throw std::runtime_error("falhou");
                                                        }),
                 std::runtime_error);
    EXPECT_NE(trabalhador, std::this_thread::get_id());
    EXPECT_TRUE(viuPainel);
    EXPECT_FALSE(janela->PainelCarregandoVisivel());
    EXPECT_FALSE(janela->EmTroca());
    EXPECT_TRUE(janela->centralWidget()->isEnabled());
    EXPECT_TRUE(janela->menuBar()->isEnabled());
}

}  // namespace
