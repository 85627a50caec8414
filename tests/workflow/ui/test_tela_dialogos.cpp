// The input dialogs (text and value) and the two search dialogs, driven by keys and clicks
// offscreen on a real database.
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTableView>
#include <QPointer>
#include <QTimer>

#include "apoio_telas_nfse.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_busca.h"
#include "workflow/ui/view_input.h"

using namespace apoio_telas_nfse;
using namespace workflow::ui;
using namespace workflow::ui::telas;

namespace {

class TelaDialogos : public Telas {};

TEST_F(TelaDialogos, TextoObrigatorioMinusculasESenha) {
    TInputTextoView f;
    EXPECT_EQ(f.windowTitle(), "Digite um texto");
    EXPECT_EQ(f.size(), QSize(472, 108));
    f.SetTitulo("E-mail do tomador");
    EXPECT_EQ(f.windowTitle(), "E-mail do tomador");
    // The title says what is asked, the label what to do (not the title again).
    EXPECT_EQ(f.LabelDescr->text(), "Digite e tecle Enter para confirmar:");
    f.show();

    // Required: OK on an empty (or blank) text warns and the form stays open.
    f.EditDescr->setText("   ");
    Clica(f.btnOK);
    EXPECT_TRUE(roteiro_->Viu("Texto obrigatório|Informe a descrição do item!"));
    EXPECT_FALSE(f.Confirmado);
    EXPECT_TRUE(f.isVisible());

    // Lower case kept as typed in lower case; upper case otherwise.
    f.SetMinusculas(true);
    f.EditDescr->clear();
    QTest::keyClicks(f.EditDescr, "Fulano@Example.COM");
    EXPECT_EQ(f.EditDescr->text(), "fulano@example.com");
    f.SetMinusculas(false);
    EXPECT_EQ(f.EditDescr->text(), "FULANO@EXAMPLE.COM");
    f.EditDescr->clear();
    QTest::keyClicks(f.EditDescr, "motivo");
    EXPECT_EQ(f.EditDescr->text(), "MOTIVO");

    // Password: masked with '#'.
    f.SetSenha(true);
    EXPECT_EQ(f.EditDescr->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(f.EditDescr->styleSheet().contains("lineedit-password-character: 35"));
    f.SetSenha(false);
    EXPECT_EQ(f.EditDescr->echoMode(), QLineEdit::Normal);

    // Trimmed and normalised (case kept) on OK.
    f.SetMinusculas(true);
    f.EditDescr->setText("  a\u2014b  ");
    Clica(f.btnOK);
    EXPECT_TRUE(f.Confirmado);
    EXPECT_EQ(f.GetTexto(), "a-b");
}

TEST_F(TelaDialogos, TextoOpcionalConfirmaVazioEEscFechaSemConfirmar) {
    {
        TInputTextoView f;
        f.Obrigatorio = false;
        f.show();
        Clica(f.btnOK);
        EXPECT_TRUE(f.Confirmado);
        EXPECT_EQ(f.GetTexto(), "");
        EXPECT_TRUE(roteiro_->Vistos.empty());
    }
    for (bool valor : {false, true}) {
        SCOPED_TRACE(valor ? "valor" : "texto");
        std::unique_ptr<QDialog> f;
        if (valor)
            f = std::make_unique<TInputValorView>();
        else
            f = std::make_unique<TInputTextoView>();
        QuandoAbrir<QWidget>(
            [](QWidget* m) { QTest::keyClick(m->focusWidget() ? m->focusWidget() : m, Qt::Key_Escape); });
        f->exec();
        EXPECT_FALSE(valor ? static_cast<TInputValorView*>(f.get())->Confirmado
                           : static_cast<TInputTextoView*>(f.get())->Confirmado);
    }
}

TEST_F(TelaDialogos, ValorRecusaZeroNegativoENaoNumero) {
    TInputValorView f;
    EXPECT_EQ(f.windowTitle(), "Digite um valor");
    EXPECT_EQ(f.EditValor->text(), "0,00");
    EXPECT_EQ(f.Decimais, 2);
    f.show();
    for (const char* texto : {"0", "0,00", "-5", "1,2,3", "", "-"}) {
        SCOPED_TRACE(texto);
        roteiro_->Esquece();
        f.EditValor->setText(texto);
        Clica(f.btnOK);
        EXPECT_TRUE(roteiro_->Viu("Valor|Informe um valor maior que zero!"));
        EXPECT_FALSE(f.Confirmado);
        EXPECT_TRUE(f.isVisible());
    }
    // The key filter: letters are dropped, the point stays (the keypad's decimal point);
    // leaving shows 2 decimals.
    f.EditValor->clear();
    f.EditValor->setFocus();
    QTest::keyClicks(f.EditValor, "1x0.5");
    EXPECT_EQ(f.EditValor->text(), "10.5");
    f.EditValorExit();
    EXPECT_EQ(f.EditValor->text(), "10,50");
    Clica(f.btnOK);
    EXPECT_TRUE(f.Confirmado);
    EXPECT_EQ(f.GetValor(), Currency::FromRaw(105000));  // exactly 10.5
    // Values beyond a double's exact range of cents stay exact.
    f.EditValor->setText("98765432109,8765");
    EXPECT_EQ(f.GetValor().Raw(), 987654321098765LL);
}

TEST_F(TelaDialogos, TituloLongoAlargaODialogoDeValor) {
    TInputValorView f;
    const int antes = f.width();
    EXPECT_EQ(antes, 127);
    const std::string titulo = "Código do motivo do cancelamento (1 erro na emissão, 2 serviço não prestado)";
    f.SetTitulo(titulo);
    EXPECT_EQ(f.windowTitle().toStdString(), titulo);
    const int precisa = QFontMetrics(f.LabelValor->font()).horizontalAdvance(f.LabelValor->text());
    EXPECT_GT(f.width(), antes);
    EXPECT_GE(f.width(), precisa);
    f.show();
    EXPECT_GE(f.LabelValor->width(), precisa);
    // A short title leaves the designed width alone.
    TInputValorView g;
    g.SetTitulo("Valor");
    EXPECT_EQ(g.width(), 127);
}

// Through the tools object, with the program's dialog layer: the registered forms.
TEST_F(TelaDialogos, InformaTextoEInformaValorMostramOsFormularios) {
    foundation::DefineDialogos(std::make_shared<foundation::ui::TKovrDialogosQt>());
    int valor = 3;
    std::string mostrado;
    QuandoAbrir<QWidget>([&](QWidget* m) {
        auto* f = qobject_cast<TInputValorView*>(m);
        ASSERT_NE(f, nullptr);
        mostrado = f->EditValor->text().toStdString();
        f->EditValor->setText("7,6");
        Clica(f->btnOK);
    });
    EXPECT_TRUE(Kovr->InformaValor("Código do motivo", valor));
    EXPECT_EQ(mostrado, "3");  // no decimals
    EXPECT_EQ(valor, 8);       // a whole number

    std::string texto = "Ana@Example.com";
    QuandoAbrir<QWidget>([&](QWidget* m) {
        auto* f = qobject_cast<TInputTextoView*>(m);
        ASSERT_NE(f, nullptr);
        mostrado = f->EditDescr->text().toStdString();
        QTest::keyClicks(f->EditDescr, ".BR");
        Clica(f->btnOK);
    });
    EXPECT_TRUE(Kovr->InformaTexto("E-mail", texto, true, true, false));
    EXPECT_EQ(mostrado, "ana@example.com");
    EXPECT_EQ(texto, "ana@example.com.br");

    // Cancelled: the variable is left alone.
    valor = 5;
    QuandoAbrir<QWidget>([](QWidget* m) { QTest::keyClick(m->focusWidget() ? m->focusWidget() : m, Qt::Key_Escape); });
    EXPECT_FALSE(Kovr->InformaValor("Código do motivo", valor));
    EXPECT_EQ(valor, 5);
}

// The cases of the dialog layer's own forms, which gave way to these: upper case as typed,
// the required text, the value's key filter and its warning, and through the tools object
// the text after the one given, the whole-number value and the masked password.
TEST_F(TelaDialogos, TextoEmMaiusculasEObrigatorio) {
    TInputTextoView f;
    f.SetTitulo("Descrição do item");
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Descrição do item"));
    f.SetSenha(true);
    EXPECT_EQ(f.EditDescr->echoMode(), QLineEdit::Password);
    f.SetSenha(false);
    f.show();
    f.EditDescr->setFocus();
    QTest::keyClicks(f.EditDescr, "servico de ti");
    EXPECT_EQ(f.EditDescr->text(), QStringLiteral("SERVICO DE TI"));

    f.EditDescr->clear();
    QTest::keyClicks(f.EditDescr, "   ");
    f.btnOKClick();  // required: an empty text is refused and the form stays
    EXPECT_FALSE(f.Confirmado);
    EXPECT_TRUE(roteiro_->Viu("Texto obrigatório|Informe a descrição do item!"));

    f.SetMinusculas(true);
    f.SetTexto("  Manutenção\tPREVENTIVA ");
    EXPECT_EQ(f.GetTexto(), "manutenção\tpreventiva");
    f.btnOKClick();
    EXPECT_TRUE(f.Confirmado);
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST_F(TelaDialogos, ValorFiltraTeclasEAvisaZero) {
    TInputValorView f;
    f.Decimais = 2;
    f.SetValor(Currency::Parse("1234.5"));
    EXPECT_EQ(f.EditValor->text(), QStringLiteral("1.234,50"));
    f.show();
    f.EditValor->setFocus();
    f.EditValor->clear();
    QTest::keyClicks(f.EditValor, "12a.5x");
    EXPECT_EQ(f.EditValor->text(), QStringLiteral("12.5"));
    EXPECT_EQ(f.GetValor(), Currency::Parse("12.5"));

    f.EditValor->setText(QStringLiteral("0"));
    f.btnOKClick();
    EXPECT_FALSE(f.Confirmado);
    EXPECT_TRUE(roteiro_->Viu("Valor|Informe um valor maior que zero!"));
    f.EditValor->setText(QStringLiteral("3,25"));
    f.btnOKClick();
    EXPECT_TRUE(f.Confirmado);
}

TEST_F(TelaDialogos, PeloObjetoDeFerramentasTextoDadoValorInteiroESenhaMascarada) {
    foundation::DefineDialogos(std::make_shared<foundation::ui::TKovrDialogosQt>());
    QuandoAbrir<QWidget>([](QWidget* m) {
        auto* f = qobject_cast<TInputTextoView*>(m);
        ASSERT_NE(f, nullptr);
        QTest::keyClicks(f->EditDescr, "  nota de teste ");
        f->btnOKClick();
    });
    std::string texto = "x";
    EXPECT_TRUE(Kovr->InformaTexto("Observação", texto, true, false, false));
    // Typed after the text given; OK cleans it as leaving the field does (one space between
    // words), then trims it.
    EXPECT_EQ(texto, "X NOTA DE TESTE");

    QuandoAbrir<QWidget>([](QWidget* m) {
        auto* f = qobject_cast<TInputValorView*>(m);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->EditValor->text(), QStringLiteral("5"));  // the value shown with 0 decimals
        f->EditValor->setText(QStringLiteral("12,5"));
        f->btnOKClick();
    });
    int valor = 5;
    EXPECT_TRUE(Kovr->InformaValor("Quantidade", valor));
    EXPECT_EQ(valor, 12);  // halves to even

    QString mostrado;
    QuandoAbrir<QWidget>([&mostrado](QWidget* m) {
        auto* f = qobject_cast<TInputTextoView*>(m);
        ASSERT_NE(f, nullptr);
        f->EditDescr->setFocus();
        QTest::keyClicks(f->EditDescr, "s3nh4");
        mostrado = f->EditDescr->displayText();  // with the program's style applied
        f->btnOKClick();
    });
    std::string senha;
    EXPECT_TRUE(Kovr->InformaTexto("Senha do certificado", senha, true, true, true));
    EXPECT_EQ(mostrado, QStringLiteral("#####"));
    EXPECT_EQ(senha, "s3nh4");
}

TEST_F(TelaDialogos, SaidaDoCampoDeTextoNormalizaSemMaiusculas) {
    TInputTextoView f;
    f.SetMinusculas(true);
    auto* outro = new QLineEdit(&f);
    f.layout()->addWidget(outro);
    f.show();
    QApplication::setActiveWindow(&f);
    f.EditDescr->setFocus();
    f.EditDescr->setText(QStringLiteral("reparo\u2026  \u201cgeral\u201d\u00a0& teste"));
    QTest::keyClick(f.EditDescr, Qt::Key_Tab);
    EXPECT_EQ(f.EditDescr->text(), QStringLiteral("reparo... \"geral\" E teste"));
}

// --- Search dialogs ------------------------------------------------------------------------------

class TelaBuscas : public Telas {
  protected:
    int alfa = 0, beta = 0;
    void SetUp() override {
        Telas::SetUp();
        if (HasFatalFailure()) return;
        alfa = NovoCliente("ALFA SERVICOS LTDA", "39847728000199", "ALFA");
        beta = NovoCliente("BETA COMERCIO LTDA", "11222333000181", "BETA");
    }
};

TEST_F(TelaBuscas, ClientesPausaDe300msESelecaoPeloTeclado) {
    TBuscaClienteView f;
    SemIntervalo(&f);
    EXPECT_EQ(f.windowTitle(), "Selecione o cliente");
    EXPECT_EQ(f.width(), 980);
    EXPECT_EQ(f.EditBusca->maxLength(), 20);
    EXPECT_EQ(f.TimerBusca->interval(), 300);
    EXPECT_FALSE(f.TimerBusca->isActive());
    f.show();
    // Opening lists every active client, the built-in one included, and focuses the field.
    EXPECT_EQ(f.Buscas, 1);
    EXPECT_EQ(f.BufDados->rowCount(), 3);
    EXPECT_TRUE(f.btnSelecionar->isEnabled());
    ASSERT_TRUE(Espera([&] { return f.EditBusca->hasFocus(); }));

    // Typing quickly: one search, after the pause.
    QTest::keyClicks(f.EditBusca, "beta");
    EXPECT_EQ(f.Buscas, 1);
    EXPECT_TRUE(f.TimerBusca->isActive());
    ASSERT_TRUE(Espera([&] { return f.Buscas == 2; }));
    EXPECT_FALSE(f.TimerBusca->isActive());
    QTest::qWait(400);
    EXPECT_EQ(f.Buscas, 2);
    ASSERT_EQ(f.BufDados->rowCount(), 1);
    EXPECT_EQ(f.BufDados->Valor(0, "ID").AsInteger(), beta);
    EXPECT_EQ(f.BufDados->Texto(0, 3).toStdString(), "11222333000181");

    // One letter empties the list; Enter then closes nothing.
    f.EditBusca->setText("a");
    ASSERT_TRUE(Espera([&] { return f.Buscas == 3; }));
    EXPECT_FALSE(f.BufDados->Aberto());
    EXPECT_EQ(f.BufDados->rowCount(), 0);
    EXPECT_FALSE(f.btnSelecionar->isEnabled());
    QTest::keyClick(f.EditBusca, Qt::Key_Return);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.ID, 0);

    // The arrows move the row while the search field has the focus.
    f.EditBusca->clear();
    ASSERT_TRUE(Espera([&] { return f.Buscas == 4; }));
    f.Busca();
    ASSERT_EQ(f.BufDados->rowCount(), 3);
    EXPECT_EQ(LinhaAtual(f.DBGridDados), 0);
    QTest::keyClick(f.EditBusca, Qt::Key_Down);
    QTest::keyClick(f.EditBusca, Qt::Key_Down);
    EXPECT_EQ(LinhaAtual(f.DBGridDados), 2);
    QTest::keyClick(f.EditBusca, Qt::Key_Down);
    EXPECT_EQ(LinhaAtual(f.DBGridDados), 2);
    QTest::keyClick(f.EditBusca, Qt::Key_Up);
    EXPECT_EQ(LinhaAtual(f.DBGridDados), 1);
    const int escolhido = f.BufDados->Valor(1, "ID").AsInteger();
    QTest::keyClick(f.EditBusca, Qt::Key_Return);
    EXPECT_EQ(f.ID, escolhido);
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

TEST_F(TelaBuscas, EnterLogoDepoisDeDigitarBuscaEEscolheOPrimeiro) {
    QuandoAbrir<QWidget>([](QWidget* m) {
        auto* f = qobject_cast<TBuscaClienteView*>(m);
        ASSERT_NE(f, nullptr);
        QTest::keyClicks(f->EditBusca, "alfa");
        ASSERT_TRUE(f->TimerBusca->isActive());
        QTest::keyClick(f->EditBusca, Qt::Key_Return);
    });
    EXPECT_EQ(BuscaCliente(nullptr), alfa);

    // Esc: no choice.
    QuandoAbrir<QWidget>([](QWidget* m) { QTest::keyClick(m->focusWidget() ? m->focusWidget() : m, Qt::Key_Escape); });
    EXPECT_EQ(BuscaCliente(nullptr), 0);

    // A preset text is searched through the pause.
    QuandoAbrir<QWidget>([](QWidget* m) {
        auto* f = qobject_cast<TBuscaClienteView*>(m);
        ASSERT_TRUE(Espera([&] { return f->Buscas == 1 && f->BufDados->rowCount() == 1; }));
        QTest::keyClick(f->EditBusca, Qt::Key_Return);
    });
    EXPECT_EQ(BuscaCliente(nullptr, "CONSUMIDOR"), 1);
}

TEST_F(TelaBuscas, ServicosPorCodigoOuPorDescricao) {
    TBuscaServicoView f;
    EXPECT_EQ(f.windowTitle(), "Selecione o serviço...");
    EXPECT_EQ(f.width(), 970);
    EXPECT_EQ(f.EditBusca->maxLength(), 60);
    f.show();
    const int total = f.BufDados->rowCount();
    EXPECT_GT(total, 100);  // the whole official list

    f.EditBusca->setText("0713");
    ASSERT_TRUE(Espera([&] { return f.Buscas == 2; }));
    ASSERT_GT(f.BufDados->rowCount(), 0);
    bool temCodigo = false;
    for (int i = 0; i < f.BufDados->rowCount(); ++i) {
        const std::string cod = f.BufDados->Valor(i, "COD").AsString();
        const std::string descr = f.BufDados->Valor(i, "DESCR").AsString();
        EXPECT_TRUE(cod.rfind("0713", 0) == 0 || descr.find("0713") != std::string::npos) << cod;
        temCodigo = temCodigo || cod == "071301";
    }
    EXPECT_TRUE(temCodigo);

    f.EditBusca->setText("limpeza");
    ASSERT_TRUE(Espera([&] { return f.Buscas == 3; }));
    ASSERT_GT(f.BufDados->rowCount(), 0);
    for (int i = 0; i < f.BufDados->rowCount(); ++i)
        EXPECT_NE(QString::fromStdString(f.BufDados->Valor(i, "DESCR").AsString()).toUpper().indexOf("LIMPEZA"), -1);
    const std::string primeiro = f.BufDados->Valor(0, "COD").AsString();
    Clica(f.btnSelecionar);
    EXPECT_EQ(f.Codigo, primeiro);

    // Nothing found: an empty grid and no choice.
    TBuscaServicoView g;
    g.show();
    g.EditBusca->setText("zzzzqqq");
    ASSERT_TRUE(Espera([&] { return g.Buscas == 2; }));
    EXPECT_EQ(g.BufDados->rowCount(), 0);
    EXPECT_FALSE(g.btnSelecionar->isEnabled());
    QTest::keyClick(g.EditBusca, Qt::Key_Return);
    EXPECT_TRUE(g.Codigo.empty());
}

}  // namespace

namespace {

// The key filter and the focus reactions every screen puts on its fields.
TEST(TelaCampos, FiltroDeTeclasVeCadaCaractereImprimivelInteiro) {
    QWidget tela;
    auto* e = new QLineEdit(&tela);
    std::vector<char32_t> vistos;
    FiltraTeclas(e, [&](char32_t t) -> char32_t {
        vistos.push_back(t);
        if (t == U'.') return U',';
        return (t >= U'0' && t <= U'9') || t == U',' ? t : 0;
    });
    QTest::keyClicks(e, "1a2.3");
    EXPECT_EQ(e->text(), "12,3");
    // A character beyond the basic plane reaches the filter whole (and is dropped by it).
    const char32_t rosto = U'\U0001F600';
    QKeyEvent emoji(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&rosto, 1));
    QApplication::sendEvent(e, &emoji);
    EXPECT_EQ(vistos.back(), rosto);
    EXPECT_EQ(e->text(), "12,3");
    // Control characters and keys with Ctrl pass untouched: erasing, selecting all.
    const auto antes = vistos.size();
    QTest::keyClick(e, Qt::Key_Backspace);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7f)));
    QApplication::sendEvent(e, &del);
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(vistos.size(), antes);
    EXPECT_EQ(e->text(), "12,");
    EXPECT_EQ(e->selectedText(), "12,");
}

