// The program's own message boxes as they open over the main window, on a display of their own:
// the question before a transmission, the warnings just after the program's value and text
// dialogs, the DANFSe preview with no PDF program on the desktop, the CNPJ lookup that fails with no
// browser, and the export (its folder dialog and its end). Each box belongs to the main window
// (and so has the program's look), is wide enough for its lines, and is left as a picture of
// the window with the box over it, at 1000 x 670 and at 1280 x 800, in
// build/artifacts/screens/msg_*.png.
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <algorithm>

#include "apoio_telas_nacional.h"
#include "foundation/ui/KovrEstilo.h"
#include "tests/fakes/https_server.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "workflow/KovrServicosExternos.h"
#include "workflow/controller_nfse.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_cliente.h"
#include "workflow/ui/view_input.h"
#include "workflow/ui/view_nfse.h"

using namespace apoio_telas_nfse;
using namespace workflow::ui;
using namespace workflow::ui::telas;

namespace {

namespace fs = std::filesystem;

// The program's dialog layer, keeping what it showed; the desktop has no program for files
// or addresses (as on a bare server), which is the case these boxes are about.
class DialogosReais : public foundation::ui::TKovrDialogosQt {
  public:
    std::vector<std::string> Mostradas, Urls;
    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  TIconeDialogo Icone) override {
        Mostradas.push_back(Titulo + "|" + Texto);
        TKovrDialogosQt::Mensagem(Legenda, Titulo, Texto, Icone);
    }
    bool AbreURL(const std::string& URL) override {
        Urls.push_back(URL);
        return false;
    }
    std::string TextoClipboard() override { return {}; }
};

// What was seen of a box while it was open.
struct Caixa {
    bool vista = false;
    QWidget* pai = nullptr;
    QString texto;
    int larguraTexto = 0, alturaTexto = 0, linhaTexto = 0, maiorLinha = 0;
    QColor fundo;
};

class Mensagens : public TelasNacional {
  protected:
    std::shared_ptr<DialogosReais> reais_ = std::make_shared<DialogosReais>();
    int autorizada = 0, rascunho = 0;

    void SetUp() override {
        Telas::SetUp();
        if (HasFatalFailure()) return;
        PreparaEmissaoNacional();
        // One note authorised at the stand-in (with the recording layer), one draft.
        const int cliente = NovoCliente("CONDOMINIO DO EDIFICIO RESIDENCIAL ALFA", "39847728000199", "ALFA");
        autorizada = Rascunho(cliente, "SISTEMA DE GESTAO");
        ASSERT_TRUE(workflow::NovoNFSeController()->Transmitir(autorizada))
            << ::testing::PrintToString(roteiro_->Vistos);
        ASSERT_EQ(CriaNFSeModel()->find(autorizada)->GetSituacao(), Codigo(TSituacaoNFSe::Autorizada));
        rascunho = Rascunho(cliente, "SUPORTE MENSAL");
        // The lookups go nowhere: the CNPJ one fails.
        auto s = workflow::ServicosExternos();
        s.UrlCNPJ = s.UrlCEP = "https://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort());
        s.PaginaCNPJ = "https://solucoes.receita.fazenda.gov.br/Servicos/cnpjreva/Cnpjreva_Solicitacao.asp";
        s.TimeoutConsultaMs = 3000;
        workflow::DefineServicosExternos(s);
        foundation::CriaFscTools();
        foundation::DefineDialogos(reais_);
        AbreJanela(TPagina::NFSe);
        // The program's look on the window, as its start gives it.
        foundation::Kovr->AplicaEstilo(janela.get());
        SemIntervalo(Lista());
    }
    void TearDown() override {
        foundation::DefineDialogos(roteiro_);
        foundation::FscTools.reset();
        api_.reset();
        Telas::TearDown();
    }

