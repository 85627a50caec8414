// Every screen walked by keyboard through the real main window: on each screen (and each tab
// of the configuration) Tab stops at the controls in the order they are seen, never at the
// close button nor at a check box, and comes back to the first; Enter moves exactly as Tab
// does from every control that is no button; the note's description memo takes Ctrl+Enter
// as its line break and leaves on Enter; the standard look reached the screens' controls.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "apoio_telas_nfse.h"
#include "foundation/ui/libBotao.h"
#include "workflow/ui/view_config.h"
#include "workflow/ui/view_nfse.h"
#include "workflow/ui/view_nfse_cadastro.h"
#include "workflow/ui/view_servico.h"

using namespace apoio_telas_nfse;
using foundation::ui::TBotaoAtalho;

namespace {

using Nomes = std::vector<std::string>;

// The control the focus is on, by name; a part of a control (the edit of a date box, the
// bar of a tab widget) answers for its control.
std::string Foco() {
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        const QString n = w->objectName();
        if (!n.isEmpty() && !n.startsWith(QLatin1String("qt_"))) return n.toStdString();
    }
    return "(nenhum)";
}

std::string Junta(const Nomes& n) {
    std::string s;
    for (const auto& x : n) s += (s.empty() ? "" : " → ") + x;
    return s;
}

// The controls of each screen in the order the screen shows them, as far as Tab stops there;
// a control that is disabled or hidden at the time of the walk is passed over.
const Nomes kClientes = {"LabeledEditBusca", "DBGridDados", "btnNovo", "btnEditar", "btnExcluir"};
const Nomes kParte = {"EditCNPJ",          "btnBuscaCNPJ",    "EditCPF",        "EditIE",          "ComboBoxIndIEDest",
                      "EditRazao",         "EditFantasia",    "EditLogradouro", "btnBuscaCEPLogr", "EditNumero",
                      "EditBairro",        "EditComplemento", "EditCEP",        "btnBuscaCep",     "ComboBoxUF",
                      "ComboBoxMunicipio", "EditTel01",       "EditEmail"};
