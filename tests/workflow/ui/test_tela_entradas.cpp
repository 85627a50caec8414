// What the user types is kept and what they read is true, through the real main window on a
// display of its own: Esc closes an open list only, and leaving a screen with unsaved changes
// asks first ("Não" by default); the company's settings are refused while a document or the
// municipality is wrong, and an expired certificate is said with its date; values written the
// Brazilian way are read, others refused and never zero; the DANFSe shown by the program (its
// print dialog, "Salvar PDF"); the accountant list offline; the
// texts of the dialogs (the restore's message is the threads' tests'). The pictures go to
// build/artifacts/screens/entrada_*.png.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <filesystem>
#include <fstream>

#include "apoio_telas_nacional.h"
#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrDB.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/KovrEstilo.h"
#include "tests/fakes/https_server.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrNFSe.h"
#include "workflow/controller_nfse.h"
#include "workflow/ui/KovrSeletorMunicipio.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_cliente.h"
#include "workflow/ui/view_config.h"
#include "workflow/ui/view_nfse.h"
#include "workflow/ui/view_nfse_cadastro.h"
#include "workflow/ui/view_servico.h"

using namespace apoio_telas_nfse;
using namespace workflow::ui;
using namespace workflow::ui::telas;

namespace {

namespace fs = std::filesystem;

// The recorder; on request the message boxes, the questions and the DANFSe preview are the
// program's own.
class Reais : public Roteiro {
  public:
    bool CaixasReais = false;
    bool Preview = false;
    std::vector<std::string> Arquivos;  // the next file dialog's answer
    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  TIconeDialogo Icone) override {
        Roteiro::Mensagem(Legenda, Titulo, Texto, Icone);
        if (CaixasReais) foundation::ui::TKovrDialogosQt().Mensagem(Legenda, Titulo, Texto, Icone);
    }
    bool Pergunta(const std::string& Legenda, const std::string& Titulo, const std::string& Texto) override {
        if (!CaixasReais) return Roteiro::Pergunta(Legenda, Titulo, Texto);
        Vistos.push_back(Titulo + "|" + Texto);
        return foundation::ui::TKovrDialogosQt().Pergunta(Legenda, Titulo, Texto);
    }
    bool Visualiza(const std::function<bool()>& Janela) override {
        Vistos.push_back("(visualiza)");
        return Preview && foundation::ui::TKovrDialogosQt().Visualiza(Janela);
    }
    bool AbreArquivos(const std::string& Titulo, const std::string&, const std::string&, bool,
                      std::vector<std::string>& a) override {
        Vistos.push_back(Titulo + "|(arquivo)");
        if (Arquivos.empty()) return false;
        a = Arquivos;
        return true;
    }
    int Perguntou(const std::string& trecho) const {
        int n = 0;
        for (const auto& v : Vistos)
            if (v.find(trecho) != std::string::npos) ++n;
        return n;
    }
};

const char* const kDescarte = "Alterações não salvas|";

class Entradas : public TelasNacional {
  protected:
    std::shared_ptr<Reais> reais_ = std::make_shared<Reais>();
    int rascunho_ = 0;
    int servico_ = 0;