    int Rascunho(int cliente, const std::string& texto) {
        auto m = CriaNFSeModel();
        auto n = m->novo();
        auto c = CriaClienteModel()->find(cliente);
        n->SetIdCliente(cliente);
        n->SetTomadorDoc(c->GetDocumento());
        n->SetTomadorNome(c->GetRazao());
        n->SetDiscriminacao(texto);
        std::int32_t id = 0;
        EXPECT_TRUE(m->acao(TAcao::Incluir).entidade(n).salvar(id));
        EXPECT_TRUE(CriaNFSeItemModel()->adiciona(id, servico, "DESENVOLVIMENTO", Currency::FromInt(1),
                                                  Currency::FromInt(1500), Currency()));
        return id;
    }

    TNFSeView* Lista() { return Tela<TNFSeView>(); }
    void Seleciona(int id) {
        ASSERT_NE(Lista(), nullptr);
        SelecionaLinha(Lista()->DBGridDados, Lista()->BufDados->Localiza("ID", id));
    }

    // The window with the box over it, where the display shows it, saved as
    // build/artifacts/screens/<nome>.png.
    void Captura(QWidget* caixa, const std::string& nome) {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QPixmap p = janela->grab();
        EXPECT_EQ(p.size(), janela->size()) << nome;
        {
            QPainter pintor(&p);
            pintor.drawPixmap(caixa->mapToGlobal(QPoint(0, 0)) - janela->mapToGlobal(QPoint(0, 0)), caixa->grab());
        }
        const fs::path pasta = fs::path(KOVR_ARTIFACTS_DIR) / "screens";
        fs::create_directories(pasta);
        EXPECT_TRUE(p.save(QString::fromStdString((pasta / (nome + ".png")).string()), "PNG")) << nome;
    }

    // When the next message box opens: what it shows is kept, its picture taken, and it is
    // closed with the button whose text is `botao` (the default button when empty).
    // Depois runs just before the box is closed (what comes next can then be scripted).
    void NaCaixa(Caixa& c, const std::string& nome, const QString& botao = {}, std::function<void()> depois = {}) {
        QuandoAbrir<QMessageBox>([this, &c, nome, botao, depois](QMessageBox* m) {
            c.vista = true;
            c.pai = m->parentWidget();
            auto* texto = m->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
            if (texto) {
                c.texto = texto->text();
                c.larguraTexto = texto->width();
                c.alturaTexto = texto->height();
                const QFontMetrics fm(texto->font());
                c.linhaTexto = fm.lineSpacing();
                for (const QString& l : QTextDocumentFragment::fromHtml(texto->text()).toPlainText().split('\n'))
                    c.maiorLinha = std::max(c.maiorLinha, fm.horizontalAdvance(l));
            }
            c.fundo = m->grab().toImage().pixelColor(3, m->height() - 3);
            Captura(m, nome);
            if (depois) depois();
            QAbstractButton* b = m->defaultButton();
            for (QAbstractButton* x : m->buttons())
                if (!botao.isEmpty() && QString(x->text()).remove(QLatin1Char('&')) == botao) b = x;
            if (b)
                b->click();
            else
                m->reject();
        });
    }

    // What every box must be: over the main window with the program's look, its lines shown
    // whole up to the readable width.
    void ConfereCaixa(const Caixa& c, const std::string& nome) {
        SCOPED_TRACE(nome);
        ASSERT_TRUE(c.vista);
        EXPECT_EQ(c.pai, janela.get());
        EXPECT_EQ(c.fundo, QColor(QLatin1String(foundation::ui::CorFundo))) << c.fundo.name().toStdString();
        EXPECT_GE(c.larguraTexto, std::min(c.maiorLinha, 400)) << c.texto.toStdString();
    }

    static std::vector<QSize> Tamanhos() { return {QSize(1000, 670), QSize(1280, 800)}; }
    static std::string Nome(const std::string& caso, QSize t) {
        return "msg_" + caso + "_" + std::to_string(t.width()) + "x" + std::to_string(t.height());
    }
    void Tamanho(QSize t) {
        janela->resize(t);
        ASSERT_TRUE(Espera([&] { return janela->size() == t; }));
        QApplication::processEvents();
    }
};

