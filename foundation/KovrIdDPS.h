#pragma once
// The DPS identifier: the 45 characters that name one DPS of the company in the
// national layout. The note model stores it when a number is reserved, and the
// NFS-e tool object builds the same text when it writes the DPS.
#include <cstdint>
#include <string>

namespace foundation {

// "DPS" + municipality code (7 digits) + "2" for a 14-character company document,
// "1" otherwise + the document left-padded with zeros to 14 + series (5 digits)
// + number (15 digits). The document is the CNPJ reduced to its letters and
// digits (upper case), or the CPF reduced the same way when the CNPJ is empty.
std::string MontaIdDPS(std::int32_t codMunicipio, const std::string& cnpj, const std::string& cpf, std::int32_t serie,
                       std::int64_t numero);

}  // namespace foundation
