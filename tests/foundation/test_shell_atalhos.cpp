// The main window's keyboard shortcuts on screens with named buttons, and the report of
// the exceptions that reach the event loop; offscreen, without the start-up.
#include <algorithm>
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include <stdlib.h>
#include <unistd.h>

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QTimer>
#include <filesystem>
#include <map>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "foundation/KovrTools.h"
#include "foundation/ui/KovrEstilo.h"
#include "foundation/ui/KovrPadraoView.h"
#include "foundation/ui/libBotao.h"
#include "foundation/ui/view_principal.h"

using namespace foundation;
using namespace foundation::ui;

namespace {

// What a wait allows before it fails: the window answers sooner, only later on a busy machine.
constexpr int kEspera = 60000;

TPagina P(int n) { return static_cast<TPagina>(n); }

// A screen with every button the shortcuts reach, the search field, a memo, a combo box,
// the list grid and the change log's tree. Its buttons carry the names the screens of its
// page give them (the closing button is "btnFechar" on the client editor and the change
// log, "btnFecha" elsewhere).
class TelaComBotoes : public TPadraoView {
  public:
    TelaComBotoes(QWidget* owner, std::vector<std::string>& cliques, TPagina pagina) : TPadraoView(owner) {
        const bool fechar = pagina == TPagina::ClienteCadastro || pagina == TPagina::Novidades;
        const std::pair<TBotaoAtalho, const char*> botoes[] = {
            {TBotaoAtalho::Novo, "btnNovo"},
            {TBotaoAtalho::Editar, "btnEditar"},
            {TBotaoAtalho::Excluir, "btnExcluir"},
            {TBotaoAtalho::Salvar, "btnSalvar"},
            {TBotaoAtalho::Cancelar, "btnCancelar"},
            {TBotaoAtalho::Fechar, fechar ? "btnFechar" : "btnFecha"},
            {TBotaoAtalho::BuscaCliente, "btnBuscaCliente"},
        };
        for (const auto& [papel, nome] : botoes) {
            auto* b = new TBotao(this);
            b->setObjectName(nome);
            b->OnClick = [&cliques, nome] { cliques.push_back(nome); };
            botoes_[papel] = b;
        }
        busca = new QLineEdit(this);
        busca->setObjectName("LabeledEditBusca");
        memo = new QPlainTextEdit(this);
        memo->setObjectName("MemoObs");
        combo = new QComboBox(this);
        combo->setObjectName("ComboBoxUF");
        combo->addItems({"AC", "AL", "AM"});
        modelo = new QStandardItemModel(4, 2, this);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 2; ++c) modelo->setItem(r, c, new QStandardItem(QString::number(r * 10 + c)));
        grade = new QTableView(this);
        grade->setObjectName("DBGridDados");
        grade->setModel(modelo);
        arvore = new QTreeWidget(this);
        arvore->setObjectName("TreeAlteracoes");
        for (const char* v : {"1.0.2", "1.0.1", "1.0.0"}) arvore->addTopLevelItem(new QTreeWidgetItem({v}));
    }
    void SetID(int) override {}
    void SetAcao(TAcao) override {}
    void Iniciar() override {}
    TBotao* BotaoAtalho(TBotaoAtalho b) override { return botoes_[b]; }
    QWidget* CampoBusca() override { return busca; }
    QAbstractItemView* GradeDados() override { return grade; }
    TBotao* Botao(const char* nome) { return findChild<TBotao*>(nome); }
    std::map<TBotaoAtalho, TBotao*> botoes_;
    QLineEdit* busca;
    QPlainTextEdit* memo;
    QComboBox* combo;
    QStandardItemModel* modelo;
    QTableView* grade;
    QTreeWidget* arvore;
};

// The change log's screen: Up and Down select its previous / next node.
class TelaNovidades : public TelaComBotoes {
    Q_OBJECT
  public:
    TelaNovidades(QWidget* owner, std::vector<std::string>& cliques)
        : TelaComBotoes(owner, cliques, TPagina::Novidades), chamadas(cliques) {}
    QWidget* ArvoreNavegacao() override { return arvore; }
    bool SelecionarAnterior() override {
        chamadas.push_back("SelecionarAnterior");
        return true;
    }
    bool SelecionarProximo() override {
        chamadas.push_back("SelecionarProximo");
        return true;
    }
    std::vector<std::string>& chamadas;
};

class DialogosGravados : public TKovrDialogosSemTela {
  public:
    std::vector<std::string> textos;
    void Mensagem(const std::string&, const std::string&, const std::string& x, TIconeDialogo) override {
        textos.push_back(x);
    }
};

