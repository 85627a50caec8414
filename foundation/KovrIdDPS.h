#pragma once
// The DPS identifier: the 45 characters that name one DPS of the company in the
// national layout. The note model stores it when a number is reserved, and the
// NFS-e tool object builds the same text when it writes the DPS.
#include <cstdint>
#include <string>

namespace foundation {

// The identifier that the national writer gives the DPS of this company
// (nfse_model::IdDPS): municipality code, the company document, series and number.
// The document is the CNPJ reduced to its letters and digits (upper case), or the CPF
// reduced the same way when the CNPJ is empty; its type is "1" (CPF) for 1 to 11
// characters, "2" (CNPJ) for more, and "1" when the company has no document at all.
std::string MontaIdDPS(std::int32_t codMunicipio, const std::string& cnpj, const std::string& cpf, std::int32_t serie,
                       std::int64_t numero);

}  // namespace foundation
