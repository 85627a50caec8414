#pragma once
// The one UF -> municipality picker of the screens (the service screen, the party block of the
// configuration and client editor, the note editor): a UF combo whose choice reloads the
// municipality combo from the reference tables, and the selection of a stored place by UF
// and municipality code or name. Each screen keeps its own reactions after a choice.
//
// Both combos take a name typed on the keyboard (TDigitaNome): each key adds to what was
// typed, and the first item that starts with it (case and accents ignored; the item chosen
// stays while it still does) becomes the choice at once, its text shown with the part not
// typed selected. A key that would leave no item is refused: the choice stays and a note
// under the combo says so, with all that was typed (Backspace takes back the refused keys
// first). Enter then moves on, as from any field.
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "workflow/ui/KovrTelasApoio.h"

class QComboBox;
class QEvent;

namespace workflow::ui::telas {

// Text as the picker compares it: upper case, without accents.
QString DobraNome(const QString& Texto);

// The typed choice of a combo (see above). Lives as long as the combo; Nome names the items
// in the note ("município de RJ", "UF"); Feminino gives it "Nenhuma" instead of "Nenhum".
class TDigitaNome : public QObject {
  public:
    TDigitaNome(QComboBox* Combo, std::function<QString()> Nome, bool Feminino);
    // What was typed since the combo took the focus (or the choice changed otherwise).
    const QString& Digitado() const { return digitado_; }
    // The note of the last key refused (empty when none since the combo took the focus).
    const QString& Aviso() const { return aviso_; }

  protected:
    bool eventFilter(QObject* Alvo, QEvent* Evento) override;

  private:
    // The item for what was typed: the one chosen while it starts with it, else the first
    // that does; -1 when none.
    int Procura(const QString& Texto) const;
    bool Digita(const QString& Texto);
    void Apaga();
    void Mostra();
    void Avisa(const QString& Texto);
    QComboBox* combo_;
    QObject* objeto_;  // the combo as an object (still one while it is taken apart)
    std::function<QString()> nome_;
    bool feminino_;
    QString digitado_;
    QString recusado_;  // the keys typed after it that no item starts with
    QString aviso_;
    bool mudando_ = false;
};

class TSeletorMunicipio : public QObject {
  public:
    // What reloading the municipalities does with the one chosen before.
    enum class TRecarga {
        MantemMunicipio,  // it stays chosen when a municipality of that name is in the new list
        LimpaMunicipio,   // the new list starts with none chosen
    };
    // Watches the two combos (it lives as long as the UF combo): choosing a UF in its list or
    // leaving its combo (as Quando counts leaving) runs UFEscolhida; choosing a municipality in
    // its list or leaving its combo runs AposMunicipio.
    TSeletorMunicipio(QComboBox* UF, QComboBox* Municipio, TRecarga Recarga, TSaida Quando);

    // The UF list ("PR" chosen, as the reference tables give it); the municipalities untouched.
    void CarregaUFs();
    // The municipalities of the UF shown (an empty list when no UF is chosen).
    void RecarregaMunicipios();
    // What the user's choice of a UF does: the municipalities reloaded, then AposUF.
    void UFEscolhida();
    // Shows a stored place: the UF by its text, the municipalities reloaded, then the
    // municipality by its code when above 0, else (or when the code is not in the list) by
    // its name; none chosen when neither is given. AposUF and AposMunicipio are not run.
    void Define(const std::string& UF, int CodMunicipio, const std::string& Municipio = {});
    // No UF and no municipality chosen, the municipality list emptied.
    void Limpa();

    std::string UF() const;
    std::string Municipio() const;
    // The chosen municipality's code (0 when none).
    int CodigoMunicipio() const;

    QComboBox* ComboUF() const { return uf_; }
    QComboBox* ComboMunicipio() const { return municipio_; }

    TDigitaNome* DigitacaoUF() const { return digitaUF_; }
    TDigitaNome* DigitacaoMunicipio() const { return digitaMunicipio_; }

    std::function<void()> AposUF;
    std::function<void()> AposMunicipio;

  private:
    QComboBox* uf_;
    QComboBox* municipio_;
    TRecarga recarga_;
    TDigitaNome* digitaUF_ = nullptr;
    TDigitaNome* digitaMunicipio_ = nullptr;
};

}  // namespace workflow::ui::telas