Nomes Com(Nomes a, const Nomes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Nomes kClienteCadastro =
    Com(kParte, {"EditTel02", "dtpNascimento", "EditLimite", "ComboBoxEstadoCivil", "MemoObs", "btnSalvar"});
const Nomes kConfigDados = {"PageControlConfig", "EditPastaBackupLocal",  "btnBuscaLocalBackup", "EditSmtpHost",
                            "EditSmtpPorta",     "ComboBoxSmtpSeguranca", "EditSmtpUsuario",     "EditSmtpSenha",
                            "btnSalvarDados",    "btnTestarEmail",        "btnAtualizarDados"};
const Nomes kConfigEmissor = Com(Com({"PageControlConfig"}, kParte), {"ComboBoxRegime", "btnSalvarEmissor"});
const Nomes kConfigFiscal = {"PageControlConfig",
                             "EditCertificadoA1",
                             "btnBuscaCertA1",
                             "EditLocalSchemas",
                             "btnBuscaSchemas",
                             "EditArquivosFiscais",
                             "btnBuscaLocalArquivosFiscais",
                             "EditLocalExportXml",
                             "btnBuscaLocalExportXml",
                             "ComboBoxTipoCertificado",
                             "EditSenhaCertificado",
                             "ComboBoxSerialCertificadoWindows",
                             "ComboBoxContabilidades",
                             "EditEmailContabilidade",
                             "btnSalvarFiscal"};
const Nomes kConfigNFSe = {"PageControlConfig",  "EditNFSeSerie",      "EditNFSeNumero", "ComboBoxNFSeApuracao",
                           "ComboBoxNFSeRegEsp", "EditNFSePercTribSN", "btnSalvarNFSe"};
const Nomes kRelatorio = {"dtpInicio", "dtpFim", "DBGridDados", "btnExcluir"};
const Nomes kNFSe = {"DBGridDados", "dtpInicio",  "dtpFim",      "btnClonar",       "btnNovo",
                     "btnEditar",   "btnExcluir", "btnImprimir", "btnTransmitir",   "btnConsultar",
                     "btnCancelar", "btnXMLs",    "btnEmail",    "btnContabilidade"};
const Nomes kNFSeCadastro = {"btnBuscaCliente",   "btnSemTomador", "dtpCompetencia",    "ComboBoxUF",
                             "ComboBoxMunicipio", "EditAliquota",  "ComboBoxServico",   "EditDescItem",
                             "EditQtd",           "EditValorUnit", "EditDesconto",      "btnAdicionar",
                             "DBGridItens",       "btnRemover",    "MemoDiscriminacao", "btnSalvar"};
const Nomes kServicos = {"DBGridDados",       "EditCTribNac",    "btnBuscaServico", "EditCTribMun", "EditCNBS",
                         "EditNomeAbreviado", "EditValorPadrao", "EditAliquota",    "ComboBoxUF",   "ComboBoxMunicipio",
                         "btnNovo",           "btnEditar",       "btnSalvar",       "btnCancelar",  "btnExcluir"};
const Nomes kNovidades = {"EditFiltro", "TreeAlteracoes"};

class Teclado : public Telas {
  protected:
    void SetUp() override {
        Telas::SetUp();
        if (HasFatalFailure()) return;
        foundation::CriaFscTools();
        NovoServico("DESENVOLVIMENTO DE SISTEMAS", "010101", Currency::FromInt(150));
        NovaNota(TSituacaoNFSe::Rascunho, "CLIENTE DA LISTA", Currency::FromInt(100));
        AbreJanela(TPagina::NFSe);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get()));
    }
    void TearDown() override {
        // The window first: closing it leaves its focused field, whose check uses the tools.
        Telas::TearDown();
        foundation::FscTools.reset();
    }

    // Opens a page through the window (with the identifier and action the controllers give).
    void Pagina(TPagina p, int id = 0, TAcao acao = TAcao::Nenhuma) {
        janela->ID = id;
        janela->Acao = acao;
        // The walk leaves what a screen fills in by itself (an empty number becomes S/N):
        // "Sim" to the question about discarding it.
        roteiro_->Perguntas = {true};
        janela->AbreView(p);
        const bool abriu = Espera([&] { return janela->Pagina == p && janela->ViewAtual; });
        roteiro_->Perguntas.clear();
        ASSERT_TRUE(abriu) << ::testing::PrintToString(roteiro_->Vistos);
        QApplication::processEvents();
        SemIntervalo(janela->ViewAtual);
    }
    QWidget* Controle(const std::string& nome) {
        return janela->ViewAtual->findChild<QWidget*>(QString::fromStdString(nome));
    }
    // The table's controls that Tab can reach right now.
    Nomes Paradas(const Nomes& tabela) {
        Nomes r;
        for (const auto& n : tabela) {
            QWidget* w = Controle(n);
            EXPECT_NE(w, nullptr) << n;
            if (w && w->isEnabled() && w->isVisible()) r.push_back(n);
        }
        return r;
    }
    void Tecla(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* alvo = QApplication::focusWidget() ? QApplication::focusWidget() : janela.get();
        QTest::keyClick(alvo, k, m);
        QApplication::processEvents();
    }
    void Foca(const std::string& nome) {
        Controle(nome)->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
    bool Botao(const std::string& nome) { return qobject_cast<foundation::ui::TBotao*>(Controle(nome)); }

    // From the first control: Tab once per stop, back to the first; then the same walk with
    // Enter wherever the focus is on a control that is no button (a button takes Enter as its
    // click, so the walk passes it with Tab).
    void Percorre(const Nomes& tabela, bool ComEnter = true) {
        const Nomes paradas = Paradas(tabela);
        ASSERT_FALSE(paradas.empty());
        Nomes esperado = paradas;
        esperado.push_back(paradas.front());
        // Shift+Tab walks the same stops backwards.
        Nomes inverso(paradas.rbegin(), paradas.rend());
        inverso.insert(inverso.begin(), paradas.front());
        enum Modo { Tab, Enter, Volta };
        for (Modo modo : {Tab, Enter, Volta}) {
            if (modo == Enter && !ComEnter) continue;
            SCOPED_TRACE(modo == Tab ? "Tab" : modo == Enter ? "Enter" : "Shift+Tab");
            Foca(paradas.front());
            Nomes visto = {Foco()};
            Nomes teclas;
            for (std::size_t i = 0; i < paradas.size(); ++i) {
                if (modo == Volta) {
                    Tecla(Qt::Key_Backtab, Qt::ShiftModifier);
                    teclas.push_back("Shift+Tab");
                } else {
                    const bool usaEnter = modo == Enter && !Botao(visto.back());
                    Tecla(usaEnter ? Qt::Key_Return : Qt::Key_Tab);
                    teclas.push_back(usaEnter ? "Enter" : "Tab");
                }
                visto.push_back(Foco());
            }
            EXPECT_EQ(Junta(visto), Junta(modo == Volta ? inverso : esperado)) << Junta(teclas);
        }
    }

    // No Tab stop on the screen's close button nor on its check boxes.
    void ConfereParadasProibidas() {
        auto* tela = janela->ViewAtual;
        for (auto* c : tela->findChildren<QCheckBox*>())
            EXPECT_NE(c->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << c->objectName().toStdString();
        for (auto* b : tela->findChildren<foundation::ui::TBotao*>()) {
            if (b->objectName().startsWith(QLatin1String("btnFech"))) {
                EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
            }
        }
    }
};

TEST_F(Teclado, CadaTelaTemAOrdemDoQueSeVeETabEEnterAndamIgual) {
    struct Caso {
        const char* nome;
        TPagina pagina;
        TAcao acao;
        int aba;  // the configuration's tab, -1 elsewhere
        const Nomes* tabela;
        bool enter;  // false where Enter is the screen's own (the client list edits)
    } casos[] = {
        {"lista de clientes", TPagina::Clientes, TAcao::Nenhuma, -1, &kClientes, false},
        {"cadastro de cliente", TPagina::ClienteCadastro, TAcao::Incluir, -1, &kClienteCadastro, true},
        {"configuração: Dados", TPagina::Configuracao, TAcao::Nenhuma, 0, &kConfigDados, true},
        {"configuração: Emissor", TPagina::Configuracao, TAcao::Nenhuma, 1, &kConfigEmissor, true},
        {"configuração: Fiscal", TPagina::Configuracao, TAcao::Nenhuma, 2, &kConfigFiscal, true},
        {"configuração: NFS-e", TPagina::Configuracao, TAcao::Nenhuma, 3, &kConfigNFSe, true},
        {"relatório de envio de XML", TPagina::RelatorioEnvioXml, TAcao::Nenhuma, -1, &kRelatorio, true},
        {"lista de NFS-e", TPagina::NFSe, TAcao::Nenhuma, -1, &kNFSe, true},
        {"nova NFS-e", TPagina::NFSeCadastro, TAcao::Incluir, -1, &kNFSeCadastro, true},
        {"serviços", TPagina::Servicos, TAcao::Nenhuma, -1, &kServicos, true},
        {"novidades", TPagina::Novidades, TAcao::Nenhuma, -1, &kNovidades, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (janela->Pagina != c.pagina) Pagina(c.pagina, 0, c.acao);
        if (HasFatalFailure()) return;
        if (c.aba >= 0) {
            auto* abas = Tela<workflow::ui::TConfigView>()->PageControlConfig;
            abas->setCurrentIndex(c.aba);
            QApplication::processEvents();
        }
        ConfereParadasProibidas();
        Percorre(*c.tabela, c.enter);
    }
    // The services screen while a service is written: its fields in the walk, the grid not.
    Pagina(TPagina::Servicos);
    Clica(Tela<workflow::ui::TServicoView>()->btnNovo);
    QApplication::processEvents();
    SCOPED_TRACE("serviços, novo");
    Percorre(kServicos);
}

TEST_F(Teclado, MemoDaDiscriminacaoQuebraComCtrlEnterESaiComEnter) {
    Pagina(TPagina::NFSeCadastro, 0, TAcao::Incluir);
    auto* e = Tela<workflow::ui::TNFSeCadastroView>();
    ASSERT_NE(e, nullptr);
    Foca("MemoDiscriminacao");
    QTest::keyClicks(e->MemoDiscriminacao, "linha um");
    Tecla(Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(e->MemoDiscriminacao, "dois");
    EXPECT_EQ(Foco(), "MemoDiscriminacao");
    Tecla(Qt::Key_Return);
    EXPECT_EQ(Foco(), "btnSalvar");
    // Typed in upper case, as every memo of the look that is not marked free.
    EXPECT_EQ(e->MemoDiscriminacao->toPlainText().toStdString(), "LINHA UM\nDOIS");
    // The keypad's Enter leaves too; the text stays as it was.
    Foca("MemoDiscriminacao");
    Tecla(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Foco(), "btnSalvar");
    EXPECT_EQ(e->MemoDiscriminacao->toPlainText().toStdString(), "LINHA UM\nDOIS");
}

TEST_F(Teclado, OEstiloChegaAosControlesDaTela) {
    // An edit of the look types in upper case, a free one keeps the case; a check box is
    // clicked but not a Tab stop.
    Pagina(TPagina::NFSeCadastro, 0, TAcao::Incluir);
    auto* e = Tela<workflow::ui::TNFSeCadastroView>();
    ASSERT_NE(e, nullptr);
    Foca("EditDescItem");
    QTest::keyClicks(e->EditDescItem, "xyz");
    EXPECT_EQ(e->EditDescItem->text().toStdString(), "XYZ");
    EXPECT_NE(e->CheckBoxISSRetido->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
    // The memo raises typed letters only: Ctrl+A selects all, Ctrl+V pastes as it is.
    Foca("MemoDiscriminacao");
    QTest::keyClicks(e->MemoDiscriminacao, "abc");
    QTest::keyClick(e->MemoDiscriminacao, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(e->MemoDiscriminacao, "z");
    QGuiApplication::clipboard()->setText("-Colado");
    QTest::keyClick(e->MemoDiscriminacao, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e->MemoDiscriminacao->toPlainText().toStdString(), "Z-Colado");

    EXPECT_TRUE(e->MemoDiscriminacao->tabChangesFocus());

    Pagina(TPagina::ClienteCadastro, 0, TAcao::Incluir);
    Foca("EditRazao");
    QTest::keyClicks(Controle("EditRazao"), "empresa xyz");
    EXPECT_EQ(qobject_cast<QLineEdit*>(Controle("EditRazao"))->text().toStdString(), "EMPRESA XYZ");
    Foca("EditEmail");
    QTest::keyClicks(Controle("EditEmail"), "a@b.com");
    EXPECT_EQ(qobject_cast<QLineEdit*>(Controle("EditEmail"))->text().toStdString(), "a@b.com");
    Foca("MemoObs");
    QTest::keyClicks(Controle("MemoObs"), "Obs livre");
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(Controle("MemoObs"))->toPlainText().toStdString(), "Obs livre");
}

}  // namespace