class Atalhos : public ::testing::Test {
  protected:
    void SetUp() override {
        DefineDialogos(dialogos);
        for (int n = 1; n <= 7; ++n)
            RegistraCriaView(P(n), [this, n](QWidget* owner) { return new TelaComBotoes(owner, cliques, P(n)); });
        RegistraCriaView(TPagina::Novidades, [this](QWidget* owner) { return new TelaNovidades(owner, cliques); });
        janela = std::make_unique<TPrincipalView>();
        janela->show();
        janela->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get(), kEspera));
    }
    void TearDown() override {
        janela.reset();
        for (int n = 1; n <= 8; ++n) RegistraCriaView(P(n), nullptr);
        DefineDialogos(nullptr);
    }
    TelaComBotoes* Tela() { return static_cast<TelaComBotoes*>(janela->ViewAtual); }
    // The key as the user types it, to the focused control (or the window).
    void Tecla(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* alvo = QApplication::focusWidget() ? QApplication::focusWidget() : janela.get();
        QTest::keyClick(alvo, k, m);
    }
    std::vector<std::string> cliques;
    std::shared_ptr<DialogosGravados> dialogos = std::make_shared<DialogosGravados>();
    std::unique_ptr<TPrincipalView> janela;
};

TEST_F(Atalhos, CadaTeclaClicaOBotaoDaTela) {
    struct Caso {
        int pagina;
        Qt::Key tecla;
        const char* botao;  // "" when the key clicks nothing on that screen
    } casos[] = {
        {1, Qt::Key_F1, "btnNovo"},
        {1, Qt::Key_F2, "btnEditar"},
        {1, Qt::Key_F5, "btnExcluir"},
        {1, Qt::Key_Return, "btnEditar"},
        {1, Qt::Key_F3, ""},
        {1, Qt::Key_F4, ""},
        {2, Qt::Key_F3, "btnSalvar"},
        {2, Qt::Key_Escape, "btnFechar"},
        {2, Qt::Key_F1, ""},
        {3, Qt::Key_F1, ""},
        {4, Qt::Key_Escape, "btnFecha"},
        {5, Qt::Key_F5, ""},
        {6, Qt::Key_F2, "btnBuscaCliente"},
        {6, Qt::Key_F3, "btnSalvar"},
        {6, Qt::Key_Escape, "btnFecha"},
        {6, Qt::Key_Return, ""},
        {7, Qt::Key_F1, "btnNovo"},
        {7, Qt::Key_F2, "btnEditar"},
        {7, Qt::Key_F3, "btnSalvar"},
        {7, Qt::Key_F4, "btnCancelar"},
        {7, Qt::Key_F5, "btnExcluir"},
        {7, Qt::Key_Escape, "btnFecha"},
        {8, Qt::Key_Escape, "btnFechar"},
        {8, Qt::Key_F2, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE("página " + std::to_string(c.pagina) + ", tecla " +
                     QKeySequence(c.tecla).toString().toStdString());
        janela->TrocaView(P(c.pagina));
        Tela()->setFocus();
        cliques.clear();
        Tecla(c.tecla);
        QApplication::processEvents();
        EXPECT_EQ(janela->Pagina, P(c.pagina));
        if (*c.botao)
            EXPECT_EQ(cliques, std::vector<std::string>{c.botao});
        else
            EXPECT_TRUE(cliques.empty());
    }
}

TEST_F(Atalhos, EnterSoNaListaDeClientes) {
    for (int n : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
        janela->TrocaView(P(n));
        EXPECT_EQ(janela->Atalho("ActionEnter")->isEnabled(), n <= 1) << n;
    }
    // Elsewhere Enter moves on as Tab does, from a memo too (Ctrl+Enter is its line break),
    // and the keypad's Enter the same.
    janela->TrocaView(P(6));
    ASSERT_NE(janela->EnterTab(), nullptr);
    EXPECT_EQ(janela->findChild<QObject*>("FscEnterTab"), janela->EnterTab());
    EXPECT_TRUE(janela->EnterTab()->EnterAsTab);
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(QKeySequence(k).toString().toStdString());
        Tela()->memo->setFocus();
        Tecla(k, k == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(cliques.empty());
        EXPECT_EQ(Tela()->memo->toPlainText(), "");
        EXPECT_EQ(QApplication::focusWidget(), Tela()->combo);
        Tecla(Qt::Key_Return);
        EXPECT_EQ(QApplication::focusWidget(), Tela()->grade);
    }
    // A focused button keeps Enter as its click.
    Tela()->Botao("btnSalvar")->setFocus();
    Tecla(Qt::Key_Return);
    EXPECT_EQ(cliques, std::vector<std::string>{"btnSalvar"});
    EXPECT_EQ(QApplication::focusWidget(), Tela()->Botao("btnSalvar"));
    // Shift+Enter is not Enter.
    cliques.clear();
    Tela()->busca->setFocus();
    Tecla(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Tela()->busca);
    EXPECT_TRUE(cliques.empty());
}

TEST_F(Atalhos, OCliqueSegueAsRegrasDoBotao) {
    janela->TrocaView(P(7));
    // Two presses within the button's interval are one click.
    Tecla(Qt::Key_F1);
    Tecla(Qt::Key_F1);
    EXPECT_EQ(cliques, std::vector<std::string>{"btnNovo"});

    // A disabled or hidden button is not clicked by its key.
    cliques.clear();
    Tela()->Botao("btnExcluir")->setEnabled(false);
    Tela()->Botao("btnCancelar")->hide();
    Tecla(Qt::Key_F5);
    Tecla(Qt::Key_F4);
    Tecla(Qt::Key_F3);
    EXPECT_EQ(cliques, std::vector<std::string>{"btnSalvar"});

    // While busy no key reaches the screen.
    cliques.clear();
    janela->TrocaView(P(1));
    janela->MostraCarregando(true, false);
    Tecla(Qt::Key_F2);
    Tecla(Qt::Key_Escape);
    EXPECT_TRUE(cliques.empty());
    janela->MostraCarregando(false, false);
    Tecla(Qt::Key_F2);
    EXPECT_EQ(cliques, std::vector<std::string>{"btnEditar"});
}

TEST_F(Atalhos, EscVoltaAoInicioEF7VaiParaABusca) {
    for (int n : {1, 3}) {
        janela->TrocaView(P(n));
        Tecla(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return janela->Pagina == TPagina::NFSe; }, kEspera)) << n;
    }
    janela->TrocaView(P(7));
    Tela()->memo->setFocus();
    Tecla(Qt::Key_F7);
    EXPECT_EQ(QApplication::focusWidget(), Tela()->memo);
    janela->TrocaView(P(1));
    Tela()->memo->setFocus();
    Tecla(Qt::Key_F7);
    EXPECT_EQ(QApplication::focusWidget(), Tela()->busca);
}

