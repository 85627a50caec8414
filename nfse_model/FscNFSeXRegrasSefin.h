#pragma once
// The values the Sefin Nacional's official schemas refuse, judged where they are typed and
// again before a DPS is written: each rule answers "" for a value the schemas take, else the
// Portuguese refusal naming the field, what was typed and what the Sefin takes.
#include <string>
#include <string_view>

namespace nfse_model {

// pAliq (TSDec1V2): the ISS rate, in percent, from 0,00 to 9,99.
std::string RecusaAliquotaISS(double aliquota);

// pTotTribSN (TSDec2V2): the percentage of the Simples Nacional's taxes, from 0,00 to 99,99.
std::string RecusaPercentualSimples(double percentual);

// fone (TSTelefone): 6 to 20 digits; an empty phone is none. `campo` names it ("Telefone do
// cliente").
std::string RecusaTelefone(const std::string& campo, std::string_view telefone);

// A text of the schema's TSString type (addresses, e-mail): one line of characters from the
// space to "ÿ" (U+0020 to U+00FF), with no space at either end that the schema would see; an
// empty text is none. `campo` names it ("Logradouro da empresa").
std::string RecusaTextoSimples(const std::string& campo, std::string_view texto);

// The Portuguese name of an element of the DPS or of an event request, for a schema error
// that still reaches the transmission ("pAliq" is "Alíquota do ISSQN"); "" for one not known.
std::string NomeDoCampoSefin(std::string_view elemento);

}  // namespace nfse_model
