#pragma once
// The notes of the current operation: each entry wraps one TNFSe with the DPS XML
// generated for it, the NFS-e XML read back, the file it was saved to and whether it
// was confirmed.
#include <memory>
#include <string>

#include "nfse_model/FscNFSeXClass.h"
#include "platform/FscUtil.h"

namespace nfse_component {

class TFscNFSeX;

class TNotaFiscal {
  public:
    // Raises EFscNFSeException "AOwner deve ser do tipo TFscNFSeX" without a component.
    explicit TNotaFiscal(TFscNFSeX* componente);

    nfse_model::TNFSe NFSe;
    std::string Alertas;
    std::string NomeArq;
    std::string NomeArqRps;
    bool Confirmada = false;
    std::string XmlRps;
    std::string XmlNfse;
    std::string XmlEspelho;

    // Writes the note through the provider into XmlRps (and Alertas); returns XmlRps.
    std::string GerarXML();
    // Reads the text into NFSe through the provider and keeps it by the kind found;
    // returns the reader's result.
    bool LerXML(const std::string& xml);
    void SetXmlNfse(const std::string& xml);
    // XmlNfse with the UTF-8 declaration in front (a declaration that does not name
    // UTF-8 is replaced; "" stays "").
    std::string GetXmlNfse() const;
    std::string NomeArquivoRps();
    std::string PathRps();
    std::string CalcularNomeArquivoCompleto(std::string nome, std::string pasta);
    void Imprimir();

  private:
    TFscNFSeX& componente_;
};

class TNotasFiscais : public platform::TFscObjectList<TNotaFiscal> {
  public:
    // Raises EFscNFSeException "AOwner deve ser do tipo TFscNFSeX" without a component.
    explicit TNotasFiscais(TFscNFSeX* componente);

    TNotaFiscal& New();
    // Appends a note read from the text (a leading byte-order mark is skipped); with
    // gerar, regenerates its DPS XML. Returns the reader's result: false when the text
    // could not be read, and then the note is not kept.
    bool CarregarDeTexto(std::string xml, bool gerar = false);
    void ImprimirPDF();

    TNotaFiscal* LocalizarPorNumeroRps(const std::string& numero);
    TNotaFiscal* LocalizarPorNumeroNfse(const std::string& numero);
    TNotaFiscal* LocalizarPorCnpjSerieRps(const std::string& cnpj, const std::string& serie, const std::string& numero);

  private:
    TFscNFSeX& componente_;
};

}  // namespace nfse_component
