#include "foundation/KovrIdDPS.h"

#include "platform/FscUtil.h"

namespace foundation {

std::string MontaIdDPS(std::int32_t codMunicipio, const std::string& cnpj, const std::string& cpf, std::int32_t serie,
                       std::int64_t numero) {
    std::string doc = platform::OnlyCPFCNPJAlphaNum(cnpj);
    if (doc.empty()) doc = platform::OnlyCPFCNPJAlphaNum(cpf);
    std::string id = "DPS";
    id += platform::Poem_Zeros(static_cast<std::int64_t>(codMunicipio), 7);
    id += doc.size() == 14 ? "2" : "1";
    id += platform::Poem_Zeros(doc, 14);
    id += platform::Poem_Zeros(static_cast<std::int64_t>(serie), 5);
    id += platform::Poem_Zeros(numero, 15);
    return id;
}

}  // namespace foundation
