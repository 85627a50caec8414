// The base screen frame's input handlers: document colours, paste once, combo search and
// the postal-code lookup through a replaced data source.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/KovrEstilo.h"
#include "foundation/ui/KovrPadraoView.h"
#include "platform/Validador.h"

using namespace foundation;
using namespace foundation::ui;

namespace {

// The lookup service's document check as the workflow gives it (the national check digits).
class FscToolsDeTeste : public IFscTools {
  public:
    void ConsultaCNPJ(const std::string&, TDadosEmpresa&) override {}
    void ConsultaCEP(const std::string&, TDadosEmpresa&) override {}
    void ConsultaCEP(const std::string&, const std::string&, const std::string&, const std::string&,
                     TDadosEmpresa&) override {}
    // Strips the mask through the global Kovr before the digits are checked, so Kovr must exist by
    // the time a handler gets here. The vazio flag is passed on as received.
    bool ValidaDocumento(const std::string& d, bool vazio) override {
        return platform::ValidarDocumento(Kovr->LimpaDocumento(d), vazio);
    }
    bool ValidaIE(const std::string&, const std::string&) override { return true; }
    TDadosEmpresa NovoDadosEmpresa() override { return {}; }
    bool LerCertificado(int, const std::string&, const std::string&, const std::string&, TDadosCert&) override {
        return false;
    }
    void ListaCertificadosWindows(IKovrCombo&) override {}
    bool EnviaEmail(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&,
                    const std::vector<std::string>&, std::string&) override {
        return false;
    }
    bool TestaEmail(std::string&) override { return false; }
};

// Installs the globals that the handlers work with: the dialogs, Kovr and FscTools. Each test gets
// new instances, so no state passes from one to the next.
class Padrao : public ::testing::Test {
  protected:
    void SetUp() override {
        // Widgets need the application object that main creates. A fatal failure here also keeps
        // the test body from running.
        ASSERT_NE(QApplication::instance(), nullptr);
        DefineDialogos(std::make_shared<TKovrDialogosQt>());
        Kovr = std::make_shared<TKovr>(pasta.path().toStdString());
        FscTools = std::make_shared<FscToolsDeTeste>();
    }
    void TearDown() override {
        // Goes first because the postal-code test installs a lambda that captures a local counter
        // by reference, and that counter is already gone when this runs. The rest is released in
        // the reverse order of SetUp.
        DefineFonteCEP({});
        FscTools.reset();
        Kovr.reset();
        DefineDialogos(nullptr);
    }
    // As a member it is created before SetUp and removed after TearDown, so the folder outlives
    // the Kovr that was given its path.
    QTemporaryDir pasta;
};

}  // namespace

// A screen frame has the program's background, as forms do, under its own controls.
TEST_F(Padrao, TelaTemOFundoDoPrograma) {
    QWidget dono;
    // The parent owns it: dono, on the stack, deletes the frame, which in turn deletes the edit.
    auto* tela = new TPadraoView(&dono);
    tela->resize(200, 120);
    auto* campo = new QLineEdit(tela);
    campo->setGeometry(10, 10, 100, 24);
    // grab paints the frame and its children without showing a window. The edit covers x 10 to 109
    // and y 10 to 33, so (150, 100) falls on bare frame and (50, 20) inside the edit.
    const QImage img = tela->grab().toImage();
    EXPECT_EQ(img.pixelColor(150, 100), QColor(QLatin1String(CorFundo)));
    EXPECT_NE(img.pixelColor(50, 20), QColor(QLatin1String(CorFundo)));  // the edit keeps its own
}

// An invalid document is still masked and only its colour differs: 11222333000182 misses the valid
// number by its last check digit. Empty text stays empty but gets the invalid colour.
TEST_F(Padrao, CorDoDocumentoAoSair) {
    struct Caso {
        const char* texto;
        const char* mostrado;
        std::uint32_t cor;
    } casos[] = {
        {"", "", CorDocumentoInvalido},
        {"11222333000181", "11.222.333/0001-81", CorDocumentoValido},
        {"11222333000182", "11.222.333/0001-82", CorDocumentoInvalido},
        {"52998224725", "529.982.247-25", CorDocumentoValido},
    };
    TViewVazia v(nullptr, static_cast<TPagina>(1));
    for (const auto& c : casos) {
        // A child of v that lives on the stack. It is destroyed at the end of each pass, before v,
        // and so leaves the parent's list; declared in the opposite order, v would delete a stack
        // object.
        QLineEdit e(&v);
        e.setText(c.texto);
        v.PadraoCNPJ_CPF_Exit(&e);
        EXPECT_EQ(e.text().toStdString(), c.mostrado);
        EXPECT_EQ(TPadraoView::CorDoControle(&e), c.cor) << c.texto;
    }
}