    void SetUp() override {
        roteiro_ = reais_;
        Telas::SetUp();
        if (HasFatalFailure()) return;
        // The publisher's download service cannot be reached.
        foundation::DefineServicoDownload("https://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort()));
        workflow::RegistraFerramentas();
        foundation::CriaFscTools();
        // No certificate until a test chooses one: its CNPJ is not the test company's, and the
        // configuration screen would warn about that whenever its CNPJ field is left.
        foundation::Config->SetNFCertificadoA1("");
        servico_ = NovoServico("SUPORTE MENSAL", "010701", Currency::FromInt(300), false, Currency(), CodMunicEmpresa,
                               "RIO DE JANEIRO", "RJ");
        rascunho_ = NovaNota(TSituacaoNFSe::Rascunho, "ALFA SERVIÇOS LTDA", Currency::FromInt(1500), "", "", servico_);
        AbreJanela(TPagina::NFSe);
        foundation::Kovr->AplicaEstilo(janela.get());
        janela->resize(1000, 670);
        ASSERT_TRUE(Espera([&] { return janela->size() == QSize(1000, 670); }));
        Ativa();
    }

    void TearDown() override {
        reais_->CaixasReais = reais_->Preview = false;
        if (janela && janela->ViewAtual) janela->ViewAtual->DescartaAlteracoes();
        Telas::TearDown();
        foundation::FscTools.reset();
        api_.reset();
    }

    void Ativa() {
        janela->activateWindow();
        QApplication::setActiveWindow(janela.get());
        QApplication::processEvents();
    }

    template <class T>
    T* Pagina(TPagina p) {
        janela->AbreView(p);
        EXPECT_TRUE(Espera([&] { return janela->Pagina == p && Tela<T>(); })) << static_cast<int>(p);
        if (auto* t = Tela<T>()) SemIntervalo(t);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        return Tela<T>();
    }

    TConfigView* Configuracao(int aba) {
        auto* c = Pagina<TConfigView>(TPagina::Configuracao);
        if (c) c->PageControlConfig->setCurrentIndex(aba);
        QApplication::processEvents();
        return c;
    }

    TNFSeCadastroView* Editor(int id) {
        auto* l = Pagina<TNFSeView>(TPagina::NFSe);
        if (!l) return nullptr;
        SelecionaLinha(l->DBGridDados, l->BufDados->Localiza("ID", id));
        Clica(l->btnEditar);
        if (!Espera([&] { return Tela<TNFSeCadastroView>() != nullptr; })) return nullptr;
        SemIntervalo(Tela<TNFSeCadastroView>());
        QApplication::processEvents();
        return Tela<TNFSeCadastroView>();
    }

    // A key the user presses where the focus is (the window's shortcuts see it first).
    void Tecla(Qt::Key k, QWidget* onde = nullptr) {
        Ativa();
        QWidget* alvo = onde ? onde : (QApplication::focusWidget() ? QApplication::focusWidget() : janela.get());
        QTest::keyClick(alvo, k);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    // The window with the dialog over it, saved as build/artifacts/screens/entrada_<nome>.png.
    void Captura(QWidget* dialogo, const std::string& nome) {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QPixmap p = janela->grab();
        if (dialogo) {
            QPainter pintor(&p);
            pintor.drawPixmap(dialogo->mapToGlobal(QPoint(0, 0)) - janela->mapToGlobal(QPoint(0, 0)), dialogo->grab());
        }
        const fs::path pasta = fs::path(KOVR_ARTIFACTS_DIR) / "screens";
        fs::create_directories(pasta);
        EXPECT_TRUE(p.save(QString::fromStdString((pasta / ("entrada_" + nome + ".png")).string()), "PNG")) << nome;
    }

    static std::string Todas(const std::vector<std::string>& v) { return ::testing::PrintToString(v); }

    // What the program's own message box showed: its text and its default button.
    struct CaixaVista {
        bool vista = false;
        QString padrao, texto;
    };
    // Runs acao with the program's own message boxes; the first one shown is pictured as
    // entrada_<nome>.png and answered with Enter (its default).
    CaixaVista ComCaixaReal(const std::string& nome, const std::function<void()>& acao) {
        auto r = std::make_shared<CaixaVista>();
        reais_->CaixasReais = true;
        QuandoAbrir<QMessageBox>([this, r, nome](QMessageBox* m) {
            r->vista = true;
            if (m->defaultButton()) r->padrao = m->defaultButton()->text().remove('&');
            r->texto = m->text() + "|" + m->informativeText();
            Captura(m, nome);
            QTest::keyClick(m, Qt::Key_Return);
        });
        acao();
        EXPECT_TRUE(Espera([&] { return r->vista && !QApplication::activeModalWidget(); })) << nome;
        reais_->CaixasReais = false;
        return *r;
    }

    static void Executa(const std::string& sql) {
        TKovrDB db;
        db.ExecuteSQL(sql, true);
    }
    // The rows a query answers, and the ID of its first row (0 without rows).
    static std::size_t Linhas(const std::string& sql) {
        TKovrDB db;
        db.OpenSQL(sql);
        return db.Query().Tabela()->Linhas.size();
    }
    static int IDDe(const std::string& sql) {
        TKovrDB db;
        db.OpenSQL(sql);
        const auto& linhas = db.Query().Tabela()->Linhas;
        return linhas.empty() ? 0 : static_cast<int>(linhas.at(0).at(0).AsInteger());
    }

    // A value field of a screen: how it is reached, saved, and what it stored.
    struct CampoDeValor {
        const char* nome;    // the picture's name
        const char* rotulo;  // the field's name in a refusal
        std::function<QLineEdit*()> abre;
        std::function<void()> salva;
        std::function<Currency()> guardado;
        std::function<void()> zera;
    };

    // Typed key by key as the user does (or pasted whole with Ctrl+V) over what the field
    // held, then left with Tab.
    void Digita(QLineEdit* campo, const QString& texto, bool colado) {
        Ativa();
        campo->setFocus(Qt::TabFocusReason);
        campo->selectAll();
        QTest::keyClick(campo, Qt::Key_Backspace);
        if (colado) {
            QGuiApplication::clipboard()->setText(texto);
            QTest::keyClick(campo, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(campo, texto);
        }
        Tecla(Qt::Key_Tab, campo);
    }

    // The services screen editing the test's service.
    TServicoView* Servico() {
        auto* s = Pagina<TServicoView>(TPagina::Servicos);
        if (!s || !LocalizaID(s->DBGridDados, servico_)) return nullptr;
        Clica(s->btnEditar);
        return s->PanelCampos->isEnabled() ? s : nullptr;
    }

    // The draft's editor with the test's service chosen for a new item.
    TNFSeCadastroView* Item() {
        auto* e = Editor(rascunho_);
        if (!e) return nullptr;
        e->ComboBoxServico->setCurrentIndex(e->ComboBoxServico->findData(servico_));
        e->ComboBoxServicoChange();
        return e;
    }
    // The draft's only item's column (zero without items), and the draft without items.
    Currency DoItem(const char* coluna) {
        TKovrTabela itens;
        CriaNFSeItemModel()->get(itens, rascunho_);
        return itens.RecordCount() == 1 ? itens.Valor(0, coluna).AsCurrency() : Currency();
    }
    void SemItens() {
        TKovrTabela itens;
        CriaNFSeItemModel()->get(itens, rascunho_);
        for (std::size_t i = 0; i < itens.RecordCount(); ++i)
            CriaNFSeItemModel()->remove(itens.Valor(i, "ID").AsInteger());
    }
};

// --- Esc and unsaved changes ------------------------------------------------------------------

TEST_F(Entradas, EscNaListaAbertaFechaSoALista) {
    auto* c = Configuracao(1);
    ASSERT_NE(c, nullptr);
    c->EditRazao->setText("EMPRESA ALTERADA LTDA");
    QComboBox* uf = c->Municipios->ComboUF();
    Ativa();
    uf->setFocus(Qt::TabFocusReason);
    uf->showPopup();
    ASSERT_TRUE(Espera([&] { return uf->view()->isVisible(); }));
    // The key where the user's goes: the open list (activating the window would close it).
    QTest::keyClick(uf->view(), Qt::Key_Escape);
    EXPECT_TRUE(Espera([&] { return !uf->view()->isVisible(); }));
    QTest::qWait(50);
    EXPECT_EQ(janela->Pagina, TPagina::Configuracao);
    EXPECT_EQ(Tela<TConfigView>(), c);
    EXPECT_EQ(reais_->Perguntou(kDescarte), 0) << Todas(reais_->Vistos);
    EXPECT_EQ(c->EditRazao->text(), "EMPRESA ALTERADA LTDA");
}

// Each screen that edits data: an edit, then Esc (or its close button); "Não" (the default)
// keeps the screen and what was typed, "Sim" leaves it; without changes nothing is asked.
TEST_F(Entradas, SairComAlteracoesPerguntaAntes) {
    const int cliente = NovoCliente("BETA CONSULTORIA LTDA", "39847728000199", "BETA");
    struct Caso {
        const char* nome;
        std::function<QLineEdit*()> abre;  // opens the screen, answers a field to change
        TPagina pagina;
        std::function<void()> fecha;
    };
    const Caso casos[] = {
        {"configuracao", [&] { return Configuracao(1)->EditRazao; }, TPagina::Configuracao,
         [&] { Tecla(Qt::Key_Escape); }},
        {"configuracao_fechar", [&] { return Configuracao(0)->EditSmtpHost; }, TPagina::Configuracao,
         [&] { Clica(Tela<TConfigView>()->btnFechar); }},
        {"cliente",
         [&] {
             auto* l = Pagina<TClienteView>(TPagina::Clientes);
             EXPECT_TRUE(LocalizaID(l->DBGridDados, cliente));
             Clica(l->btnEditar);
             EXPECT_TRUE(Espera([&] { return Tela<TClienteCadastroView>() != nullptr; }));
             SemIntervalo(Tela<TClienteCadastroView>());
             return Tela<TClienteCadastroView>()->EditLogradouro;
         },
         TPagina::ClienteCadastro, [&] { Tecla(Qt::Key_Escape); }},
        {"servico",
         [&] {
             auto* s = Pagina<TServicoView>(TPagina::Servicos);
             Clica(s->btnNovo);
             return s->EditNomeAbreviado;
         },
         TPagina::Servicos, [&] { Tecla(Qt::Key_Escape); }},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // Unchanged: leaves without a word.
        k.abre();
        reais_->Esquece();
        k.fecha();
        if (k.pagina == TPagina::Servicos) {
            EXPECT_TRUE(Espera([&] { return !Tela<TServicoView>()->btnCancelar->isEnabled(); }));
        } else {
            EXPECT_TRUE(Espera([&] { return janela->Pagina != k.pagina; }));
        }
        EXPECT_EQ(reais_->Perguntou(kDescarte), 0) << Todas(reais_->Vistos);

        // Changed: asked; the default answer keeps everything.
        QLineEdit* campo = k.abre();
        ASSERT_NE(campo, nullptr);
        campo->setText("VALOR DIGITADO");
        reais_->Esquece();
        reais_->Perguntas = {false};
        k.fecha();
        QTest::qWait(50);
        EXPECT_EQ(reais_->Perguntou(kDescarte), 1) << Todas(reais_->Vistos);
        EXPECT_EQ(janela->Pagina, k.pagina);
        EXPECT_EQ(campo->text(), "VALOR DIGITADO");
        if (k.pagina == TPagina::Servicos) {
            EXPECT_TRUE(Tela<TServicoView>()->btnCancelar->isEnabled());
        }

        // "Sim" discards them.
        reais_->Perguntas = {true};
        k.fecha();
        if (k.pagina == TPagina::Servicos) {
            EXPECT_TRUE(Espera([&] { return !Tela<TServicoView>()->btnCancelar->isEnabled(); }));
        } else {
            EXPECT_TRUE(Espera([&] { return janela->Pagina != k.pagina; }));
        }
    }
    // Saved, the company's tab leaves without a question.
    auto* c = Configuracao(1);
    c->EditFantasia->setText("KOVRINEX SALVA");
    Clica(c->btnSalvarEmissor);
    ASSERT_TRUE(reais_->Viu("Dados do emissor salvos com sucesso!")) << Todas(reais_->Vistos);
    reais_->Esquece();
    Tecla(Qt::Key_Escape);
    EXPECT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; }));
    EXPECT_EQ(reais_->Perguntou(kDescarte), 0) << Todas(reais_->Vistos);
}