TEST_F(Mensagens, ConfirmacaoDaTransmissaoNumaLinha) {
    for (const QSize t : Tamanhos()) {
        Tamanho(t);
        Seleciona(rascunho);
        Caixa c;
        NaCaixa(c, Nome("confirmacao_transmitir", t), QStringLiteral("Não"));
        Clica(Lista()->btnTransmitir);
        ASSERT_TRUE(Espera([&] { return c.vista; }));
        ConfereCaixa(c, "transmitir");
        EXPECT_TRUE(
            c.texto.contains(QStringLiteral("Transmitir a NFS-e de CONDOMINIO DO EDIFICIO RESIDENCIAL ALFA "
                                            "para a Sefin Nacional?")))
            << c.texto.toStdString();
        // The question in one line: the text as wide as it.
        EXPECT_GE(c.larguraTexto, c.maiorLinha) << c.alturaTexto;
        EXPECT_EQ(CriaNFSeModel()->find(rascunho)->GetSituacao(), Codigo(TSituacaoNFSe::Rascunho));
    }
}

// The cancellation's reason code and text typed in the program's own dialogs, each refused
// once (the program asks again) and the text finally cancelled: the warning that follows each
// dialog is the main window's.
TEST_F(Mensagens, AvisosDepoisDosDialogosDeValorEDeTexto) {
    const auto enter = [](QWidget* d) { QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return); };
    const auto digita = [](QLineEdit* e, const char* t) {
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, t);
    };
    for (const QSize t : Tamanhos()) {
        Tamanho(t);
        Seleciona(autorizada);
        Caixa pergunta, aposValor, aposTexto;
        bool fim = false;
        NaCaixa(pergunta, Nome("confirmacao_cancelar", t), QStringLiteral("Sim"));
        // A code that is not 1, 2 or 9; then 1.
        QuandoAbrir<TInputValorView>([&](TInputValorView* v) {
            digita(v->EditValor, "5");
            NaCaixa(aposValor, Nome("apos_dialogo_valor", t), {}, [&] {
                QuandoAbrir<TInputValorView>([&](TInputValorView* v2) {
                    digita(v2->EditValor, "1");
                    // A reason too short; then the text dialog closed with Esc.
                    QuandoAbrir<TInputTextoView>([&](TInputTextoView* x) {
                        digita(x->EditDescr, "curto");
                        NaCaixa(aposTexto, Nome("apos_dialogo_texto", t), {}, [&] {
                            QuandoAbrir<TInputTextoView>([&](TInputTextoView* x2) {
                                QTest::keyClick(x2->EditDescr, Qt::Key_Escape);
                                fim = true;
                            });
                        });
                        enter(x);
                        enter(x);
                    });
                    enter(v2);
                    enter(v2);
                });
            });
            enter(v);
            enter(v);
        });
        Clica(Lista()->btnCancelar);
        ASSERT_TRUE(Espera([&] { return fim; }));
        ConfereCaixa(pergunta, "pergunta");
        ConfereCaixa(aposValor, "depois do valor");
        EXPECT_TRUE(aposValor.texto.contains(QStringLiteral("O motivo é 1, 2 ou 9."))) << aposValor.texto.toStdString();
        ConfereCaixa(aposTexto, "depois do texto");
        EXPECT_TRUE(aposTexto.texto.contains(QStringLiteral("Descreva o motivo com 15 a 255 caracteres. O seu tem 5.")))
            << aposTexto.texto.toStdString();
        EXPECT_EQ(CriaNFSeModel()->find(autorizada)->GetSituacao(), Codigo(TSituacaoNFSe::Autorizada));
    }
}