TEST_F(Atalhos, CtrlEnterQuebraALinhaDoMemoEditavel) {
    janela->TrocaView(P(6));
    auto* memo = Tela()->memo;
    memo->setPlainText("abcd");
    memo->setFocus();
    QTextCursor c = memo->textCursor();
    c.setPosition(2);
    memo->setTextCursor(c);
    Tecla(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(memo->toPlainText(), "ab\ncd");
    memo->setReadOnly(true);
    Tecla(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(memo->toPlainText(), "ab\ncd");
    // A one-line edit gets no line break.
    Tela()->busca->setText("xy");
    Tela()->busca->setFocus();
    Tecla(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(Tela()->busca->text(), "xy");
}

TEST_F(Atalhos, SetasMovemOComboALinhaDaListaOuONoDasNovidades) {
    enum Foco { Busca, Memo, Combo, Grade, Arvore, Nenhum };
    struct Caso {
        int pagina;
        Foco foco;
        Qt::Key tecla;
        int linha, item;  // grid row and combo item before the key (-1: none)
        int linhaDepois, itemDepois, linhaMemo, noArvore;
        int sinais;           // the combo's activated signals
        const char* chamada;  // the method of the change log called, "" for none
    } casos[] = {
        // Pages 1 and 5: the list's row, from any control but the grid and a combo box.
        {1, Busca, Qt::Key_Down, 1, 0, 2, 0, 1, 0, 0, ""},
        {1, Busca, Qt::Key_Up, 1, 0, 0, 0, 1, 0, 0, ""},
        {1, Busca, Qt::Key_Up, 0, 0, 0, 0, 1, 0, 0, ""},   // none before the first
        {5, Memo, Qt::Key_Down, 3, 0, 3, 0, 1, 0, 0, ""},  // none after the last, the memo keeps its line
        {5, Memo, Qt::Key_Up, 2, 0, 1, 0, 1, 0, 0, ""},
        {5, Nenhum, Qt::Key_Down, -1, 0, 0, 0, 1, 0, 0, ""},  // no current row: the first
        {1, Grade, Qt::Key_Down, 1, 0, 2, 0, 1, 0, 0, ""},    // the grid's own key: one row, not two
        {5, Grade, Qt::Key_Up, 2, 0, 1, 0, 1, 0, 0, ""},
        // A combo box steps itself on every page and fires its change event.
        {1, Combo, Qt::Key_Down, 1, 0, 1, 1, 1, 0, 1, ""},
        {5, Combo, Qt::Key_Up, 1, 1, 1, 0, 1, 0, 1, ""},
        {1, Combo, Qt::Key_Up, 1, 0, 1, 0, 1, 0, 0, ""},    // none before the first
        {6, Combo, Qt::Key_Down, 1, 2, 1, 2, 1, 0, 0, ""},  // none after the last
        {2, Combo, Qt::Key_Down, 1, 0, 1, 1, 1, 0, 1, ""},
        {8, Combo, Qt::Key_Down, 1, 1, 1, 2, 1, 0, 1, ""},
        // Page 8: the change log's previous / next node unless its tree has the focus.
        {8, Memo, Qt::Key_Up, 1, 0, 1, 0, 1, 0, 0, "SelecionarAnterior"},
        {8, Busca, Qt::Key_Down, 1, 0, 1, 0, 1, 0, 0, "SelecionarProximo"},
        {8, Nenhum, Qt::Key_Down, 1, 0, 1, 0, 1, 0, 0, "SelecionarProximo"},
        {8, Arvore, Qt::Key_Down, 1, 0, 1, 0, 1, 1, 0, ""},
        // Elsewhere the key goes on to the focused control.
        {7, Memo, Qt::Key_Down, 1, 0, 1, 0, 2, 0, 0, ""},
        {3, Memo, Qt::Key_Up, 1, 0, 1, 0, 0, 0, 0, ""},
        {2, Busca, Qt::Key_Down, 1, 0, 1, 0, 1, 0, 0, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE("página " + std::to_string(c.pagina) + ", foco " + std::to_string(c.foco) + ", tecla " +
                     QKeySequence(c.tecla).toString().toStdString());
        janela->TrocaView(P(c.pagina));
        TelaComBotoes* t = Tela();
        t->busca->setText("abc");
        t->busca->setCursorPosition(1);
        t->memo->setPlainText("um\ndois\ntrês");
        QTextCursor cursor = t->memo->textCursor();
        cursor.setPosition(4);  // on the second line
        t->memo->setTextCursor(cursor);
        t->combo->setCurrentIndex(c.item);
        if (c.linha >= 0) t->grade->setCurrentIndex(t->modelo->index(c.linha, 1));
        t->arvore->setCurrentItem(t->arvore->topLevelItem(0));
        QWidget* alvos[] = {t->busca, t->memo, t->combo, t->grade, t->arvore, nullptr};
        if (QWidget* w = alvos[c.foco]) {
            w->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), w);
        } else {
            if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
            ASSERT_EQ(QApplication::focusWidget(), nullptr);  // the key goes to the window
        }
        QSignalSpy ativado(t->combo, &QComboBox::activated), mudou(t->combo, &QComboBox::currentIndexChanged);
        cliques.clear();
        Tecla(c.tecla);
        QApplication::processEvents();
        EXPECT_EQ(t->grade->currentIndex().row(), c.linhaDepois);
        EXPECT_EQ(t->grade->currentIndex().column(), c.linha >= 0 ? 1 : 0);  // the column stays
        EXPECT_EQ(t->combo->currentIndex(), c.itemDepois);
        EXPECT_EQ(ativado.count(), c.sinais);
        EXPECT_EQ(mudou.count(), c.sinais);
        EXPECT_EQ(t->memo->textCursor().blockNumber(), c.linhaMemo);
        EXPECT_EQ(t->arvore->indexOfTopLevelItem(t->arvore->currentItem()), c.noArvore);
        EXPECT_EQ(cliques, *c.chamada ? std::vector<std::string>{c.chamada} : std::vector<std::string>{});
        EXPECT_EQ(t->busca->text(), "abc");
        EXPECT_EQ(t->busca->cursorPosition(), 1);
    }
}

TEST_F(Atalhos, SetasSoSemModificadorEComOMetodoDaTela) {
    janela->TrocaView(P(1));
    Tela()->grade->setCurrentIndex(Tela()->modelo->index(1, 0));
    Tela()->busca->setFocus();
    // Shift+Down (selection in the edit) is not the list's key.
    Tecla(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(Tela()->grade->currentIndex().row(), 1);
    // The actions are the keys pressed on the focused control.
    janela->Atalho("ActionBaixo")->trigger();
    EXPECT_EQ(Tela()->grade->currentIndex().row(), 2);
    janela->Atalho("ActionCima")->trigger();
    janela->Atalho("ActionCima")->trigger();
    EXPECT_EQ(Tela()->grade->currentIndex().row(), 0);
    // With the focus on the grid the key is the grid's own (here it skips a hidden row).
    Tela()->grade->setRowHidden(1, true);
    Tela()->grade->setFocus();
    Tecla(Qt::Key_Down);
    EXPECT_EQ(Tela()->grade->currentIndex().row(), 2);
    Tela()->grade->setRowHidden(1, false);
    Tela()->grade->setCurrentIndex(Tela()->modelo->index(0, 0));
    Tela()->busca->setFocus();
    // A key in another window (a dialog over the list) is that window's.
    {
        QWidget dialogo(janela.get(), Qt::Dialog);
        auto* edit = new QLineEdit(&dialogo);
        dialogo.show();
        dialogo.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialogo, kEspera));
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, kEspera));
        Tecla(Qt::Key_Down);
        EXPECT_EQ(Tela()->grade->currentIndex().row(), 0);
    }
    janela->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(janela.get(), kEspera));
    Tela()->busca->setFocus();
    // While busy the list does not move.
    janela->MostraCarregando(true, false);
    janela->Atalho("ActionBaixo")->trigger();
    Tecla(Qt::Key_Down);
    janela->MostraCarregando(false, false);
    EXPECT_EQ(Tela()->grade->currentIndex().row(), 0);

    // A change-log frame without the two methods leaves the key to the focused control.
    RegistraCriaView(TPagina::Novidades,
                     [this](QWidget* owner) { return new TelaComBotoes(owner, cliques, TPagina::Novidades); });
    janela->TrocaView(P(8));
    Tela()->memo->setPlainText("um\ndois");
    Tela()->memo->setFocus();
    Tecla(Qt::Key_Down);
    EXPECT_EQ(Tela()->memo->textCursor().blockNumber(), 1);
    EXPECT_TRUE(cliques.empty());
}