// The question as the program shows it: "Não" the default button, the picture of it.
TEST_F(Entradas, PerguntaDeDescarteComNaoPorPadrao) {
    auto* c = Configuracao(1);
    ASSERT_NE(c, nullptr);
    c->EditRazao->setText("EMPRESA ALTERADA LTDA");
    // Enter takes the default.
    const CaixaVista caixa = ComCaixaReal("pergunta_descarte", [&] { Tecla(Qt::Key_Escape, c->EditRazao); });
    ASSERT_TRUE(caixa.vista);
    EXPECT_EQ(caixa.padrao, "Não");
    EXPECT_TRUE(caixa.texto.contains("Descartar as alterações?")) << caixa.texto.toStdString();
    EXPECT_EQ(janela->Pagina, TPagina::Configuracao);
    EXPECT_EQ(c->EditRazao->text(), "EMPRESA ALTERADA LTDA");
}

// Closing the window with unsaved changes on the screen asks the discard question first, as Esc
// does, "Não" by default: the window stays open on the screen with what was typed, and nothing
// else is asked. "Sim" goes on to the exit question. (A CNPJ typed in Configurações, not saved.)
TEST_F(Entradas, FecharAJanelaComAlteracoesPerguntaAntes) {
    auto* c = Configuracao(1);
    ASSERT_NE(c, nullptr);
    const std::string guardado = foundation::Config->GetCNPJ();
    Ativa();
    c->EditCNPJ->setFocus(Qt::TabFocusReason);
    c->EditCNPJ->selectAll();
    QTest::keyClicks(c->EditCNPJ, "39847728000199");
    // (The question takes the focus: the field shows the CNPJ with its mask, as on leaving it.)
    const auto digitado = [&] { return foundation::LimpaDocumento(S(c->EditCNPJ->text())); };
    reais_->Esquece();
    const CaixaVista caixa = ComCaixaReal("fechar_com_alteracoes", [&] { janela->close(); });
    ASSERT_TRUE(caixa.vista);
    EXPECT_TRUE(caixa.texto.contains("Descartar as alterações?")) << caixa.texto.toStdString();
    EXPECT_EQ(caixa.padrao, "Não");
    EXPECT_EQ(reais_->Perguntou(kDescarte), 1) << Todas(reais_->Vistos);
    EXPECT_EQ(reais_->Perguntou("Saindo..."), 0) << Todas(reais_->Vistos);
    EXPECT_TRUE(janela->isVisible());
    EXPECT_EQ(janela->Pagina, TPagina::Configuracao);
    EXPECT_EQ(Tela<TConfigView>(), c);
    EXPECT_EQ(digitado(), "39847728000199");

    // "Sim" lets them go, and the exit question comes next: "Não" there keeps the window, with
    // the changes still watched.
    reais_->Esquece();
    reais_->Perguntas = {true, false};
    janela->close();
    QApplication::processEvents();
    ASSERT_EQ(reais_->Vistos.size(), 2u) << Todas(reais_->Vistos);
    EXPECT_EQ(reais_->Vistos[0].rfind(kDescarte, 0), 0u) << Todas(reais_->Vistos);
    EXPECT_EQ(reais_->Vistos[1], "Saindo...|Deseja realmente sair do Sistema?");
    EXPECT_TRUE(janela->isVisible());
    EXPECT_EQ(janela->Pagina, TPagina::Configuracao);
    EXPECT_TRUE(c->TemAlteracoes());
    EXPECT_EQ(foundation::Config->GetCNPJ(), guardado);
}

// --- The company's settings --------------------------------------------------------------------