// The value and text dialogs themselves, as the cancellation opens them from the note list:
// over the main window, with the program's look and the controller's titles, the value
// dialog widened to its title; left as pictures of the window with the dialog over it.
TEST_F(Mensagens, DialogosDeValorEDeTextoSobreAJanela) {
    const QSize t = Tamanhos().front();
    Tamanho(t);
    Seleciona(autorizada);
    Caixa pergunta;
    NaCaixa(pergunta, Nome("confirmacao_cancelar_dialogos", t), QStringLiteral("Sim"));
    struct Visto {
        bool aberto = false;
        QWidget* pai = nullptr;
        QString titulo, texto;
        QSize tamanho;
        QColor fundo;
    } valor, texto;
    const auto olha = [&](Visto& v, QDialog* d, QLineEdit* e, const std::string& nome) {
        v.aberto = true;
        v.pai = d->parentWidget();
        v.titulo = d->windowTitle();
        v.texto = e->text();
        v.tamanho = d->size();
        v.fundo = d->grab().toImage().pixelColor(2, d->height() - 2);
        Captura(d, nome);
    };
    QuandoAbrir<TInputValorView>([&](TInputValorView* v) {
        v->EditValor->setFocus();
        v->EditValor->selectAll();
        QTest::keyClicks(v->EditValor, "2");
        olha(valor, v, v->EditValor, Nome("dialogo_valor_motivo", t));
        QuandoAbrir<TInputTextoView>([&](TInputTextoView* x) {
            x->EditDescr->setFocus();
            QTest::keyClicks(x->EditDescr, "Servico nao prestado ao tomador");
            olha(texto, x, x->EditDescr, Nome("dialogo_texto_motivo", t));
            QTest::keyClick(x->EditDescr, Qt::Key_Escape);  // given up: nothing is cancelled
        });
        Clica(v->btnOK);
    });
    Clica(Lista()->btnCancelar);
    ASSERT_TRUE(Espera([&] { return texto.aberto; }));
    ASSERT_TRUE(Espera([&] { return QApplication::activeModalWidget() == nullptr; }));
    ConfereCaixa(pergunta, "pergunta");
    const QColor cor(QLatin1String(foundation::ui::CorFundo));
    ASSERT_TRUE(valor.aberto);
    EXPECT_EQ(valor.pai, janela.get());
    EXPECT_EQ(valor.titulo, QStringLiteral("Motivo: 1 - erro na emissão, 2 - serviço não prestado, 9 - outros"));
    EXPECT_EQ(valor.texto, QStringLiteral("2"));
    EXPECT_EQ(valor.tamanho.height(), 114);
    EXPECT_GT(valor.tamanho.width(), 127);
    EXPECT_EQ(valor.fundo, cor) << valor.fundo.name().toStdString();
    EXPECT_EQ(texto.pai, janela.get());
    EXPECT_EQ(texto.titulo, QStringLiteral("Descreva o motivo do cancelamento"));
    EXPECT_EQ(texto.texto, QStringLiteral("SERVICO NAO PRESTADO AO TOMADOR"));
    EXPECT_EQ(texto.tamanho, QSize(472, 108));
    EXPECT_EQ(texto.fundo, cor) << texto.fundo.name().toStdString();
    EXPECT_EQ(CriaNFSeModel()->find(autorizada)->GetSituacao(), Codigo(TSituacaoNFSe::Autorizada));
}