TEST_F(Atalhos, OEstiloDoProgramaMantemAJanelaPrincipal) {
    AplicaEstilo(janela.get());
    QApplication::processEvents();
    EXPECT_GE(janela->width(), 1000);
    EXPECT_GE(janela->height(), 670);
    EXPECT_GT(janela->maximumWidth(), 1000);  // not fixed like a dialog's
    EXPECT_FALSE(janela->windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_TRUE(janela->isVisible());
}

// --- Unexpected errors ----------------------------------------------------------------

class PastaDeTrabalho {
  public:
    PastaDeTrabalho() {
        std::string modelo = (std::filesystem::temp_directory_path() / "kovr-erro-XXXXXX").string();
        pasta_ = ::mkdtemp(modelo.data());
        anterior_ = std::filesystem::current_path();
        std::filesystem::current_path(pasta_);
    }
    ~PastaDeTrabalho() {
        std::error_code ec;
        std::filesystem::current_path(anterior_, ec);
        std::filesystem::remove_all(pasta_, ec);
    }

  private:
    std::filesystem::path pasta_, anterior_;
};

std::string LeArquivo(const std::string& nome) {
    std::ifstream f(nome, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST_F(Atalhos, ErroQueChegaAoLacoDeEventosEReportado) {
    PastaDeTrabalho pasta;
    struct Caso {
        std::function<void()> falha;
        std::string inicio;  // the report starts so
        std::string log;     // and Erros.log has this
    } casos[] = {
        {[] { throw std::runtime_error("falha no teste"); },
         "Erro Inesperado: falha no teste\r\n\r\nOs detalhes técnicos estão em ",
         "TPrincipalView - Erro Inesperado: falha no teste"},
        {[] {
             throw std::runtime_error(
                 "arithmetic exception, numeric overflow, or string truncation\nstring right truncation\n"
                 "expected length 60, actual 75");
         },
         "Um valor digitado (ou colado) é maior do que o campo aceita.\r\nO campo aceita 60 caracteres e recebeu "
         "75.\r\nConfira o último campo preenchido e tente de novo.\r\n\r\nErro Inesperado: arithmetic exception",
         "Erro Inesperado: arithmetic exception, numeric overflow, or string truncation string right truncation "
         "expected length 60, actual 75"},
        {[] { throw 42; }, "Erro Inesperado: Exceção desconhecida.\r\n", "Erro Inesperado: Exceção desconhecida."},
    };
    for (const auto& c : casos) {
        dialogos->textos.clear();
        QTimer::singleShot(0, janela.get(), c.falha);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogos->textos.empty(); }, kEspera)) << c.inicio;
        ASSERT_EQ(dialogos->textos.size(), 1u);
        EXPECT_EQ(dialogos->textos[0].rfind(c.inicio, 0), 0u) << dialogos->textos[0];
        EXPECT_NE(LeArquivo("Erros.log").find(c.log), std::string::npos) << LeArquivo("Erros.log");
    }
    // A program exception brings the path it came by to Erros.log, every frame innermost
    // first; the user reads the reason and where the log is, not the path.
    dialogos->textos.clear();
    QTimer::singleShot(0, janela.get(), [] { throw platform::EFscException("falha do programa"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogos->textos.empty(); }, kEspera));
    const std::string& r = dialogos->textos[0];
    EXPECT_EQ(r.rfind("Erro Inesperado: falha do programa\r\n\r\nOs detalhes técnicos estão em ", 0), 0u) << r;
    EXPECT_EQ(r.find("Caminho de Execução"), std::string::npos) << r;
    const std::string log = LeArquivo("Erros.log");
    const std::string marca = "Erro Inesperado: falha do programa | Caminho de Execução:";
    const auto pl = log.find(marca);
    ASSERT_NE(pl, std::string::npos) << log;
    const std::string caminho = log.substr(pl + marca.size(), log.find('\n', pl) - pl - marca.size());
    EXPECT_GE(std::count(caminho.begin(), caminho.end(), ';'), 3) << caminho;
    EXPECT_NE(caminho.find("TAplicacao::notify"), std::string::npos) << caminho;            // the event loop is on the path
    EXPECT_EQ(caminho.find("EFscException::EFscException"), std::string::npos) << caminho;  // not the constructor

    // The program goes on: the next event runs as usual.
    bool rodou = false;
    QTimer::singleShot(0, janela.get(), [&] { rodou = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return rodou; }, kEspera));
}

