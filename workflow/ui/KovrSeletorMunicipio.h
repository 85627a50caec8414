#pragma once
// The one UF -> municipality picker of the screens (the service screen, the party block of the
// configuration and client editor, the note editor): a UF combo whose choice reloads the
// municipality combo from the reference tables, and the selection of a stored place by UF
// and municipality code or name. Each screen keeps its own reactions after a choice.
#include <QObject>
#include <functional>
#include <string>

#include "workflow/ui/KovrTelasApoio.h"

class QComboBox;

namespace workflow::ui::telas {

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

    std::function<void()> AposUF;
    std::function<void()> AposMunicipio;

  private:
    QComboBox* uf_;
    QComboBox* municipio_;
    TRecarga recarga_;
};

}  // namespace workflow::ui::telas