// The clipboard ends up empty in every row, even when its text is no document or the edit was
// already filled. An edit holding only spaces counts as empty and takes the paste.
TEST_F(Padrao, ColaDocumentoUmaVez) {
    struct Caso {
        const char* clipboard;
        const char* textoAntes;
        const char* textoDepois;
    } casos[] = {
        {"11.222.333/0001-81", "", "11.222.333/0001-81"},
        {"11222333000181", "  ", "11.222.333/0001-81"},
        {"qualquer coisa", "", ""},
        {"11222333000181", "52998224725", "52998224725"},  // a filled edit keeps its text
    };
    TViewVazia v(nullptr, static_cast<TPagina>(2));
    for (const auto& c : casos) {
        QLineEdit e(&v);
        e.setText(c.textoAntes);
        // Set again for each row, since the handler empties it.
        QApplication::clipboard()->setText(c.clipboard);
        v.PadraoColaCNPJ_CPF(&e);
        EXPECT_EQ(e.text().trimmed().toStdString(), std::string(c.textoDepois).empty() ? "" : c.textoDepois);
        EXPECT_TRUE(QApplication::clipboard()->text().isEmpty()) << c.clipboard;
    }
}

TEST_F(Padrao, BuscaIncrementalNoCombo) {
    TViewVazia v(nullptr, static_cast<TPagina>(3));
    QComboBox combo(&v);
    combo.addItems({"PARÁ", "PARAÍBA", "PARANÁ", "PERNAMBUCO", "RIO DE JANEIRO"});
    v.PadraoComboBoxEnter(&combo);
    // A return of 0 means the key was used up by the search; Enter, further down, comes back
    // unchanged for normal handling.
    EXPECT_EQ(v.PadraoComboBoxKeyPress(&combo, U'P'), 0u);
    EXPECT_EQ(combo.currentText(), "PARÁ");
    // The letters accumulate: P stops at PARÁ, the first match, then PE moves on to PERNAMBUCO.
    v.PadraoComboBoxKeyPress(&combo, U'E');
    EXPECT_EQ(combo.currentText(), "PERNAMBUCO");
    // Backspace drops the whole search, not just the last letter: PE becomes empty instead of P,
    // and the selection is cleared.
    EXPECT_EQ(v.PadraoComboBoxKeyPress(&combo, U'\b'), 0u);
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_TRUE(v.BuscaCombo.empty());
    EXPECT_EQ(v.PadraoComboBoxKeyPress(&combo, U'\r'), U'\r');
    // A lower-case letter finds an upper-case item, and the search starts afresh from this letter.
    v.PadraoComboBoxKeyPress(&combo, U'r');
    EXPECT_EQ(combo.currentText(), "RIO DE JANEIRO");
}