// A screen that fails while it starts.
class TelaQueFalha : public TPadraoView {
  public:
    using TPadraoView::TPadraoView;
    void SetID(int) override {}
    void SetAcao(TAcao) override {}
    bool UsaID() const override { return true; }
    void Iniciar() override { throw std::runtime_error("tela sem dados"); }
};

TEST_F(Atalhos, ErroAoAbrirUmaTelaEReportadoEATrocaTermina) {
    PastaDeTrabalho pasta;
    RegistraCriaView(TPagina::ClienteCadastro, [](QWidget* owner) { return new TelaQueFalha(owner); });
    janela->ID = 12;
    janela->Acao = TAcao::Alterar;
    janela->AbreView(TPagina::ClienteCadastro);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogos->textos.empty(); }, kEspera));
    EXPECT_EQ(dialogos->textos[0].rfind("Erro Inesperado: tela sem dados\r\n", 0), 0u);
    EXPECT_EQ(janela->Pagina, TPagina::ClienteCadastro);
    EXPECT_EQ(janela->ID, 0);
    EXPECT_EQ(janela->Acao, TAcao::Nenhuma);
    EXPECT_TRUE(janela->findChild<QWidget*>("PanelViews")->updatesEnabled());
    // The window goes on to the next screen.
    janela->AbreView(TPagina::Servicos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return janela->Pagina == TPagina::Servicos; }, kEspera));
    EXPECT_NE(Tela(), nullptr);

    // Without a window the report still comes.
    janela.reset();
    dialogos->textos.clear();
    QTimer::singleShot(0, [] { throw std::runtime_error("sem janela"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogos->textos.empty(); }, kEspera));
    EXPECT_EQ(dialogos->textos[0].rfind("Erro Inesperado: sem janela\r\n", 0), 0u);
}

