#pragma once
// The block of fields of a party (the issuing company on the configuration screen, a
// client on the client editor): documents checked and coloured as they are left, a CPF
// typed in the CNPJ field (or the reverse) moved to its own field, the state registration
// checked against the UF and driving the IE indicator, and the three lookups (company by
// CNPJ, address by CEP, CEP by street) filling the address. The two screens derive from
// TParteView and change only the steps that differ (the virtual operations below).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "foundation/KovrTypes.h"
#include "foundation/ui/KovrPadraoView.h"
#include "foundation/ui/libBotao.h"

class QGridLayout;

namespace workflow::ui::telas {
class TSeletorMunicipio;
}

namespace workflow::ui {

// What the block shows of a party, as stored (documents, CEP and phone unformatted).
struct TDadosParte {
    std::string CNPJ, CPF, IE, Razao, Fantasia, Logradouro, Numero, Bairro, Complemento;
    int CEP = 0;
    std::string UF, Municipio;
    int CodMunic = 0;  // the selected municipality's (0 when none)
    std::string Telefone, Email;
};

class TParteView : public foundation::ui::TPadraoView {
    Q_OBJECT
  public:
    explicit TParteView(QWidget* owner);
    ~TParteView() override;

    // The block's controls (same names on both screens).
    QLineEdit* EditCNPJ;
    foundation::ui::TBotao* btnBuscaCNPJ;
    QLineEdit* EditCPF;
    QLineEdit* EditIE;
    QComboBox* ComboBoxIndIEDest;
    QLineEdit* EditRazao;
    QLineEdit* EditFantasia;
    QLineEdit* EditLogradouro;
    foundation::ui::TBotao* btnBuscaCEPLogr;
    QLineEdit* EditNumero;
    QLineEdit* EditBairro;
    QLineEdit* EditComplemento;
    QLineEdit* EditCEP;
    foundation::ui::TBotao* btnBuscaCep;
    QComboBox* ComboBoxUF;
    QComboBox* ComboBoxMunicipio;
    telas::TSeletorMunicipio* Municipios;
    QLabel* LabelCodMunicValor;
    QLineEdit* EditTel01;
    QLineEdit* EditEmail;

    // The block's handlers.
    void EditCNPJChange();
    void EditCNPJExit();
    void EditCPFExit();
    void EditIEExit();  // the IE rule
    virtual void EditRazaoExit();
    virtual void EditFantasiaExit();
    void EditNumeroExit();
    void EditLogradouroChange();
    void EditCEPChange();
    void ComboBoxUFExit();
    void ComboBoxMunicipioExit();
    void btnBuscaCNPJClick();
    void btnBuscaCepClick();
    void btnBuscaCEPLogrClick();

    // Selects the UF and the municipality by name (reloading the municipalities and
    // running the IE rule in between) and shows the municipality's code.
    void DefineUFMunicipio(const std::string& UF, const std::string& Municipio);
    // The combos' fill-ups: the UF list ("PR" selected) and the three IE indicators.
    void CarregaUFs();
    void CarregaIndicadores();
    // The CNPJ field holds a valid CNPJ or CPF (empty refused).
    bool CNPJValido();
    // Fills the block (documents, CEP and phone formatted; the UF and the municipality
    // selected as DefineUFMunicipio does; the IE indicator is the screen's own), and reads
    // it back as typed (the CEP as a number, the municipality with its code).
    void MostraParte(const TDadosParte& Dados);
    TDadosParte LeParte() const;
    // The values of the block that the Sefin Nacional's schemas refuse (phone, e-mail, address):
    // the first one is told in Portuguese ("do cliente", "da empresa" name the party) and its
    // field takes the focus; false when there is none.
    bool RecusaValoresDaSefin(const TDadosParte& Dados, const std::string& Parte, const std::string& Titulo);

  protected:
    // The block laid out in a grid of its own; Extras adds a row of the screen's own.
    QGridLayout* MontaBloco(QWidget* Painel);
    // Steps that differ between the two screens.
    virtual void AposCNPJ() {}
    virtual void AposCPF() {}
    // Sets the indicator the IE rule found (code 1, 2 or 9).
    virtual void DefineIndicador(int Codigo);
    // After the IE rule with a filled IE other than "ISENTO".
    virtual void AposIEPreenchida() {}
    virtual void AposConsultaCNPJ(const foundation::TDadosEmpresa&) {}
    // Whether the document fields take a valid document from the clipboard when entered empty.
    virtual bool ColaDocumento() const { return false; }

  private:
    // The block's controls, made in the order of the fields; what each accepts as typed;
    // what leaving, entering and changing them does; the UF and municipality pair and the
    // three lookups.
    void CriaCampos();
    void FiltraDigitacao();
    void LigaReacoes();
    void LigaMunicipioEBuscas();
};

}  // namespace workflow::ui
