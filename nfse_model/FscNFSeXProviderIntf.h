// What the NFS-e writer and reader bases see of the provider that owns them (the whole
// provider interface is nfse_component::IFscNFSeXProvider, which extends this one). The
// provider framework of the NFS-e component implements it; a writer or a reader keeps
// one counted reference for its own lifetime.
#pragma once

#include "nfse_model/FscDFe_Conversao.h"

#include <memory>
#include <string>
#include <string_view>

namespace nfse_model {

class IFscNFSeXProviderXml {
  public:
    virtual ~IFscNFSeXProviderXml() = default;

    // --- general configuration of the provider ---
    // True when the trimmed name is one of the provider's parameters (case ignored).
    virtual bool TemParametro(std::string_view nome) const = 0;
    // The line-break marker of the writers (";" by default, backslash and n nationally).
    virtual std::string QuebradeLinha() const = 0;
    // Service descriptions come from the text file "TabServicos.txt".
    virtual bool TabServicosExt() const = 0;
    // File name of the services table ("" when none is configured).
    virtual std::string IniTabServicos() const = 0;
    // Name of the configured municipality.
    virtual std::string xMunicipio() const = 0;
    // 0 production, 1 homologation.
    virtual int Ambiente() const = 0;
    // Records that the note's Discriminacao carried the service items.
    virtual void DefinirDetalharServico(bool valor) = 0;
    virtual bool DetalharServico() const = 0;
    // Whether the DANFSe prints the place of service.
    virtual void DefinirImprimirLocalPrestServ(bool valor) = 0;
    virtual bool ImprimirLocalPrestServ() const = 0;

    // --- web-service configuration ---
    // The public-link template (LinkURL) of the given environment.
    virtual std::string LinkURL(TFscTipoAmbiente ambiente) const = 0;
};

using IFscNFSeXProviderXmlPtr = std::shared_ptr<IFscNFSeXProviderXml>;

}  // namespace nfse_model