TEST_F(Atalhos, ErroNoCliqueDoAtalhoEReportadoEOBotaoVolta) {
    PastaDeTrabalho pasta;
    janela->TrocaView(P(7));
    TBotao* novo = Tela()->Botao("btnNovo");
    novo->OnClick = [] { throw std::runtime_error("gravação recusada"); };
    Tecla(Qt::Key_F1);
    ASSERT_EQ(dialogos->textos.size(), 1u);
    EXPECT_EQ(dialogos->textos[0].rfind("Erro Inesperado: gravação recusada\r\n", 0), 0u);
    EXPECT_FALSE(novo->Ocupado());
    EXPECT_TRUE(janela->isVisible());
}

// The window's pictures where its layout puts them: the 400 by 400 logo while no screen is
// shown, the loading panel's 320 by 180 frames as they play, and an icon on every menu
// item at the index it names. Each picture is left under artifacts/screens/.
TEST_F(Atalhos, LogoAnimacaoEIconesDoMenu) {
    const std::filesystem::path pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "screens";
    std::filesystem::create_directories(pasta);
    auto* logo = janela->findChild<QLabel*>("ImageLogo");
    ASSERT_NE(logo, nullptr);
    const QPixmap marca = logo->pixmap();
    ASSERT_FALSE(marca.isNull());
    EXPECT_EQ(marca.size(), QSize(400, 400));
    EXPECT_TRUE(logo->isVisible());  // page 0: the logo alone
    EXPECT_TRUE(marca.save(QString::fromStdString((pasta / "logo.png").string())));

    auto* imagem = janela->findChild<QLabel*>("ImageCarregando");
    ASSERT_NE(imagem, nullptr);
    EXPECT_EQ(imagem->size(), QSize(320, 180));
    janela->MostraCarregando(true, false);
    QImage anterior;
    int diferentes = 0;
    for (int i = 0; i < 30; ++i) {
        janela->TimerCarregandoTimer();
        const QImage atual = imagem->pixmap().toImage();
        ASSERT_EQ(atual.size(), QSize(320, 180));
        if (!anterior.isNull() && atual != anterior) ++diferentes;
        anterior = atual;
        if (i == 12 || i == 28)
            atual.save(QString::fromStdString((pasta / ("carregando-" + std::to_string(i) + ".png")).string()));
    }
    EXPECT_EQ(diferentes, 29);  // every tick shows the next picture
    EXPECT_TRUE(janela->grab().save(QString::fromStdString((pasta / "principal-carregando.png").string())));
    janela->MostraCarregando(false, false);

    auto* lista = janela->findChild<TListaImagens*>("ImageList24_menu");
    ASSERT_NE(lista, nullptr);
    ASSERT_GE(lista->Count(), 31);
    const std::map<QString, int> indices = {
        {"Último &Erro", 3}, {"&Configurações", 6}, {"Restaurar &Backup", 10}, {"&Reiniciar", 20},
        {"Clientes", 5},     {"NFS-e", 19},         {"Serviços da NFS-e", 30}, {"Relatório de Envio de &XML", 27},
        {"&Novidades", 21}};
    int vistos = 0;
    for (QAction* deMenu : janela->menuBar()->actions()) {
        ASSERT_NE(deMenu->menu(), nullptr);
        for (QAction* a : deMenu->menu()->actions()) {
            if (a->isSeparator()) continue;
            SCOPED_TRACE(a->text().toStdString());
            auto it = indices.find(a->text());
            ASSERT_NE(it, indices.end());
            const QImage icone = a->icon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(icone, lista->Imagens.at(it->second).toImage().convertToFormat(QImage::Format_ARGB32));
            bool opaco = false;
            for (int y = 0; y < icone.height() && !opaco; ++y)
                for (int x = 0; x < icone.width() && !opaco; ++x) opaco = qAlpha(icone.pixel(x, y)) > 0;
            EXPECT_TRUE(opaco);  // a picture, not an empty slot
            ++vistos;
        }
    }
    EXPECT_EQ(vistos, 9);
}

