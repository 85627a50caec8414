// The abstract XML reader: the text to read, the document it is parsed into and the
// typed reading of element contents.
#pragma once

#include "nfse_model/FscXmlDocument.h"
#include "nfse_model/FscXmlUtil.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nfse_model {

class TFscXmlReader {
  public:
    TFscXmlReader() = default;
    virtual ~TFscXmlReader() = default;
    TFscXmlReader(const TFscXmlReader&) = delete;
    TFscXmlReader& operator=(const TFscXmlReader&) = delete;

    // Reads Arquivo into the model and returns success.
    virtual bool LerXml() = 0;
    // The typed content of a node (nullptr reads as the kind's empty value).
    virtual TFscValor ObterConteudo(const TFscXmlNode* no, TTipoCampoXml tipo);

    // Content of the child qualified "CNPJ"; when that is blank, of the child "CPF".
    std::string ObterCNPJCPF(const TFscXmlNode* no);

    // Typed reads of the first child of grupo with that local name (absent -> empty).
    static const TFscXmlNode* Filho(const TFscXmlNode* grupo, std::string_view nome);
    std::string LerTexto(const TFscXmlNode* grupo, std::string_view nome);
    std::int32_t LerInteiro(const TFscXmlNode* grupo, std::string_view nome);
    double LerDecimal(const TFscXmlNode* grupo, std::string_view nome, TTipoCampoXml tipo = TTipoCampoXml::tcDecimal2);
    platform::TDateTime LerData(const TFscXmlNode* grupo, std::string_view nome,
                                TTipoCampoXml tipo = TTipoCampoXml::tcData);

    std::string Arquivo;
    std::unique_ptr<TFscXmlDocument> Documento;
};

}  // namespace nfse_model