TEST(TelaCampos, SaidaDoUsuarioOuQualquerPerdaDoFocoEDesligaGanchos) {
    QWidget tela;
    auto* usuario = new QLineEdit(&tela);
    auto* qualquer = new QLineEdit(&tela);
    int saidasUsuario = 0, saidasQualquer = 0, entradas = 0;
    AoSair(usuario, [&] { ++saidasUsuario; });
    AoSair(
        qualquer, [&] { ++saidasQualquer; }, TSaida::Qualquer);
    AoEntrar(usuario, [&] { ++entradas; });
    const struct {
        Qt::FocusReason motivo;
        bool doUsuario;
    } casos[] = {
        {Qt::TabFocusReason, true},      {Qt::BacktabFocusReason, true},       {Qt::MouseFocusReason, true},
        {Qt::ShortcutFocusReason, true}, {Qt::ActiveWindowFocusReason, false}, {Qt::PopupFocusReason, false},
        {Qt::OtherFocusReason, false},
    };
    int esperadoUsuario = 0, esperadoQualquer = 0;
    for (const auto& c : casos) {
        for (auto* e : {usuario, qualquer}) {
            QFocusEvent sai(QEvent::FocusOut, c.motivo);
            QApplication::sendEvent(e, &sai);
        }
        esperadoUsuario += c.doUsuario;
        ++esperadoQualquer;
        EXPECT_EQ(saidasUsuario, esperadoUsuario) << c.motivo;
        EXPECT_EQ(saidasQualquer, esperadoQualquer) << c.motivo;
    }
    QFocusEvent entra(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(usuario, &entra);
    EXPECT_EQ(entradas, 1);
    // Once the screen's reactions are taken off, no loss of the focus reaches them.
    DesligaGanchos(&tela);
    for (auto* e : {usuario, qualquer}) {
        QFocusEvent sai(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(e, &sai);
    }
    QApplication::sendEvent(usuario, &entra);
    EXPECT_EQ(saidasUsuario, esperadoUsuario);
    EXPECT_EQ(saidasQualquer, esperadoQualquer);
    EXPECT_EQ(entradas, 1);
}

}  // namespace
