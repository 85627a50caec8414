#pragma once
// The base of every screen: the identifier/action/start protocol the main window drives,
// and the input handlers the screens attach to their edits and combo boxes (key filters,
// formatting on exit, document checks with colour feedback, pasting a document once,
// incremental combo search, and the postal-code lookup that fills state and city combos).
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLineEdit;

namespace foundation {
class IKovrCombo;
}

namespace foundation::ui {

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

class TPadraoView : public QWidget {
    Q_OBJECT
  public:
    explicit TPadraoView(QWidget* owner = nullptr);

    // The screen protocol; a screen overrides what it uses (the base raises).
    virtual int GetID();
    virtual void SetID(int ID);
    virtual int GetAcao();
    virtual void SetAcao(int Acao);
    virtual void Iniciar();
    // Whether this screen takes an identifier (the main window calls SetID only then).
    virtual bool UsaID() const { return false; }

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

  private:
    void Normaliza(QWidget* Controle, bool Maiusculas);
    [[noreturn]] void NaoImplementado(const char* Metodo);
};

// A screen of the numbered set that has no content yet: an empty frame.
class TViewVazia : public TPadraoView {
    Q_OBJECT
  public:
    TViewVazia(QWidget* owner, int Numero);
    void Iniciar() override;
    int Numero() const { return numero_; }

  private:
    int numero_;
};

}  // namespace foundation::ui
