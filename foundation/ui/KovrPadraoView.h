#pragma once
// The base of every screen: the contract between the main window and the screen it shows
// (the identifier/action/start protocol and what the window's keyboard shortcuts reach),
// and the input handlers the screens attach to their edits and combo boxes (key filters,
// formatting on exit, document checks with colour feedback, pasting a document once,
// incremental combo search, and the postal-code lookup that fills state and city combos).
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/KovrSituacao.h"
#include "foundation/KovrTypes.h"
#include "platform/Money.h"

class QAbstractItemView;
class QComboBox;
class QLineEdit;

namespace foundation {
class IKovrCombo;
}

namespace foundation::ui {

// A value typed or pasted into a money, rate or quantity field, read the one way of every
// such field (foundation::TextoParaValor): "1.234,56", "1234,56", "1234.56", "R$ 1.234,56".
// Empty when the text is empty or no such number.
std::optional<platform::Currency> LeValorDigitado(const QString& Texto);
// The text such a field shows for a value: that many decimals (0 to 4), thousands grouped
// ("1.234,56").
QString TextoDoValor(platform::Currency Valor, int Casas);
// Such a field on leaving: the value it reads shown as TextoDoValor, zero when empty; a text
// it cannot read stays as typed (saving it is refused with a message).
void FormataCampoValor(QLineEdit* Edit, int Casas);

// The platform's "default colour" value: PintaLinhaGrid leaves such a grid alone.
inline constexpr std::uint32_t clDefault = 0x20000000;
// Colours of a document edit after its check (0x00BBGGRR).
inline constexpr std::uint32_t CorDocumentoValido = 0xEFFBEF;
inline constexpr std::uint32_t CorDocumentoInvalido = 0xA9A9F5;

// Where the postal-code lookup finds its data (tests replace it; by default the database).
struct TFonteCEP {
    std::function<bool(int CEP, std::string& UF, std::string& Municipio, int& CodMunic)> Busca;
    std::function<void(IKovrCombo& Combo, const std::string& UF)> CarregaMunicipios;
};
void DefineFonteCEP(TFonteCEP fonte);  // empty members: the database

class TBotao;

// The screens of the main window (foundation/KovrTypes.h).
using foundation::NumeroDaPagina;
using foundation::TPagina;

// The buttons of a screen that the main window's function keys click. Which key clicks
// which button on which page is the window's table:
//   Novo          F1 on the client list and the services screen
//   Editar        F2 on the client list and the services screen; Enter on the client list
//   BuscaCliente  F2 on the note editor
//   Salvar        F3 on the client editor, the note editor and the services screen
//   Cancelar      F4 on the services screen
//   Excluir       F5 on the client list and the services screen
//   Fechar        Esc on the client editor, the XML send report, the note editor, the
//                 services screen and the change log (btnFechar or btnFecha)
enum class TBotaoAtalho { Novo, Editar, BuscaCliente, Salvar, Cancelar, Excluir, Fechar };

// The base of every screen, and its contract with the main window.
//
// The main window creates a screen with the window's screen panel as owner, then, in this
// order: the standard look and the visual Tab order (IKovr::AplicaEstilo, on the controls the
// constructor built), SetID(ID) when UsaID() answers true, SetAcao(Acao) on the two editors
// (TPagina::ClienteCadastro and TPagina::NFSeCadastro), Iniciar() once. The screen is
// deleted by the next switch or with the window.
//
// The window's shortcuts reach the screen only through the virtual operations below; a
// screen overrides those its page uses and leaves the others answering "nothing here":
//   BotaoAtalho       the button for a function key (nullptr: the key does nothing). A
//                     button that is disabled or hidden is not clicked; the click follows
//                     the button's own busy and interval rules.
//   CampoBusca        F7 on the client list focuses it.
//   GradeDados        Up / Down on the client list and the NFS-e list move its current row
//                     (the first row when none is current; none before the first or after
//                     the last), unless the grid itself has the focus.
//   ArvoreNavegacao,  Up / Down on the change log call SelecionarAnterior / SelecionarProximo
//   SelecionarAnterior, unless the tree ArvoreNavegacao answers has the focus; they answer
//   SelecionarProximo false (the base) when the screen has no such navigation, and the key
//                     then goes to the focused control.
// A focused combo box always keeps the arrow keys, on every page.
//
// What each screen gives the window (its designed control in brackets):
//   1 TClienteView              UsaID, GetID/SetID; Novo (btnNovo), Editar (btnEditar),
//                               Excluir (btnExcluir); CampoBusca (LabeledEditBusca);
//                               GradeDados (DBGridDados)
//   2 TClienteCadastroView      UsaID and all five protocol operations; Salvar (btnSalvar),
//                               Fechar (btnFechar)
//   3 TConfigView               nothing but Iniciar
//   4 TNFRelatorioEnvioXmlView  Fechar (btnFecha)
//   5 TNFSeView                 GradeDados (DBGridDados)
//   6 TNFSeCadastroView         UsaID and all five protocol operations; BuscaCliente
//                               (btnBuscaCliente), Salvar (btnSalvar), Fechar (btnFecha)
//   7 TServicoView              Novo, Editar, Salvar, Cancelar, Excluir, Fechar (btnNovo,
//                               btnEditar, btnSalvar, btnCancelar, btnExcluir, btnFecha)
//   8 TChangeLogView            Fechar (btnFechar); ArvoreNavegacao (TreeAlteracoes);
//                               SelecionarAnterior / SelecionarProximo (answering true)
// A screen registers its creator with RegistraCriaView (foundation/ui/view_principal.h).
class TPadraoView : public QWidget {
    Q_OBJECT
  public:
    explicit TPadraoView(QWidget* owner = nullptr);

