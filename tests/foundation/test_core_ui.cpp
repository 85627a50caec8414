// The Qt dialog layer, offscreen: message boxes as built, the style with the Enter/Esc
// keys, the combo adapter (the input forms are the workflow's: tests/workflow/ui).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <QVBoxLayout>

#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/KovrEstilo.h"

using namespace foundation;
using namespace foundation::ui;

namespace {

// The application object lives in main (below), for the whole run.
void App() { ASSERT_NE(QApplication::instance(), nullptr); }

// Records the warnings the forms show.
class Avisos : public TKovrDialogosSemTela {
  public:
    // The second and third arguments of each Mensagem call, in call order; the first argument and
    // the icon are dropped.
    std::vector<std::pair<std::string, std::string>> vistos;
    void Mensagem(const std::string&, const std::string& t, const std::string& x, TIconeDialogo) override {
        vistos.emplace_back(t, x);
    }
};

// Puts a recording layer without windows in place before each case, so that a stray message cannot
// open a modal box and hang the run. Cases that want real dialogs replace it with the Qt layer
// themselves, and TearDown removes whichever one is set.
class Ui : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        avisos = std::make_shared<Avisos>();
        DefineDialogos(avisos);
        // The tools object writes its runtime files into its folder: one of the test's own.
        pasta =
            (std::filesystem::temp_directory_path() / ("kovr-ui-" + std::to_string(::getpid()) + "-" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
        // The process id and the case name in the path keep runs in parallel from sharing a
        // folder.
        std::filesystem::create_directories(pasta);
    }
    void TearDown() override {
        DefineDialogos(nullptr);
        std::error_code ec;
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not fail the case.
        std::filesystem::remove_all(pasta, ec);
    }
    std::shared_ptr<Avisos> avisos;
    std::string pasta;
};

TEST_F(Ui, CaixasDeMensagem) {
    struct Caso {
        TIconeDialogo icone;
        QMessageBox::Icon esperado;
    };
    const Caso casos[] = {{TIconeDialogo::Aviso, QMessageBox::Warning},
                          {TIconeDialogo::Erro, QMessageBox::Critical},
                          {TIconeDialogo::Informacao, QMessageBox::Information}};
    for (const auto& c : casos) {
        // The box is only built and never shown, so its properties can be read without an event
        // loop.
        auto caixa = MontaMensagem("Erro:", "TCliente - Salvar: Linha: 10", "linha 1\rlinha <2>", c.icone);
        EXPECT_EQ(caixa->windowTitle(), QStringLiteral("Erro:"));
        EXPECT_EQ(caixa->icon(), c.esperado);
        EXPECT_TRUE(caixa->text().contains(QStringLiteral("TCliente - Salvar: Linha: 10")));
        // The "<2>" of the message is escaped while the break is real markup, so the escaping has
        // to come before the break is put in; the other way round, the <br> itself would show as
        // text.
        EXPECT_EQ(caixa->informativeText(), QStringLiteral("linha 1<br>linha &lt;2&gt;"));
        EXPECT_EQ(caixa->standardButtons(), QMessageBox::Ok);
    }
    auto pergunta = MontaPergunta("Confirmação:", "Excluir?", "O cliente será excluído.");
    // No is the default, so pressing Enter without reading does not confirm.
    EXPECT_EQ(pergunta->defaultButton(), pergunta->button(QMessageBox::No));
    EXPECT_EQ(pergunta->icon(), QMessageBox::Question);

    // The default asked for and the index of the button that must get it. 6 is the first option, 7
    // the second and 2 is Cancelar, the same numbers Resultado gives back; 0 names no button and
    // falls back to Cancelar.
    const std::pair<int, int> padroes[] = {{6, 0}, {7, 1}, {2, 2}, {0, 2}};
    for (const auto& [padrao, botao] : padroes) {
        TCaixaOpcoes o = MontaPerguntaOpcoes("Confirmação:", "T", "x", "Enviar", "Salvar", padrao);
        QAbstractButton* botoes[] = {o.opcao1, o.opcao2, o.cancelar};
        EXPECT_EQ(o.caixa->defaultButton(), botoes[botao]) << padrao;
        EXPECT_EQ(o.opcao1->text(), QStringLiteral("Enviar"));
        EXPECT_EQ(o.cancelar->text(), QStringLiteral("Cancelar"));
        EXPECT_EQ(o.Resultado(o.opcao1), 6);
        EXPECT_EQ(o.Resultado(o.opcao2), 7);
        EXPECT_EQ(o.Resultado(o.cancelar), 2);
        // No button clicked, as when the box is closed, counts as cancelled.
        EXPECT_EQ(o.Resultado(nullptr), 2);
    }
}

TEST_F(Ui, FiltroDeArquivos) {
    EXPECT_EQ(FiltroQt("Arquivos XML|*.xml"), QStringLiteral("Arquivos XML (*.xml)"));
    // Label and patterns alternate between bars. Qt wants the patterns in brackets and parted by
    // blanks, and the pairs joined by ";;".
    EXPECT_EQ(FiltroQt("Certificado|*.pfx;*.p12|Todos|*.*"), QStringLiteral("Certificado (*.pfx *.p12);;Todos (*.*)"));
    EXPECT_EQ(FiltroQt(""), QString());
}

TEST_F(Ui, EstiloETeclasDoDialogo) {
    QDialog dlg;
    auto* layout = new QVBoxLayout(&dlg);
    auto* titulo = new QLabel("Título", &dlg);
    titulo->setObjectName("LabelTitulo");
    auto* a = new QLineEdit(&dlg);
    auto* b = new QLineEdit(&dlg);
    auto* memo = new QPlainTextEdit(&dlg);
    auto* marca = new QCheckBox("Ativo", &dlg);
    auto* combo = new QComboBox(&dlg);
    // Made editable on purpose, so that the check below shows the style turning it off.
    combo->setEditable(true);
    combo->addItems({"PF", "PJ"});
    auto* data = new QDateEdit(&dlg);
    auto* ultimo = new QLineEdit(&dlg);
    // The order added here is the order in which Enter has to walk through the controls.
    for (QWidget* w : std::initializer_list<QWidget*>{titulo, a, b, memo, marca, combo, data, ultimo})
        layout->addWidget(w);
    AplicaEstilo(&dlg);
    AplicaEstilo(&dlg);  // twice: the same result
    EXPECT_TRUE(dlg.styleSheet().contains(QLatin1String(CorFundo)));
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The check box takes the focus from the mouse only, so the keyboard passes over it.
    EXPECT_EQ(marca->focusPolicy(), Qt::ClickFocus);
    EXPECT_FALSE(combo->isEditable());

    dlg.show();
    // A widget gets the keyboard focus only in the active window, so this comes before setFocus.
    QApplication::setActiveWindow(&dlg);
    a->setFocus();
    QTest::keyClicks(a, "abc");
    // Typed letters arrive in upper case; the memo below shows the same with "x" and "y".
    EXPECT_EQ(a->text(), QStringLiteral("ABC"));
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_EQ(dlg.focusWidget(), b);
    memo->setFocus();
    QTest::keyClicks(memo, "x");
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "y");
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("X\nY"));  // Enter in a memo is a line break
    // Enter moves on from a combo box and a date box as Tab does, choosing nothing.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(dlg.focusWidget(), data);
    // Still the first item, "PF": the key moved the focus without opening the list or changing the
    // choice.
    EXPECT_EQ(combo->currentIndex(), 0);
    QTest::keyClick(data, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dlg.focusWidget(), data);  // Ctrl+Enter is not Enter
    QTest::keyClick(data, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(dlg.focusWidget(), ultimo);  // the keypad's Enter moves on too
    EXPECT_TRUE(dlg.isVisible());
    // Sent to b although the focus is on another field: Esc ends the dialog from whichever of its
    // fields receives it.
    QTest::keyClick(b, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Controls created in any order stop Tab in the order the layouts show them: a grid row by
// row, boxes in their direction, a tab widget's bar and then its pages; a check box is no
// stop, and Tab leaves a memo, a grid and a date box at once.
TEST_F(Ui, OrdemDoTabSegueOQueSeVe) {
    QDialog dlg;
    auto* v = new QVBoxLayout(&dlg);
    // Created last to first.
    auto* ok = new QPushButton("OK", &dlg);
    ok->setObjectName("ok");
    auto* abas = new QTabWidget(&dlg);
    abas->setObjectName("abas");
    // Made without a parent; addTab below hands the page to the tab widget, which then owns it.
    auto* pagina = new QWidget;
    auto* naAba = new QLineEdit(pagina);
    naAba->setObjectName("naAba");
    (new QVBoxLayout(pagina))->addWidget(naAba);
    auto* grade = new QTableView(&dlg);
    grade->setObjectName("grade");
    auto* memo = new QPlainTextEdit(&dlg);
    memo->setObjectName("memo");
    auto* data = new QDateEdit(&dlg);
    data->setObjectName("data");
    auto* marca = new QCheckBox("Ativo", &dlg);
    marca->setObjectName("marca");
    auto* d = new QLineEdit(&dlg);
    d->setObjectName("d");
    auto* c = new QLineEdit(&dlg);
    c->setObjectName("c");
    auto* b = new QLineEdit(&dlg);
    b->setObjectName("b");
    auto* a = new QLineEdit(&dlg);
    a->setObjectName("a");
    auto* g = new QGridLayout;
    // The cells are filled from last to first, so neither creation nor insertion order gives a, b,
    // c, d. Only the positions do: row 0 holds a and b, row 1 holds c and d.
    g->addWidget(d, 1, 1);
    g->addWidget(c, 1, 0);
    g->addWidget(b, 0, 1);
    g->addWidget(a, 0, 0);
    v->addLayout(g);
    auto* h = new QHBoxLayout;
    // Reversed direction: data is added first but stands at the right, and memo, added last,
    // stands at the left. Memo is therefore expected before data, with the check box between them
    // passed over.
    h->setDirection(QBoxLayout::RightToLeft);
    h->addWidget(data);  // the rightmost
    h->addWidget(marca);
    h->addWidget(memo);
    v->addLayout(h);
    v->addWidget(grade);
    abas->addTab(pagina, "Aba");
    v->addWidget(abas);
    v->addWidget(ok);
    // Called once every control sits in its layout, since the order under test comes from the
    // layouts.
    AplicaEstilo(&dlg);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    a->setFocus();
    std::vector<std::string> visto;
    // One round for each expected stop, so the last Tab must land on a again.
    for (int i = 0; i < 10; ++i) {
        // The focus may sit on an inner part of a control, such as the editor of a date box or the
        // bar of a tab widget. The loop below climbs past unnamed parts and Qt's own "qt_" names
        // to the control that was named here.
        QWidget* f = QApplication::focusWidget();
        while (f && (f->objectName().isEmpty() || f->objectName().startsWith("qt_"))) f = f->parentWidget();
        visto.push_back(f ? f->objectName().toStdString() : "");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const std::vector<std::string> esperado = {"a", "b", "c", "d", "memo", "data", "grade", "abas", "naAba", "ok"};
    EXPECT_EQ(visto, esperado);
    EXPECT_EQ(QApplication::focusWidget(), a);  // round again
}

TEST_F(Ui, JanelaPrincipalMantemSuasConfiguracoes) {
    QMainWindow principal;
    principal.setObjectName("PrincipalView");
    principal.resize(1000, 670);
    // Taken before the style is applied: a dialog loses its maximise button to the style, a main
    // window must keep its flags.
    const Qt::WindowFlags antes = principal.windowFlags();
    auto* edit = new QLineEdit(&principal);
    principal.setCentralWidget(edit);
    AplicaEstilo(&principal);
    EXPECT_EQ(principal.windowFlags(), antes);
    // A window of fixed size would have both limits equal.
    EXPECT_NE(principal.minimumSize(), principal.maximumSize());  // still resizable
    principal.show();
    QApplication::setActiveWindow(&principal);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_TRUE(principal.isVisible());  // Esc does not close the main window
}

TEST_F(Ui, DialogoComTeclasPropriasAsMantem) {
    QDialog dlg;
    // This property is the only thing that sets the dialog apart from one where Enter moves from a
    // to b, so the check at the end shows that it turns the handling off.
    dlg.setProperty("kovrTeclasProprias", true);
    auto* layout = new QVBoxLayout(&dlg);
    auto* a = new QLineEdit(&dlg);
    auto* b = new QLineEdit(&dlg);
    layout->addWidget(a);
    layout->addWidget(b);
    AplicaEstilo(&dlg);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_NE(dlg.focusWidget(), b);
}

TEST_F(Ui, AdaptadorDeCombo) {
    QComboBox combo;
    TKovrComboQt c(&combo);
    c.Adiciona("Simples Nacional", 1);
    c.Adiciona("Lucro Presumido", 3);
    // No code given: once this item is selected, CodigoCombo gives -1 although the index is 2.
    c.Adiciona("Sem código");
    EXPECT_TRUE(SelecionaComboCodigo(c, 3));
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(CodigoCombo(c), 3);
    // One item alone starts with this text, ignoring case, so the look-up can settle on it.
    EXPECT_TRUE(LocalizaCombo(c, "simples"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("Simples Nacional"));
    combo.setCurrentIndex(2);
    EXPECT_EQ(CodigoCombo(c), -1);
    TKovrDialogosQt qt;
    EXPECT_EQ(qt.TextoControle(&combo), "Sem código");
    QLineEdit e("  ");
    TKovr kovr(pasta);
    // The fixture's layer knows no screen, so the Qt layer takes its place before a real widget is
    // handed to CampoVazio.
    DefineDialogos(std::make_shared<TKovrDialogosQt>());
    // The field holds two blanks, which count as empty.
    EXPECT_TRUE(kovr.CampoVazio(&e));
    e.setText("x");
    EXPECT_FALSE(kovr.CampoVazio(&e));
}

// Runs `acao` on the modal window once the dialog's own event loop shows it.
void QuandoModal(std::function<void(QWidget*)> acao, int tentativas = 100) {
    // The timer fires only inside an event loop, so this has to be called before the call that
    // opens the dialog. That call blocks, and its own loop then runs the action.
    QTimer::singleShot(0, [acao, tentativas] {
        // Without a modal window yet, the check queues itself again with one try less. From the
        // default of 100 that makes 101 checks at most; after them it gives up and the action
        // never runs.
        if (QWidget* w = QApplication::activeModalWidget())
            acao(w);
        else if (tentativas > 0)
            QuandoModal(acao, tentativas - 1);
    });
}

TEST_F(Ui, CamadaQtPeloObjetoDeFerramentas) {
    DefineDialogos(std::make_shared<TKovrDialogosQt>());
    TKovr kovr(pasta);

    // The input dialogs are the workflow's (tests/workflow/ui/test_tela_dialogos.cpp); with
    // none registered the layer takes no input and leaves the variables alone.
    RegistraFormInformaTexto(nullptr);
    RegistraFormInformaValor(nullptr);
    std::string texto = "x";
    EXPECT_FALSE(kovr.InformaTexto("Observação", texto, true, false, false));
    EXPECT_EQ(texto, "x");
    int valor = 5;
    EXPECT_FALSE(kovr.InformaValor("Quantidade", valor));
    EXPECT_EQ(valor, 5);
    // Neither request may have left a window behind.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Queued first because Confirmacao returns only once the box is closed; the click on Yes
    // closes it and gives the true result.
    QuandoModal([](QWidget* w) {
        auto* caixa = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(caixa, nullptr);
        EXPECT_EQ(caixa->windowTitle(), QStringLiteral("Confirmação:"));
        caixa->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(kovr.Confirmacao("Excluir?", "O serviço será excluído."));

    QuandoModal([](QWidget* w) {
        auto* caixa = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(caixa, nullptr);
        caixa->reject();  // closed without choosing
    });
    // The default of 6 only chooses the highlighted button: closing the box still gives 2.
    EXPECT_EQ(kovr.ConfirmacaoOpcoes("T", "x", "Enviar", "Salvar", 6), 2);
}

TEST_F(Ui, DialogosDeArquivoEPastaDaCamadaQt) {
    DefineDialogos(std::make_shared<TKovrDialogosQt>());
    const std::string base = std::string(KOVR_ARTIFACTS_DIR) + "/foundation_ui/dialogos";
    // Cleared first, so that files from an earlier run cannot show up in the dialogs.
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base + "/notas");
    std::filesystem::create_directories(base + "/saida");
    for (const char* n : {"a.xml", "b.xml"}) std::ofstream(base + "/notas/" + n) << "<x/>";
    // One folder ends in a slash and the other does not, so both forms are tried as a starting
    // folder.
    std::string lembrada = base + "/notas/", exportacao = base + "/saida";
    // The tools object reaches the remembered folders through these four functions. Here they read
    // and write two local strings by reference, so those strings must outlive it; being declared
    // before it, they do.
    TPastasLembradas pastas;
    pastas.UltimaPasta = [&] { return lembrada; };
    pastas.SetUltimaPasta = [&](const std::string& p) { lembrada = p; };
    pastas.UltimaPastaExportacao = [&] { return exportacao; };
    pastas.SetUltimaPastaExportacao = [&](const std::string& p) { exportacao = p; };
    TKovr kovr(pasta);
    kovr.DefinePastasLembradas(pastas);

    // Filled in while the dialog is open and compared after it has closed.
    QString inicio;
    QuandoModal([&inicio, base](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        inicio = dlg->directory().absolutePath();
        // Passing a list asks for several files; the mode shows that the request reached the
        // dialog.
        EXPECT_EQ(dlg->fileMode(), QFileDialog::ExistingFiles);
        // Both names go in as one text, each in quotes, which is how the name field takes several
        // files.
        dlg->selectFile(QStringLiteral("\"a.xml\" \"b.xml\""));
        // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dlg)->accept();
    });
    std::vector<std::string> lista;
    ASSERT_TRUE(kovr.AbreArquivos("Importar XML", "XML|*.xml", &lista));
    EXPECT_EQ(inicio.toStdString(), base + "/notas");
    EXPECT_EQ(lista, (std::vector<std::string>{base + "/notas/a.xml", base + "/notas/b.xml"}));
    // The folder is remembered with its closing slash, whereas the dialog reported it without one.
    EXPECT_EQ(lembrada, base + "/notas/");

    QuandoModal([](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->reject();
    });
    // The list still holds the two names of the first call; cancelling has to empty it, so that
    // old names are not taken for a new choice.
    EXPECT_FALSE(kovr.AbreArquivos("Importar XML", "XML|*.xml", &lista));
    EXPECT_TRUE(lista.empty());

    QuandoModal([&inicio, base](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        inicio = dlg->directory().absolutePath();
        // Moves up to the parent first, so that the folder to choose is an entry in the list
        // shown.
        dlg->setDirectory(QString::fromStdString(base));
        dlg->selectFile(QString::fromStdString(base + "/notas"));
        static_cast<QDialog*>(dlg)->accept();
    });
    // Hides the fixture's member of the same name, which the tools object has already taken. It
    // starts empty, and the dialog opens in the remembered export folder.
    std::string pasta;
    ASSERT_TRUE(kovr.EscolhePasta("Exportar para", pasta, true));
    EXPECT_EQ(inicio.toStdString(), base + "/saida");
    EXPECT_EQ(pasta, base + "/notas");
    // The choice replaces the remembered export folder, here without a closing slash.
    EXPECT_EQ(exportacao, base + "/notas");
}

}  // namespace

// A main of its own, because the application object must exist before a case builds its first
// widget and must stay until the last has ended.
int main(int argc, char** argv) {
    // Without a display (also when the build lists the cases).
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform is chosen in this constructor, so the variable has to be set before it. The 0
    // above keeps a value that the caller has already set.
    QApplication app(argc, argv);
    // On Unix the application object takes the locale from the environment, which may bring a
    // decimal comma into the C functions, so the reset has to come after it.
    std::setlocale(LC_NUMERIC, "C");  // as the program does after making its application
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