namespace {

// Counts the disabled pictures it makes.
class EstiloQueConta : public QProxyStyle {
  public:
    EstiloQueConta() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    QPixmap generatedIconPixmap(QIcon::Mode modo, const QPixmap& imagem, const QStyleOption* opcao) const override {
        if (modo == QIcon::Disabled) ++cinzas;
        return QProxyStyle::generatedIconPixmap(modo, imagem, opcao);
    }
    mutable int cinzas = 0;
};

}  // namespace

// Under the busy panel the logo looks as Qt greys a disabled picture, and it is greyed once
// however many times the panel's animation repaints the window; without the panel it is the
// logo itself again.
TEST_F(Atalhos, LogoCinzaSobOPainelFeitoUmaVez) {
    auto* logo = janela->findChild<QLabel*>("ImageLogo");
    ASSERT_NE(logo, nullptr);
    EstiloQueConta estilo;
    logo->setStyle(&estilo);
    const QImage normal = logo->grab().toImage();
    janela->MostraCarregando(true, false);
    ASSERT_FALSE(logo->isEnabled());
    const QImage cinza = logo->grab().toImage();
    for (int i = 0; i < 10; ++i) {
        janela->TimerCarregandoTimer();
        janela->repaint();
        EXPECT_EQ(logo->grab().toImage(), cinza);
    }
    EXPECT_EQ(estilo.cinzas, 1);
    EXPECT_NE(cinza, normal);
    // The same picture as a plain disabled QLabel of the same size and style shows.
    QWidget fundo;
    fundo.setPalette(logo->palette());
    auto* referencia = new QLabel(&fundo);
    referencia->setStyle(&estilo);
    referencia->setPalette(logo->palette());
    referencia->setAlignment(logo->alignment());
    referencia->setPixmap(logo->pixmap());
    referencia->setGeometry(logo->geometry());
    referencia->setEnabled(false);
    EXPECT_EQ(referencia->grab().toImage(), cinza);
    janela->MostraCarregando(false, false);
    EXPECT_EQ(logo->grab().toImage(), normal);
    logo->setStyle(nullptr);
}

