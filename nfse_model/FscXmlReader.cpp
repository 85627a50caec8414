/*
 * Turns the children of an XML group into typed values: a child is looked up by name, the virtual
 * ObterConteudo reads it into a variant, and a ValorPara conversion brings that to the return
 * type. A missing group or child travels the same path as a null node, so callers need no check of
 * their own.
 */
#include "nfse_model/FscXmlReader.h"

#include "platform/Text.h"

namespace nfse_model {

TFscValor TFscXmlReader::ObterConteudo(const TFscXmlNode* no, TTipoCampoXml tipo) { return ObterConteudoTag(no, tipo); }

std::string TFscXmlReader::ObterCNPJCPF(const TFscXmlNode* no) {
    if (!no) return {};
    std::string r =
        ValorParaTexto(ObterConteudo(no->Filhos().LocalizarPorNomeCompleto("CNPJ"), TTipoCampoXml::tcTexto));
    // A CNPJ element that is present but blank falls through to CPF just like a missing one.
    if (platform::Trim(r).empty())
        r = ValorParaTexto(ObterConteudo(no->Filhos().LocalizarPorNomeCompleto("CPF"), TTipoCampoXml::tcTexto));
    return r;
}

const TFscXmlNode* TFscXmlReader::Filho(const TFscXmlNode* grupo, std::string_view nome) {
    return grupo ? grupo->Filhos().LocalizarPorNome(nome) : nullptr;
}

std::string TFscXmlReader::LerTexto(const TFscXmlNode* grupo, std::string_view nome) {
    return ValorParaTexto(ObterConteudo(Filho(grupo, nome), TTipoCampoXml::tcTexto));
}

std::int32_t TFscXmlReader::LerInteiro(const TFscXmlNode* grupo, std::string_view nome) {
    return static_cast<std::int32_t>(ValorParaInteiro(ObterConteudo(Filho(grupo, nome), TTipoCampoXml::tcInteiro)));
}

double TFscXmlReader::LerDecimal(const TFscXmlNode* grupo, std::string_view nome, TTipoCampoXml tipo) {
    return ValorParaDouble(ObterConteudo(Filho(grupo, nome), tipo));
}

platform::TDateTime TFscXmlReader::LerData(const TFscXmlNode* grupo, std::string_view nome, TTipoCampoXml tipo) {
    return ValorParaDouble(ObterConteudo(Filho(grupo, nome), tipo));
}

}  // namespace nfse_model