// Imprimir shows the DANFSe in the program's own preview: no outside viewer is needed, and
// none missing is worth a warning.
TEST_F(Mensagens, ImprimirMostraODANFSeSemAvisoDeLeitorDePDF) {
    for (const QSize t : Tamanhos()) {
        Tamanho(t);
        Seleciona(autorizada);
        reais_->Urls.clear();
        reais_->Mostradas.clear();
        bool vista = false;
        QuandoAbrir<QPrintPreviewDialog>([&](QPrintPreviewDialog* d) {
            vista = true;
            Captura(d, Nome("imprimir_visualizacao", t));
            d->reject();
        });
        Clica(Lista()->btnImprimir);
        ASSERT_TRUE(Espera([&] { return vista && !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(reais_->Urls.empty()) << ::testing::PrintToString(reais_->Urls);
        EXPECT_TRUE(reais_->Mostradas.empty()) << ::testing::PrintToString(reais_->Mostradas);
    }
}

TEST_F(Mensagens, ConsultaDoCNPJSemNavegadorDaOEnderecoDaPagina) {
    const std::string pagina = workflow::ServicosExternos().PaginaCNPJ;
    for (const QSize t : Tamanhos()) {
        Tamanho(t);
        janela->AbreView(TPagina::Clientes);
        ASSERT_TRUE(EsperaPagina(TPagina::Clientes));
        janela->ID = 0;
        janela->Acao = TAcao::Incluir;
        janela->AbreView(TPagina::ClienteCadastro);
        ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::ClienteCadastro && Tela<TClienteCadastroView>(); }));
        auto* e = Tela<TClienteCadastroView>();
        SemIntervalo(e);
        e->EditCNPJ->setFocus();
        QTest::keyClicks(e->EditCNPJ, "11222333000181");
        QTest::keyClick(e->EditCNPJ, Qt::Key_Tab);
        ASSERT_TRUE(Espera([&] { return e->btnBuscaCNPJ->isEnabled(); }));
        reais_->Urls.clear();
        Caixa c;
        NaCaixa(c, Nome("consulta_cnpj_sem_navegador", t));
        Clica(e->btnBuscaCNPJ);
        ASSERT_TRUE(Espera([&] { return c.vista; }));
        ConfereCaixa(c, "cnpj");
        EXPECT_EQ(reais_->Urls, (std::vector<std::string>{pagina}));
        EXPECT_TRUE(c.texto.contains(QString::fromStdString(pagina).toHtmlEscaped())) << c.texto.toStdString();
        EXPECT_FALSE(c.texto.contains(QStringLiteral("redirecionado"))) << c.texto.toStdString();
        // The typed client is let go without the discard question (not what this test is about).
        e->DescartaAlteracoes();
        janela->AbreView(TPagina::NFSe);
        ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe && Lista(); }));
        SemIntervalo(Lista());
    }
}

// "XMLs", "Exportar a NFS-e selecionada": the folder dialog opens in the configured export
// folder (nothing remembered yet), and the end says where the files went.
TEST_F(Mensagens, ExportacaoComecaNaPastaConfiguradaEDizOndeGravou) {
    const fs::path configurada = pasta_ / "exportacao";
    fs::create_directories(configurada);
    foundation::Config->SetNFLocalExportXML(configurada.string());
    for (const QSize t : Tamanhos()) {
        Tamanho(t);
        foundation::Config->SetUltimaPastaExportacao("");
        const fs::path destino = configurada / ("nota-" + std::to_string(t.width()));
        fs::create_directories(destino);
        Seleciona(autorizada);
        Caixa opcoes, fim;
        QString inicio;
        NaCaixa(opcoes, Nome("xmls_opcoes", t), QStringLiteral("Exportar a NFS-e selecionada"));
        QuandoAbrir<QFileDialog>([&](QFileDialog* d) {
            inicio = d->directory().absolutePath();
            NaCaixa(fim, Nome("exportacao_concluida", t));
            d->setDirectory(QString::fromStdString(configurada.string()));
            d->selectFile(QString::fromStdString(destino.string()));
            static_cast<QDialog*>(d)->accept();
        });
        Clica(Lista()->btnXMLs);
        ASSERT_TRUE(Espera([&] { return fim.vista; }));
        EXPECT_EQ(inicio.toStdString(), configurada.string());
        ConfereCaixa(opcoes, "opcoes");
        ConfereCaixa(fim, "fim");
        EXPECT_TRUE(fim.texto.contains(QString::fromStdString(destino.string()).toHtmlEscaped()))
            << fim.texto.toStdString();
        int arquivos = 0;
        for ([[maybe_unused]] const auto& a : fs::directory_iterator(destino)) ++arquivos;
        EXPECT_EQ(arquivos, 2);  // the note's XML and its DANFSe
    }
}

}  // namespace
