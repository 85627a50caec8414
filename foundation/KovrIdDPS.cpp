#include "foundation/KovrIdDPS.h"

#include "nfse_model/FscNFSeXIdDPS.h"
#include "platform/FscUtil.h"

namespace foundation {

std::string MontaIdDPS(std::int32_t codMunicipio, const std::string& cnpj, const std::string& cpf, std::int32_t serie,
                       std::int64_t numero) {
    std::string doc = platform::OnlyCPFCNPJAlphaNum(cnpj);
    if (doc.empty()) doc = platform::OnlyCPFCNPJAlphaNum(cpf);
    // A company without any document (refused before a number is reserved) is written with
    // the CPF type and fourteen zeros.
    const auto tipo = doc.empty() ? nfse_model::TInscricaoDPS::CPF : nfse_model::InscricaoDPS(doc);
    return nfse_model::IdDPS(std::to_string(codMunicipio), tipo, doc, std::to_string(serie), std::to_string(numero));
}

}  // namespace foundation
