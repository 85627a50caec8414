#pragma once
// The DPS identifier: the 45 characters that name one DPS of an issuer in the national
// layout. The national writer puts it in the DPS it writes, and the note model stores the
// same text when it reserves the number, so that the note can later be looked up by it.
#include <string>
#include <string_view>

namespace nfse_model {

// The issuer's federal registration, the identifier's type digit: "1" CPF, "2" CNPJ.
enum class TInscricaoDPS { CPF, CNPJ };

// The registration of a document (its letters and digits): 1 to 11 of them are a CPF, which
// the DPS carries zero-padded to 11 in a CPF element; any other count a CNPJ element.
TInscricaoDPS InscricaoDPS(std::string_view documento);

// "DPS" + municipality (7) + registration type (1) + document (14) + series (5) + number
// (15). The municipality, series and number are trimmed, the document keeps only its
// letters and digits, upper-cased; each is left-padded with "0", a longer one keeping its
// first characters. The type is Tipo, or InscricaoDPS of the document when not given.
std::string IdDPS(std::string_view cMun, std::string_view documento, std::string_view serie, std::string_view numero);
std::string IdDPS(std::string_view cMun, TInscricaoDPS Tipo, std::string_view documento, std::string_view serie,
                  std::string_view numero);

}  // namespace nfse_model