namespace {
// Counts the paints one control gets.
class ContaPinturas : public QObject {
  public:
    explicit ContaPinturas(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++pinturas;
        return false;
    }
    int pinturas = 0;
};
}  // namespace

// A long task reports far more steps than the busy panel shows frames: a burst of a thousand
// reports paints the bar a few times, not once a step, and the panel ends on the last report.
// A report still waiting for its frame when the panel closes is never shown after it.
TEST_F(Atalhos, ProgressoDaTarefaLongaPintadoPorQuadro) {
    auto* barra = janela->findChild<QProgressBar*>("barra");
    auto* titulo = janela->findChild<QLabel*>("LabelTituloCarregando");
    auto* detalhe = janela->findChild<QLabel*>("LabelDescr");
    ASSERT_TRUE(barra && titulo && detalhe);
    janela->MostraCarregando(true, false);
    ASSERT_TRUE(barra->isVisible());
    janela->repaint();
    ContaPinturas conta(barra);
    for (int i = 1; i <= 1000; ++i)
        janela->MostraProgresso(1000, i, "Criando Municípios...", "MUNICÍPIO " + std::to_string(i));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return barra->value() == 1000 && detalhe->text() == QStringLiteral("MUNICÍPIO 1000"); }, kEspera));
    ASSERT_TRUE(QTest::qWaitFor([&] { return conta.pinturas > 0; }, kEspera));
    EXPECT_LE(conta.pinturas, 5);
    EXPECT_EQ(barra->maximum(), 1000);
    EXPECT_EQ(titulo->text(), QStringLiteral("Criando Municípios..."));
    const std::filesystem::path pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "screens";
    std::filesystem::create_directories(pasta);
    EXPECT_TRUE(janela->grab().save(QString::fromStdString((pasta / "principal-progresso.png").string())));

    janela->MostraProgresso(1000, 500, "Criando CONTABILIDADES...", "OUTRA");
    janela->MostraCarregando(false, false);
    janela->TimerCarregandoTimer();
    QCoreApplication::processEvents();
    EXPECT_EQ(barra->value(), 0);
    EXPECT_TRUE(titulo->text().isEmpty());
    EXPECT_TRUE(detalhe->text().isEmpty());
}

// A failing handler reached by the mouse, Enter or Space gets the same report as by a
// shortcut: the unexpected-error text with its place and path, and the Erros.log line.
TEST_F(Atalhos, ErroNoCliqueDoMouseOuDaTeclaEReportadoComoNoAtalho) {
    PastaDeTrabalho pasta;
    janela->TrocaView(TPagina::Servicos);
    TBotao* novo = Tela()->Botao("btnNovo");
    novo->IntervaloClique = 0;
    novo->resize(120, 34);
    novo->OnClick = [] { throw platform::EFscException("cadastro recusado"); };
    const std::pair<const char*, std::function<void()>> caminhos[] = {
        {"mouse", [&] { QTest::mouseClick(novo, Qt::LeftButton, {}, QPoint(10, 10)); }},
        {"Enter", [&] { QTest::keyClick(novo, Qt::Key_Return); }},
        {"Space", [&] { QTest::keyClick(novo, Qt::Key_Space); }},
        {"F1", [&] { Tecla(Qt::Key_F1); }},
    };
    std::size_t linhasLog = 0;
    for (const auto& [nome, clica] : caminhos) {
        dialogos->textos.clear();
        novo->setFocus();
        clica();
        ASSERT_EQ(dialogos->textos.size(), 1u) << nome;
        const std::string& r = dialogos->textos[0];
        EXPECT_EQ(r.rfind("Erro Inesperado: cadastro recusado\r\n\r\nOs detalhes técnicos estão em ", 0), 0u)
            << nome << r;
        EXPECT_FALSE(novo->Ocupado()) << nome;
        const std::string log = LeArquivo("Erros.log");
        std::size_t linhas = 0;
        for (auto p = log.find("TPrincipalView - Erro Inesperado: cadastro recusado | Caminho de Execução:");
             p != std::string::npos;
             p = log.find("TPrincipalView - Erro Inesperado: cadastro recusado | Caminho de Execução:", p + 1))
            ++linhas;
        EXPECT_EQ(linhas, ++linhasLog) << nome << log;
    }
    EXPECT_TRUE(janela->isVisible());
}

}  // namespace

#include "test_shell_atalhos.moc"