TEST_F(Entradas, EmissorInvalidoNaoESalvo) {
    struct Caso {
        const char* nome;
        std::function<void(TConfigView*)> digita;
        const char* campo;  // what the message names
    };
    const Caso casos[] = {
        {"cnpj", [](TConfigView* c) { c->EditCNPJ->setText("12.345.678/0001-00"); }, "CNPJ"},
        {"cpf",
         [](TConfigView* c) {
             c->EditCNPJ->clear();
             c->EditCPF->setText("123.456.789-00");
         },
         "CPF"},
        {"ie", [](TConfigView* c) { c->EditIE->setText("12345"); }, "Inscrição Estadual"},
        {"municipio", [](TConfigView* c) { c->ComboBoxMunicipio->setEditText("CIDADE QUE NAO EXISTE"); },
         "município"},
    };
    const std::string cnpj = foundation::Config->GetCNPJ(), razao = foundation::Config->GetRazao();
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        // The screen opened again: what the previous row typed is gone.
        Pagina<TNFSeView>(TPagina::NFSe);
        auto* c = Configuracao(1);
        ASSERT_NE(c, nullptr);
        k.digita(c);
        c->EditRazao->setText("RAZAO QUE NAO VAI");
        reais_->Esquece();
        if (std::string(k.nome) == "cnpj") {
            reais_->CaixasReais = true;
            bool vista = false;
            QuandoAbrir<QMessageBox>([&](QMessageBox* m) {
                vista = true;
                Captura(m, "cnpj_recusado");
                m->accept();
            });
            Clica(c->btnSalvarEmissor);
            EXPECT_TRUE(Espera([&] { return vista && !QApplication::activeModalWidget(); }));
            reais_->CaixasReais = false;
        } else {
            Clica(c->btnSalvarEmissor);
        }
        EXPECT_FALSE(reais_->Viu("salvos com sucesso")) << Todas(reais_->Vistos);
        EXPECT_TRUE(reais_->Viu("Dados do emissor não salvos|")) << Todas(reais_->Vistos);
        EXPECT_TRUE(reais_->Viu(k.campo)) << Todas(reais_->Vistos);
        EXPECT_EQ(foundation::Config->GetCNPJ(), cnpj);
        EXPECT_EQ(foundation::Config->GetRazao(), razao);
        // What was typed stays on the screen.
        EXPECT_EQ(c->EditRazao->text(), "RAZAO QUE NAO VAI");
        c->DescartaAlteracoes();
    }
}

TEST_F(Entradas, CertificadoVencidoDitoComADataEAtualizadoAoTrocarOArquivo) {
    auto* c = Configuracao(2);
    ASSERT_NE(c, nullptr);
    const std::string pki = apoio_workflow::kPki;
    c->EditCertificadoA1->setText(QString::fromStdString(pki + "/empresa.pfx"));
    c->EditSenhaCertificado->setText("senha123");
    c->EditSenhaCertificadoExit();
    ASSERT_EQ(c->LabelVencimentoCertificado->text(), "10/05/2049");
    // Another file typed in the field: its details once the field is left.
    Ativa();
    c->EditCertificadoA1->setFocus(Qt::TabFocusReason);
    c->EditCertificadoA1->selectAll();
    QTest::keyClicks(c->EditCertificadoA1, QString::fromStdString(pki + "/vencido.pfx"));
    reais_->Esquece();
    Tecla(Qt::Key_Tab, c->EditCertificadoA1);
    const QString vencimento = c->LabelVencimentoCertificado->text();
    EXPECT_TRUE(vencimento == "01/01/2021" || vencimento == "31/12/2020") << vencimento.toStdString();
    EXPECT_TRUE(reais_->Viu("Certificado vencido|O certificado digital venceu em " + vencimento.toStdString()))
        << Todas(reais_->Vistos);
    // Saving says it again, with the date.
    reais_->Esquece();
    Clica(c->btnSalvarFiscal);
    EXPECT_TRUE(reais_->Viu("Certificado vencido|O certificado digital venceu em " + vencimento.toStdString()))
        << Todas(reais_->Vistos);
}

// A wrong password of the certificate is said when the field is left with Tab, and the focus
// comes back to the password, not to the field the Tab had gone on to.
TEST_F(Entradas, SenhaErradaDoCertificadoVoltaAoCampo) {
    auto* c = Configuracao(2);
    ASSERT_NE(c, nullptr);
    c->EditCertificadoA1->setText(QString::fromStdString(apoio_workflow::kPki + "/empresa.pfx"));
    Ativa();
    c->EditSenhaCertificado->setFocus(Qt::TabFocusReason);
    c->EditSenhaCertificado->selectAll();
    QTest::keyClicks(c->EditSenhaCertificado, "senha errada");
    reais_->Esquece();
    ASSERT_TRUE(
        ComCaixaReal("senha_certificado_errada", [&] { Tecla(Qt::Key_Tab, c->EditSenhaCertificado); }).vista);
    EXPECT_TRUE(reais_->Viu("Certificado|Não foi possível ler o certificado. Verifique o arquivo/serial e a senha."))
        << Todas(reais_->Vistos);
    Ativa();
    const auto foco = [] {
        auto* f = QApplication::focusWidget();
        return f ? f->objectName().toStdString() : std::string("(nenhum)");
    };
    EXPECT_TRUE(Espera([&] { return QApplication::focusWidget() == c->EditSenhaCertificado; }, 5000)) << foco();
    EXPECT_EQ(c->PageControlConfig->currentIndex(), 2);
    Captura(nullptr, "senha_certificado_foco");
    // The same password left again is not said twice: the Tab goes on.
    reais_->Esquece();
    Tecla(Qt::Key_Tab, c->EditSenhaCertificado);
    EXPECT_FALSE(reais_->Viu("Não foi possível ler o certificado")) << Todas(reais_->Vistos);
    EXPECT_NE(QApplication::focusWidget(), c->EditSenhaCertificado);
}

// --- Values -------------------------------------------------------------------------------------

