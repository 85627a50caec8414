// The DANFSe settings: the report settings plus the provider and taker print data, the
// link to the NFS-e component whose note list is printed, and the print operations,
// which this class only declares (the band-report component implements them).
#pragma once

#include <iosfwd>
#include <string>

#include "danfse/FscDFeReport.h"
#include "nfse_component/FscNFSeX.h"
#include "nfse_model/FscNFSeXClass.h"

namespace danfse {

struct TPrestadorConfig {
    std::string RazaoSocial, NomeFantasia, InscricaoMunicipal, InscricaoEstadual, CNPJ, Endereco, Complemento,
        Municipio, UF, Fone, EMail, Logo, Numero, CEP, Bairro, CodigoMunicipio;
};

struct TTomadorConfig {
    std::string InscricaoEstadual, InscricaoMunicipal, Fone, Endereco, Complemento, Email;
};

class TFscNFSeXDANFSeClass : public TFscDFeReport, public nfse_component::IFscNFSeXDANFSe {
  public:
    TFscNFSeXDANFSeClass();
    ~TFscNFSeXDANFSeClass() override;

    nfse_component::TFscNFSeX* FscNFSe() const { return fscNFSe_; }
    // Links the component (and sets its DANFSE to this report); nullptr unlinks.
    void SetFscNFSe(nfse_component::TFscNFSeX* componente) override;

    TPrestadorConfig Prestador;
    TTomadorConfig Tomador;
    std::string Prefeitura;
    std::string OutrasInformacaoesImp;
    std::string Atividade;
    bool Cancelada = false;
    bool ImprimeCanhoto = false;
    nfse_model::TTipoDANFSE TipoDANFSE = nfse_model::TTipoDANFSE::tpGeral;
    int TamanhoFonte = 6;
    bool FormatarNumeroDocumentoNFSe = true;
    nfse_model::TnfseProvedor Provedor = nfse_model::TnfseProvedor::proNenhum;
    nfse_model::TnfseSimNao Producao = nfse_model::TnfseSimNao::snSim;
    bool DataCompetenciaCompleta = false;
    std::string LogoNFSe;  // file (or image data) of the NFS-e logo of the national form

    void DefinirProvedor(nfse_model::TnfseProvedor p) override { Provedor = p; }
    void DefinirProducao(nfse_model::TnfseSimNao p) override { Producao = p; }

    // With a linked component holding notes: the folder composed by the component's file
    // settings from the first note (literal "NFSe", emission date, registration, CNPJ).
    std::string AplicarSeparadorPathPDF(const std::string& pasta) override;

    // Fills Prestador from note 0 of the linked component, each field falling back to the
    // configured issuer; std::out_of_range with an empty list.
    void PreencherDadosPrestador();
    // Tomador's fields take the note's non-empty values; the others stay.
    void PreencherDadosTomador(const nfse_model::TNFSe& nota);
    void PreencherDadosTomadorNota(int indice);

    // The print operations; here they raise EFscException with the operation's name.
    virtual void VisualizarDANFSe(nfse_model::TNFSe* nota);
    void ImprimirDANFSe(nfse_model::TNFSe* nota) override;
    void ImprimirDANFSePDF(nfse_model::TNFSe* nota) override;
    virtual void ImprimirDANFSePDF(std::ostream& destino, nfse_model::TNFSe* nota);

  protected:
    nfse_component::TFscNFSeX& ExigirComponente() const;

  private:
    nfse_component::TFscNFSeX* fscNFSe_ = nullptr;
};

}  // namespace danfse
