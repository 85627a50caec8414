#pragma once
// The DPS identifier: the 45 characters that name one DPS of an issuer in the national
// layout. The national writer puts it in the DPS it writes, and the note model stores the
// same text when it reserves the number, so that the note can later be looked up by it.
#include <optional>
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

// --- the shapes of the national identifiers ---
// A CNPJ may be alphanumeric (registrations from July 2026 on): its first 12 characters are
// digits or upper-case letters, its two check digits are digits. Each character counts as its
// code minus 48 ('0' is 0, 'A' is 17), in the CNPJ's check digits and in the access key's.
// Whether an environment takes letters is what its official schema says (TSCNPJ); `letras`
// passes that on.

// True when the document has a letter.
bool TemLetras(std::string_view documento);

// 14 characters: 12 digits (or digits and upper-case letters, with `letras`) and 2 digits.
// The shape only; platform::ValidarCNPJ checks the check digits.
bool CNPJBemFormado(std::string_view cnpj, bool letras);

// Check digit of the 49 first characters of an access key: modulus 11, weights 2 to 9 from the
// right, each character its code minus 48; a remainder giving 10 or 11 is '0'.
char DigitoChaveNFSe(std::string_view corpo);

// An access key of 50 characters: municipality (7), environment (1), registration type (1),
// CNPJ/CPF (14), number (13), year and month (4), code (9), check digit (1). All digits but
// the CNPJ, which may carry letters with `letras` (type "2" only). The check digit is checked
// only with `conferirDigito`.
bool ChaveNFSeBemFormada(std::string_view chave, bool letras, bool conferirDigito = false);

// Whether the simple types file of an official schema set (tiposSimples_v*.xsd) takes a CNPJ
// with letters: its TSCNPJ pattern, run by libxml2's schema regular expressions, over an
// alphanumeric CNPJ. nullopt when the file cannot be read or has no such pattern.
std::optional<bool> EsquemaAceitaCNPJComLetras(const std::string& arquivoTiposSimples);

// "DPS" + 42 characters as IdDPS builds them; the CNPJ may carry letters with `letras`.
bool IdDPSBemFormado(std::string_view id, bool letras);

}  // namespace nfse_model