// Every money field of the screens reads what a Brazilian user types or pastes: 1.234,56 typed
// in its three forms (the keypad's decimal key giving "1234.56"), pasted with its currency sign,
// thousands alone; once left the field shows "1.234,56", and that is what is stored. What cannot
// be read is refused with a message naming the field, nothing stored, the text kept and the
// focus back on it; the example the message gives, typed there, is read.
TEST_F(Entradas, CamposDeDinheiroLeemOQueSeDigitaOuCola) {
    const int cliente = NovoCliente("BETA CONSULTORIA LTDA", "39847728000199", "BETA");
    // With its NBS code the service saves without a question.
    Executa("UPDATE SERVICOS SET CNBS = '115021000' WHERE ID = " + std::to_string(servico_));
    const std::vector<CampoDeValor> campos = {
        {"servico_valor_padrao", "Valor padrão", [&]() -> QLineEdit* { auto* v = Servico(); return v ? v->EditValorPadrao : nullptr; },
         [&] { Clica(Tela<TServicoView>()->btnSalvar); },
         [&] { return CriaServicoModel()->find(servico_)->GetValorPadrao(); },
         [&] { Executa("UPDATE SERVICOS SET VALOR_PADRAO = 0 WHERE ID = " + std::to_string(servico_)); }},
        {"cliente_limite", "Limite",
         [&]() -> QLineEdit* {
             auto* l = Pagina<TClienteView>(TPagina::Clientes);
             if (!l || !LocalizaID(l->DBGridDados, cliente)) return nullptr;
             Clica(l->btnEditar);
             if (!Espera([&] { return Tela<TClienteCadastroView>() != nullptr; })) return nullptr;
             SemIntervalo(Tela<TClienteCadastroView>());
             return Tela<TClienteCadastroView>()->EditLimite;
         },
         [&] { Clica(Tela<TClienteCadastroView>()->btnSalvar); },
         [&] { return CriaClienteModel()->find(cliente)->GetLimite(); },
         [&] { Executa("UPDATE CLIENTES SET LIMITE = 0 WHERE ID = " + std::to_string(cliente)); }},
        {"item_valor_unitario", "Vl. Unitário", [&]() -> QLineEdit* { auto* e = Item(); return e ? e->EditValorUnit : nullptr; },
         [&] { Clica(Tela<TNFSeCadastroView>()->btnAdicionar); }, [&] { return DoItem("VALOR_UNIT"); },
         [&] { SemItens(); }},
        {"item_desconto", "Desconto",
         [&]() -> QLineEdit* {
             auto* e = Item();
             if (!e) return nullptr;
             e->EditValorUnit->setText("5.000,00");
             return e->EditDesconto;
         },
         [&] { Clica(Tela<TNFSeCadastroView>()->btnAdicionar); }, [&] { return DoItem("DESCONTO"); },
         [&] { SemItens(); }},
    };
    struct Forma {
        const char* texto;
        bool colado;           // pasted whole, else typed key by key
        const char* mostrado;  // the field once left
        const char* lido;      // what is stored; nullptr when refused
    };
    const Forma formas[] = {
        {"1.234,56", false, "1.234,56", "1234.56"},
        {"1234,56", false, "1.234,56", "1234.56"},
        {"1234.56", false, "1.234,56", "1234.56"},
        {"R$ 1.234,56", true, "1.234,56", "1234.56"},
        {"1.234", false, "1.234,00", "1234"},
        {"12.34,5", false, "12.34,5", nullptr},
        {"1,2,3", true, "1,2,3", nullptr},
    };
    for (const CampoDeValor& k : campos) {
        for (const Forma& f : formas) {
            SCOPED_TRACE(std::string(k.nome) + ": " + f.texto + (f.colado ? " colado" : " digitado"));
            if (janela->ViewAtual) janela->ViewAtual->DescartaAlteracoes();
            k.zera();
            QLineEdit* campo = k.abre();
            ASSERT_NE(campo, nullptr);
            reais_->Esquece();
            Digita(campo, QString::fromUtf8(f.texto), f.colado);
            EXPECT_EQ(campo->text(), QString::fromUtf8(f.mostrado));
            if (&f == &formas[3]) Captura(nullptr, std::string("valor_") + k.nome);
            k.salva();
            if (f.lido) {
                EXPECT_FALSE(reais_->Viu("Valor não reconhecido")) << Todas(reais_->Vistos);
                EXPECT_EQ(k.guardado(), Currency::Parse(f.lido)) << k.guardado().ToString();
                continue;
            }
            const std::string aviso = std::string("Valor não reconhecido|O campo ") + k.rotulo + " tem \"" +
                                      f.texto + "\", que não é um número.";
            ASSERT_TRUE(reais_->Viu(aviso)) << Todas(reais_->Vistos);
            EXPECT_EQ(k.guardado(), Currency());
            EXPECT_EQ(campo->text(), QString::fromUtf8(f.texto));
            EXPECT_TRUE(campo->hasFocus());
            const auto exemplo = QRegularExpression(QStringLiteral("Escreva o valor como (\\S+)"))
                                     .match(QString::fromStdString(reais_->Vistos.back()));
            ASSERT_TRUE(exemplo.hasMatch()) << reais_->Vistos.back();
            reais_->Esquece();
            Digita(campo, exemplo.captured(1), false);
            k.salva();
            EXPECT_FALSE(reais_->Viu("Valor não reconhecido")) << Todas(reais_->Vistos);
            EXPECT_EQ(k.guardado(), Currency::Parse(S(exemplo.captured(1).remove('.').replace(',', '.'))))
                << k.guardado().ToString();
        }
    }
}

// The rates and the quantity are read the same way: the decimal comma, or the keypad's point;
// a thousand units typed "1.000" are a thousand, never one.
TEST_F(Entradas, TaxasEQuantidadeLidasDoMesmoJeito) {
    const std::vector<CampoDeValor> campos = {
        {"servico_aliquota", "Alíquota", [&]() -> QLineEdit* { auto* v = Servico(); return v ? v->EditAliquota : nullptr; },
         [&] { Clica(Tela<TServicoView>()->btnSalvar); },
         [&] { return CriaServicoModel()->find(servico_)->GetAliquota(); },
         [&] { Executa("UPDATE SERVICOS SET ALIQUOTA = 0, CNBS = '115021000' WHERE ID = " + std::to_string(servico_)); }},
        {"percentual_simples", "Percentual aproximado dos tributos do Simples",
         [&]() -> QLineEdit* { auto* c = Configuracao(3); return c ? c->EditNFSePercTribSN : nullptr; },
         [&] { Clica(Tela<TConfigView>()->btnSalvarNFSe); },
         [] { return foundation::Config->GetNFSePercTribSN(); },
         [] { foundation::Config->SetNFSePercTribSN(Currency()); }},
        {"item_quantidade", "Qtd", [&]() -> QLineEdit* { auto* e = Item(); return e ? e->EditQtd : nullptr; },
         [&] { Clica(Tela<TNFSeCadastroView>()->btnAdicionar); }, [&] { return DoItem("QTD"); },
         [&] { SemItens(); }},
    };
    const struct {
        const char* texto;
        const char* duasCasas;    // shown by a rate; nullptr: not a rate's value
        const char* quatroCasas;  // shown by the quantity
    } formas[] = {{"2,5", "2,50", "2,5000"},
                  {"2.5", "2,50", "2,5000"},
                  {"0.125", "0,13", "0,1250"},
                  {"1.000", nullptr, "1.000,0000"}};
    for (const CampoDeValor& k : campos) {
        const bool quantidade = std::string(k.nome) == "item_quantidade";
        for (const auto& f : formas) {
            if (!quantidade && !f.duasCasas) continue;
            SCOPED_TRACE(std::string(k.nome) + ": " + f.texto);
            if (janela->ViewAtual) janela->ViewAtual->DescartaAlteracoes();
            k.zera();
            QLineEdit* campo = k.abre();
            ASSERT_NE(campo, nullptr);
            reais_->Esquece();
            Digita(campo, QString::fromUtf8(f.texto), false);
            EXPECT_EQ(campo->text(), QString::fromUtf8(quantidade ? f.quatroCasas : f.duasCasas));
            k.salva();
            EXPECT_FALSE(reais_->Viu("Valor não reconhecido")) << Todas(reais_->Vistos);
            EXPECT_EQ(k.guardado(), Currency::Parse(S(QString::fromUtf8(quantidade ? f.quatroCasas : f.duasCasas)
                                                          .remove('.')
                                                          .replace(',', '.'))))
                << k.guardado().ToString();
        }
    }
}