    // The screen protocol; a screen overrides what it uses (the base raises).
    virtual int GetID();
    virtual void SetID(int ID);
    virtual TAcao GetAcao();
    virtual void SetAcao(TAcao Acao);
    virtual void Iniciar();
    // Whether this screen takes an identifier (the main window calls SetID only then).
    virtual bool UsaID() const { return false; }

    // What the main window's shortcuts reach (see above); the base has none of them.
    virtual TBotao* BotaoAtalho(TBotaoAtalho Botao);
    virtual QWidget* CampoBusca();
    virtual QAbstractItemView* GradeDados();
    virtual QWidget* ArvoreNavegacao();
    virtual bool SelecionarAnterior();
    virtual bool SelecionarProximo();

    std::string BuscaCombo;

    // Key filters: the key to use, 0 to drop it.
    char32_t PadraoValorKeyPress(char32_t Tecla);
    char32_t PadraoNumeroKeyPress(char32_t Tecla);
    char32_t PadraoDocKeyPress(char32_t Tecla);
    // Exit handlers.
    void PadraoFoneExit(QLineEdit* Edit);
    void PadraoCEP_Exit(QLineEdit* Edit);
    void PadraoCNPJ_CPF_Exit(QLineEdit* Edit);
    void PadraoTextoExit(QWidget* Controle);
    void PadraoTextoLivreExit(QWidget* Controle);
    void PadraoNumeroExit(QLineEdit* Edit);
    void PadraoNumeroVazioExit(QLineEdit* Edit);
    void PadraoValorExit(QLineEdit* Edit);
    void PadraoValor4Exit(QLineEdit* Edit);
    // Combo boxes: the key to use (0: dropped), and the start of a new search.
    char32_t PadraoComboBoxKeyPress(QComboBox* Combo, char32_t Tecla);
    void PadraoComboBoxEnter(QComboBox* Combo);
    // Entering a document edit: an empty edit takes a valid document from the clipboard;
    // the clipboard is emptied in every case.
    void PadraoColaCNPJ_CPF(QWidget* Controle);
    // Looks up a postal code of 8 digits and fills the combos named after the edit.
    void BuscaCEP(QLineEdit* Edit, const std::string& CEP);

    // Grid cell colours: false (nothing changed) when Cor is clDefault.
    static bool PintaLinhaGrid(bool Selecionada, std::uint32_t Cor, std::uint32_t CorDestaque, std::uint32_t& Fundo,
                               std::uint32_t& Fonte);

    // Colour set on an edit by the document check (0 when none).
    static std::uint32_t CorDoControle(QWidget* Controle);

    // Fired with the city combo after the lookup filled it (the screen's "exit" reaction).
    std::function<void(QComboBox*)> OnMunicipioSaida;

    // Unsaved changes. A screen that edits data marks what it shows as saved once it loaded
    // it and after each save (only the controls inside Parte when given: a tab saved on its
    // own); from the first mark on, TemAlteracoes answers whether any input control (edit,
    // memo, combo box, check box, date) shows another value than at its last mark. The main
    // window asks before leaving a screen that has them.
    void MarcaSalvo(QWidget* Parte = nullptr);
    virtual bool TemAlteracoes();
    // Leaves the screen without asking (after a save that leaves it, or when what it held
    // is to be let go).
    void DescartaAlteracoes() { vigia_ = false; }

  private:
    bool vigia_ = false;
    std::map<const QWidget*, QString> salvos_;
    void Normaliza(QWidget* Controle, bool Maiusculas);
    [[noreturn]] void NaoImplementado(const char* Metodo);
};

// A screen of the numbered set that has no content yet: an empty frame.
class TViewVazia : public TPadraoView {
    Q_OBJECT
  public:
    TViewVazia(QWidget* owner, TPagina Pagina);
    void Iniciar() override;
    TPagina Pagina() const { return pagina_; }

  private:
    TPagina pagina_;
};

}  // namespace foundation::ui