TEST_F(Padrao, CepPreencheEstadoECidade) {
    int buscas = 0;
    // Returning false means the code is unknown. For 99999999 the search is counted but the city
    // stays empty.
    DefineFonteCEP({[&](int cep, std::string& uf, std::string& mun, int& cod) {
                        ++buscas;
                        if (cep != 80010000) return false;
                        uf = "PR";
                        mun = "CURITIBA";
                        cod = 4106902;
                        return true;
                    },
                    [](IKovrCombo& c, const std::string& uf) {
                        // Emptied first so that cities from an earlier fill neither remain nor
                        // repeat.
                        c.Limpa();
                        if (uf == "PR") {
                            c.Adiciona("CASCAVEL", 4104808);
                            c.Adiciona("CURITIBA", 4106902);
                        }
                    }});
    // Seven digits gain a leading zero, 8001000 becoming 08001-000, without a search. A city
    // already chosen also prevents the search, while the code is still formatted.
    struct Caso {
        const char* digitado;
        const char* mostrado;
        bool cidadeJaEscolhida;
        int buscas;
        const char* cidade;
    } casos[] = {
        {"80.010-000", "80010-000", false, 1, "CURITIBA"},
        {"8001000", "08001-000", false, 0, ""},  // 7 digits: only reformatted
        {"80010000", "80010-000", true, 0, "JÁ ESCOLHIDA"},
        {"99999999", "99999-999", false, 1, ""},
        {"", "", false, 0, ""},
    };
    for (const auto& c : casos) {
        // The lambda adds to this one counter across rows, so each row starts from zero.
        buscas = 0;
        TViewVazia v(nullptr, static_cast<TPagina>(4));
        auto* edit = new QLineEdit(&v);
        edit->setObjectName("EditCEP");
        auto* uf = new QComboBox(&v);
        uf->setObjectName("ComboBoxUF");
        uf->addItems({"PR", "SP"});
        // Adding items to an empty combo selects the first one. Without this line PR would already
        // be current and the later check on the state would prove nothing.
        uf->setCurrentIndex(-1);
        auto* mun = new QComboBox(&v);
        mun->setObjectName("ComboBoxMunicipio");
        // setEditText works only on an editable combo, and this row needs a city that is not in
        // any list.
        mun->setEditable(c.cidadeJaEscolhida);
        if (c.cidadeJaEscolhida) mun->setEditText("JÁ ESCOLHIDA");
        // Stays null unless the view calls OnMunicipioSaida, so the later comparison proves both
        // the call and which combo it passed.
        QComboBox* saida = nullptr;
        v.OnMunicipioSaida = [&](QComboBox* cb) { saida = cb; };
        edit->setText(c.digitado);
        v.PadraoCEP_Exit(edit);
        EXPECT_EQ(edit->text().toStdString(), c.mostrado) << c.digitado;
        EXPECT_EQ(buscas, c.buscas) << c.digitado;
        EXPECT_EQ(mun->currentText().toStdString(), c.cidade) << c.digitado;
        if (std::string(c.cidade) == "CURITIBA") {
            EXPECT_EQ(uf->currentText(), "PR");
            EXPECT_EQ(saida, mun);
        }
    }
}

// With clDefault the function returns false and leaves both outputs untouched, hence the starting
// values 1 and 2. Otherwise a first argument of true gives background 0x123456 with white text,
// and false gives background 0xEEEEEE with 0x123456 as the text colour.
TEST(PadraoGrid, PintaLinha) {
    std::uint32_t fundo = 1, fonte = 2;
    EXPECT_FALSE(TPadraoView::PintaLinhaGrid(true, clDefault, 0x123456, fundo, fonte));
    EXPECT_EQ(fundo, 1u);
    EXPECT_TRUE(TPadraoView::PintaLinhaGrid(true, 0xEEEEEE, 0x123456, fundo, fonte));
    EXPECT_EQ(fundo, 0x123456u);
    EXPECT_EQ(fonte, 0xFFFFFFu);
    EXPECT_TRUE(TPadraoView::PintaLinhaGrid(false, 0xEEEEEE, 0x123456, fundo, fonte));
    EXPECT_EQ(fundo, 0xEEEEEEu);
    EXPECT_EQ(fonte, 0x123456u);
}

// Runs without the fixture, so these defaults must work with no globals installed. GetID and
// SetAcao throw unless a screen overrides them, while Iniciar can be called on any screen.
TEST(PadraoProtocolo, OperacoesNaoSobrescritasLevantam) {
    TViewVazia v(nullptr, static_cast<TPagina>(5));
    EXPECT_THROW(v.GetID(), std::exception);
    EXPECT_THROW(v.SetAcao(TAcao::Incluir), std::exception);
    EXPECT_NO_THROW(v.Iniciar());
    EXPECT_FALSE(v.UsaID());
    // A screen that offers nothing to the main window's shortcuts.
    for (auto b : {TBotaoAtalho::Novo, TBotaoAtalho::Editar, TBotaoAtalho::BuscaCliente, TBotaoAtalho::Salvar,
                   TBotaoAtalho::Cancelar, TBotaoAtalho::Excluir, TBotaoAtalho::Fechar})
        EXPECT_EQ(v.BotaoAtalho(b), nullptr);
    // Null and false are the normal answers of a screen without these parts, so callers have to
    // test the pointers before using them.
    EXPECT_EQ(v.CampoBusca(), nullptr);
    EXPECT_EQ(v.GradeDados(), nullptr);
    EXPECT_EQ(v.ArvoreNavegacao(), nullptr);
    EXPECT_FALSE(v.SelecionarAnterior());
    EXPECT_FALSE(v.SelecionarProximo());
}