// What the transmission refuses about a service or a client is said when it is saved, by the
// transmission's own check, and the user may keep it so: "Não" (the default) stores nothing and
// leaves what was typed on the screen, the focus on what to fill in; "Sim" saves.
TEST_F(Entradas, OQueATransmissaoRecusaEDitoAoSalvar) {
    const std::string semNBS =
        "O serviço \"Análise e desenvolvimento de sistemas.\" está sem o código NBS, que a NFS-e nacional exige.";
    const std::string semDocumento = "O cliente está sem CNPJ/CPF. Complete o cadastro ou emita sem tomador.";
    struct Caso {
        const char* nome;                 // the picture's name
        std::function<TBotao*()> digita;  // the screen open and filled in; its save button
        std::string pergunta, recusa;     // the question, and the transmission's sentence in it
        std::function<std::size_t()> guardados;
        std::function<QWidget*()> foco;     // where "Não" leaves the focus
        std::function<QString()> digitado;  // what stays on the screen
        QString esperado;
    };
    const Caso casos[] = {
        {"servico_sem_nbs",
         [&]() -> TBotao* {
             auto* s = Pagina<TServicoView>(TPagina::Servicos);
             if (!s) return nullptr;
             Clica(s->btnNovo);
             Ativa();
             s->EditCTribNac->setFocus(Qt::TabFocusReason);
             QTest::keyClicks(s->EditCTribNac, "010101");
             Tecla(Qt::Key_Tab, s->EditCTribNac);
             s->EditNomeAbreviado->setText("DESENVOLVIMENTO");
             return s->btnSalvar;
         },
         "Serviço|" + semNBS + "\r\nSem ele a NFS-e deste serviço não pode ser transmitida.\r\n\r\nSalvar assim mesmo?",
         semNBS, [] { return Linhas("SELECT ID FROM SERVICOS WHERE CTRIB_NAC = '010101'"); },
         [&]() -> QWidget* { return Tela<TServicoView>()->EditCNBS; },
         [&] { return Tela<TServicoView>()->EditCTribNac->text(); }, "010101"},
        {"cliente_sem_documento",
         [&]() -> TBotao* {
             Pagina<TClienteView>(TPagina::Clientes);
             janela->ID = 0;
             janela->Acao = TAcao::Incluir;
             janela->AbreView(TPagina::ClienteCadastro);
             if (!Espera([&] { return Tela<TClienteCadastroView>() != nullptr; })) return nullptr;
             auto* e = Tela<TClienteCadastroView>();
             SemIntervalo(e);
             e->EditRazao->setText("CLIENTE SEM DOCUMENTO LTDA");
             return e->btnSalvar;
         },
         "Salvar cliente|A NFS-e com este cliente como tomador não pode ser transmitida assim:\r\n\r\n- " +
             semDocumento + "\r\n\r\nSalvar assim mesmo?",
         semDocumento, [] { return Linhas("SELECT ID FROM CLIENTES WHERE RAZAO = 'CLIENTE SEM DOCUMENTO LTDA'"); },
         [&]() -> QWidget* { return Tela<TClienteCadastroView>()->EditCNPJ; },
         [&] { return Tela<TClienteCadastroView>()->EditRazao->text(); }, "CLIENTE SEM DOCUMENTO LTDA"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        TBotao* salvar = k.digita();
        ASSERT_NE(salvar, nullptr);
        const TPagina pagina = janela->Pagina;
        reais_->Esquece();
        const CaixaVista caixa = ComCaixaReal(k.nome, [&] { Clica(salvar); });
        ASSERT_TRUE(caixa.vista);
        EXPECT_TRUE(reais_->Viu(k.pergunta)) << Todas(reais_->Vistos);
        EXPECT_EQ(caixa.padrao, "Não");
        EXPECT_EQ(k.guardados(), 0u);
        EXPECT_EQ(janela->Pagina, pagina);
        EXPECT_EQ(k.digitado(), k.esperado);
        Ativa();
        EXPECT_TRUE(k.foco()->hasFocus());
        reais_->Esquece();
        reais_->Perguntas = {true};
        Clica(salvar);
        EXPECT_EQ(reais_->Perguntou(k.recusa), 1) << Todas(reais_->Vistos);
        EXPECT_EQ(k.guardados(), 1u);
    }
    // The transmission says the same of a note of that service, before anything is signed.
    auto* s = Pagina<TServicoView>(TPagina::Servicos);
    ASSERT_NE(s, nullptr);
    const int id = IDDe("SELECT ID FROM SERVICOS WHERE CTRIB_NAC = '010101'");
    ASSERT_GT(id, 0);
    const int nota = NovaNota(TSituacaoNFSe::Rascunho, "ALFA SERVIÇOS LTDA", Currency::FromInt(10), "", "", id);
    EXPECT_NE(workflow::TNFSeTools().Validar(CriaNFSeModel()->find(nota), nullptr, "SERVICO").find(semNBS),
              std::string::npos);
    // With its NBS code nothing is asked.
    ASSERT_TRUE(LocalizaID(s->DBGridDados, id));
    Clica(s->btnEditar);
    s->EditCNBS->setText("115021000");
    reais_->Esquece();
    Clica(s->btnSalvar);
    EXPECT_TRUE(reais_->Vistos.empty()) << Todas(reais_->Vistos);
    EXPECT_FALSE(s->PanelCampos->isEnabled());
}

// --- The DANFSe ---------------------------------------------------------------------------------

TEST_F(Entradas, DANFSeVisualizadoComImpressaoESalvarPDF) {
    PreparaEmissaoNacional();
    foundation::Config->SetNFCertificadoA1(apoio_workflow::kPki + "/empresa.pfx");
    const int cliente = NovoCliente("CONDOMINIO DO EDIFICIO RESIDENCIAL ALFA", "39847728000199", "ALFA");
    auto m = CriaNFSeModel();
    auto n = m->novo();
    n->SetIdCliente(cliente);
    n->SetTomadorDoc("39847728000199");
    n->SetTomadorNome("CONDOMINIO DO EDIFICIO RESIDENCIAL ALFA");
    n->SetDiscriminacao("SERVICOS DE DEZEMBRO");
    std::int32_t id = 0;
    ASSERT_TRUE(m->acao(TAcao::Incluir).entidade(n).salvar(id));
    ASSERT_TRUE(CriaNFSeItemModel()->adiciona(id, servico, "DESENVOLVIMENTO", Currency::FromInt(1),
                                              Currency::FromInt(1500), Currency()));
    ASSERT_TRUE(workflow::NovoNFSeController()->Transmitir(id)) << Todas(reais_->Vistos);
    ASSERT_EQ(CriaNFSeModel()->find(id)->GetSituacao(), Codigo(TSituacaoNFSe::Autorizada));

    // The list read again, with the note.
    Pagina<TClienteView>(TPagina::Clientes);
    auto* l = Pagina<TNFSeView>(TPagina::NFSe);
    ASSERT_NE(l, nullptr);
    ASSERT_GE(l->BufDados->Localiza("ID", id), 0);
    SelecionaLinha(l->DBGridDados, l->BufDados->Localiza("ID", id));
    reais_->Esquece();
    reais_->Preview = true;
    const fs::path salvo = pasta_ / "salvo" / "danfse.pdf";
    fs::create_directories(salvo.parent_path());
    bool preview = false, impressao = false, salvou = false;
    QString tituloImpressao;
    QuandoAbrir<QPrintPreviewDialog>([&](QPrintPreviewDialog* d) {
        preview = true;
        Captura(d, "previsualizacao_danfse");
        auto* imprimir = d->findChild<QAction*>("acaoImprimir");
        auto* salvar = d->findChild<QAction*>("acaoSalvarPDF");
        EXPECT_NE(imprimir, nullptr);
        EXPECT_NE(salvar, nullptr);
        if (imprimir) {
            EXPECT_EQ(imprimir->text(), "Imprimir");
            // The system's print dialog, shown and closed: nothing reaches a printer.
            QuandoAbrir<QPrintDialog>([&](QPrintDialog* p) {
                impressao = true;
                tituloImpressao = p->windowTitle();
                Captura(p, "dialogo_impressao");
                p->reject();
            });
            imprimir->trigger();
        }
        if (salvar) {
            QuandoAbrir<QFileDialog>([&](QFileDialog* f) {
                f->selectFile(QString::fromStdString(salvo.string()));
                static_cast<QDialog*>(f)->accept();
            });
            salvar->trigger();
            salvou = fs::exists(salvo);
        }
        d->reject();
    });
    Clica(l->btnImprimir);
    ASSERT_TRUE(Espera([&] { return preview && !QApplication::activeModalWidget(); })) << Todas(reais_->Vistos);
    EXPECT_TRUE(impressao);
    EXPECT_FALSE(tituloImpressao.isEmpty());
    EXPECT_TRUE(salvou);
    // No outside viewer, and no warning about one.
    EXPECT_TRUE(reais_->Urls.empty()) << Todas(reais_->Urls);
    EXPECT_FALSE(reais_->Viu("Não há programa para abrir PDF")) << Todas(reais_->Vistos);
    EXPECT_TRUE(reais_->Mensagens.empty()) << Todas(reais_->Vistos);
    // The PDF "Salvar PDF" wrote is the note's DANFSe.
    ASSERT_TRUE(fs::exists(salvo));
    const auto r = apoio_workflow::Rodar("pdftotext", {salvo.string(), "-"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("CONDOMINIO DO EDIFICIO RESIDENCIAL ALFA"), std::string::npos) << r.saida;
}

// --- The accountant list offline --------------------------------------------------------------

TEST_F(Entradas, ContabilidadeSemListaDizQueNaoAtualizou) {
    foundation::Config->SetNFAmbienteProducao(true);
    foundation::Config->SetContabilidadeEmail("contador@escritorio.com.br");
    auto* l = Pagina<TNFSeView>(TPagina::NFSe);
    ASSERT_NE(l, nullptr);
    const TDateTime hoje = platform::Date();
    l->DefinePeriodo(foundation::PrimeiroDiaMes(hoje), platform::DateOf(foundation::UltimoDiaMes(hoje)));
    struct Caso {
        const char* nome;
        bool listaRecebida;
        const char* diz;
        const char* naoDiz;
    };
    const Caso casos[] = {
        {"nunca recebida", false, "A lista de contabilidades não pôde ser atualizada",
         "Não há contabilidade configurada"},
        {"recebida antes", true, "", "não pôde ser atualizada"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        if (k.listaRecebida) {
            // The last list received is in the data folder; the publisher cannot be reached.
            apoio_workflow::Gravar("data/Contabilidade.txt",
                                   "5;NENHUMA;\r\n7;ESCRITORIO CONTABIL ALFA;contador@escritorio.com.br\r\n");
            TKovrDB db;
            ASSERT_TRUE(db.CriaContabilidades());
            auto* c = Configuracao(2);
            ASSERT_NE(c, nullptr);
            const int i = c->ComboBoxContabilidades->findText("ESCRITORIO CONTABIL ALFA");
            ASSERT_GE(i, 0);
            c->ComboBoxContabilidades->setCurrentIndex(i);
            c->ComboBoxContabilidadesChange();
            Clica(c->btnSalvarFiscal);
            ASSERT_EQ(foundation::Config->GetContabilidadeID(), 7);
            l = Pagina<TNFSeView>(TPagina::NFSe);
            l->DefinePeriodo(foundation::PrimeiroDiaMes(hoje), platform::DateOf(foundation::UltimoDiaMes(hoje)));
            SemIntervalo(l);
        }
        reais_->Esquece();
        Clica(l->btnContabilidade);
        QTest::qWait(20);
        if (*k.diz) {
            EXPECT_TRUE(reais_->Viu(k.diz)) << Todas(reais_->Vistos);
        }
        EXPECT_FALSE(reais_->Viu(k.naoDiz)) << Todas(reais_->Vistos);
    }
}

// --- Texts ----------------------------------------------------------------------------------------

// No internal name (a class, a handler, a source line) in the title or the text of a message.
TEST_F(Entradas, MensagensSemNomesInternos) {
    const int autorizada = NovaNota(TSituacaoNFSe::Autorizada, "ALFA SERVIÇOS LTDA", Currency::FromInt(10), "", "77");
    Pagina<TClienteView>(TPagina::Clientes);
    auto* l = Pagina<TNFSeView>(TPagina::NFSe);
    ASSERT_NE(l, nullptr);
    reais_->Esquece();
    SelecionaLinha(l->DBGridDados, l->BufDados->Localiza("ID", autorizada));
    for (TBotao* b : {l->btnExcluir, l->btnTransmitir}) Clica(b);
    SelecionaLinha(l->DBGridDados, l->BufDados->Localiza("ID", rascunho_));
    for (TBotao* b : {l->btnConsultar, l->btnCancelar}) Clica(b);
    janela->MenuUltimoErroClick();
    // The client editor's refusals.
    janela->ID = 0;
    janela->Acao = TAcao::Incluir;
    janela->AbreView(TPagina::ClienteCadastro);
    ASSERT_TRUE(Espera([&] { return Tela<TClienteCadastroView>() != nullptr; }));
    auto* e = Tela<TClienteCadastroView>();
    SemIntervalo(e);
    e->EditCNPJ->setText("12.345.678/0001-00");
    Clica(e->btnSalvar);
    EXPECT_TRUE(reais_->Viu("Excluir NFS-e|Somente NFS-e em RASCUNHO pode ser excluída!")) << Todas(reais_->Vistos);
    EXPECT_GE(reais_->Vistos.size(), 6u) << Todas(reais_->Vistos);
    const QRegularExpression interno(QStringLiteral("Click|T[A-Z][a-zA-Z]+View|Linha: [0-9]"));
    for (const auto& v : reais_->Vistos)
        EXPECT_FALSE(interno.match(QString::fromStdString(v)).hasMatch()) << v;
    e->DescartaAlteracoes();
}

TEST_F(Entradas, TextosDaConfiguracaoEDoCadastro) {
    // The A3 list says what it holds on this system.
    auto* c = Configuracao(2);
    ASSERT_NE(c, nullptr);
    QStringList rotulos;
    for (auto* r : c->findChildren<QLabel*>()) rotulos << r->text();
    EXPECT_FALSE(rotulos.join('|').contains("Windows")) << rotulos.join('|').toStdString();
    EXPECT_TRUE(rotulos.contains("Certificado A3 do cartão ou token (leitor USB)")) << rotulos.join('|').toStdString();

    // Production is asked for, "Não" by default (the recorder's answer) keeping restricted production.
    c->CheckBoxAmbienteProducao->setChecked(false);
    reais_->Esquece();
    Ativa();
    QTest::mouseClick(c->CheckBoxAmbienteProducao, Qt::LeftButton);
    EXPECT_TRUE(reais_->Viu("Ambiente de Produção|No ambiente de Produção as NFS-e emitidas têm valor fiscal"))
        << Todas(reais_->Vistos);
    EXPECT_FALSE(c->CheckBoxAmbienteProducao->isChecked());
    reais_->Perguntas = {true};
    QTest::mouseClick(c->CheckBoxAmbienteProducao, Qt::LeftButton);
    EXPECT_TRUE(c->CheckBoxAmbienteProducao->isChecked());
    c->DescartaAlteracoes();

    // A new client starts in the company's state.
    ASSERT_EQ(foundation::Config->GetUF(), "RJ");
    Pagina<TClienteView>(TPagina::Clientes);
    janela->ID = 0;
    janela->Acao = TAcao::Incluir;
    janela->AbreView(TPagina::ClienteCadastro);
    ASSERT_TRUE(Espera([&] { return Tela<TClienteCadastroView>() != nullptr; }));
    EXPECT_EQ(Tela<TClienteCadastroView>()->ComboBoxUF->currentText(), "RJ");
    Tela<TClienteCadastroView>()->DescartaAlteracoes();

    // A description past the limit, said in a sentence.
    auto* e = Editor(rascunho_);
    ASSERT_NE(e, nullptr);
    e->MemoDiscriminacao->setPlainText(QString(2000, QChar('A')));
    const QString rotulo = e->findChild<QLabel*>("LabelDiscriminacao")->text();
    EXPECT_FALSE(rotulo.contains("Passou")) << rotulo.toStdString();
    EXPECT_TRUE(rotulo.contains(QRegularExpression("O texto ultrapassa em [0-9.]+ caracteres o limite da NFS-e\\.")))
        << rotulo.toStdString();
}

// The e-mail prompt takes one Enter, and does not repeat its title; "S" answers Sim.
TEST_F(Entradas, PerguntaETextoPeloTeclado) {
    reais_->DialogosDeEntrada = true;
    bool aberto = false;
    QString rotulo, titulo;
    QuandoAbrir<QDialog>([&](QDialog* d) {
        aberto = true;
        titulo = d->windowTitle();
        if (auto* r = d->findChild<QLabel*>("LabelDescr")) rotulo = r->text();
        auto* campo = d->findChild<QLineEdit*>("EditDescr");
        ASSERT_NE(campo, nullptr);
        campo->setFocus();
        QTest::keyClicks(campo, "tomador@example.com");
        QTest::keyClick(campo, Qt::Key_Return);
    });
    std::string texto;
    const bool ok = foundation::Kovr->InformaTexto("E-mail do tomador da NFS-e nº 77", texto, true, true, false);
    reais_->DialogosDeEntrada = false;
    EXPECT_TRUE(aberto);
    EXPECT_TRUE(ok);
    EXPECT_EQ(texto, "tomador@example.com");
    EXPECT_EQ(titulo, "E-mail do tomador da NFS-e nº 77");
    EXPECT_NE(rotulo, titulo);

    reais_->CaixasReais = true;
    for (Qt::Key tecla : {Qt::Key_S, Qt::Key_N}) {
        bool vista = false;
        QuandoAbrir<QMessageBox>([&](QMessageBox* m) {
            vista = true;
            QTest::keyClick(m, tecla);
        });
        const bool sim = foundation::Kovr->Confirmacao("Confirmação", "Continuar?");
        EXPECT_TRUE(vista);
        EXPECT_EQ(sim, tecla == Qt::Key_S);
    }
}

}  // namespace
