// A provider for the writer and reader bases: fixed settings held in plain members.
#pragma once

#include "nfse_model/FscNFSeXProviderIntf.h"
#include "platform/Text.h"

#include <set>
#include <string>

namespace nfse_model::teste {

// The getters return public members, so a test sets up a case by assigning them and reads back
// what the code under test stored through the Definir methods.
class ProvedorFalso : public IFscNFSeXProviderXml {
  public:
    bool TemParametro(std::string_view nome) const override {
        // Case is ignored, but only the name asked for is trimmed; entries in parametros must
        // carry no blanks around them.
        for (const auto& p : parametros)
            if (platform::EqualsIgnoreCase(p, platform::Trim(nome))) return true;
        return false;
    }
    std::string QuebradeLinha() const override { return quebra; }
    bool TabServicosExt() const override { return tabServicosExt; }
    std::string IniTabServicos() const override { return arquivoTabServicos; }
    std::string xMunicipio() const override { return municipio; }
    int Ambiente() const override { return ambiente; }
    void DefinirDetalharServico(bool v) override { detalharServico = v; }
    bool DetalharServico() const override { return detalharServico; }
    void DefinirImprimirLocalPrestServ(bool v) override { imprimirLocal = v; }
    bool ImprimirLocalPrestServ() const override { return imprimirLocal; }
    std::string LinkURL(TFscTipoAmbiente a) const override {
        // Any value other than taProducao gets the linkHomologacao template.
        return a == TFscTipoAmbiente::taProducao ? linkProducao : linkHomologacao;
    }

    std::set<std::string> parametros;
    // Two characters, a backslash and an n, so tests see the marker in the text rather than a line
    // break.
    std::string quebra = "\\n";
    bool tabServicosExt = false;
    std::string arquivoTabServicos;
    std::string municipio = "Rio de Janeiro";
    int ambiente = 1;
    bool detalharServico = false;
    bool imprimirLocal = false;
    // PreencherLink puts the note's access key in place of %ChaveAcesso%.
    std::string linkProducao = "https://www.nfse.gov.br/ConsultaPublica/?tpc=1&chave=%ChaveAcesso%";
    std::string linkHomologacao = "https://hom.nfse.fazenda.gov.br/ConsultaPublica/?tpc=1&chave=%ChaveAcesso%";
};

}  // namespace nfse_model::teste
