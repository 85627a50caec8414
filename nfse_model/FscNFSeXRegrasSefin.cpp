/*
 * Checks single values against fixed limits and answers with text: an empty string accepts the
 * value, anything else is a Portuguese sentence ready to show to the user. Rates are judged after
 * rounding to two decimals, phones by their digit count and free text one code point at a time.
 * The functions share no changing state and can be called in any order. A separate lookup turns
 * XML element names into the labels a user knows.
 */
#include "nfse_model/FscNFSeXRegrasSefin.h"

#include "platform/Format.h"
#include "platform/Text.h"

#include <cmath>
#include <utility>

namespace nfse_model {

namespace {

// "10,00": the value as the user reads it, two decimals.
std::string Percentual(double v) { return platform::FormatFloatBr(v, "0.00"); }

// The value the writer puts in a two-decimal element.
double DuasCasas(double v) { return std::round(v * 100.0) / 100.0; }

// Names the offending character in a refusal. A control character would be invisible between
// quotes, so it is given by number: a tab reads as "código 9".
std::string Caractere(char32_t c) {
    if (c < 0x20) return "um caractere de controle (código " + std::to_string(static_cast<unsigned>(c)) + ")";
    std::string s;
    platform::AppendUtf8(s, c);
    return "\"" + s + "\"";
}

}  // namespace

std::string RecusaAliquotaISS(double aliquota) {
    // The limits apply to the rounded value, so 9.994 passes as 9.99 while 9.996 becomes 10.00 and
    // is refused. NaN fails both comparisons below and is refused too.
    const double v = DuasCasas(aliquota);
    if (v >= 0 && v <= 9.99) return {};
    return "Alíquota do ISSQN inválida: " + Percentual(aliquota) +
           " %. A Sefin Nacional aceita uma alíquota de 0,00 a 9,99 %.";
}

std::string RecusaPercentualSimples(double percentual) {
    const double v = DuasCasas(percentual);
    if (v >= 0 && v <= 99.99) return {};
    return "Percentual dos tributos do Simples Nacional inválido: " + Percentual(percentual) +
           " %. A Sefin Nacional aceita de 0,00 a 99,99 %.";
}

std::string RecusaTelefone(const std::string& campo, std::string_view telefone) {
    std::string d;
    // Punctuation and spaces do not count: "(11) 2345-6789" leaves 10 digits and passes.
    for (char c : telefone)
        if (c >= '0' && c <= '9') d.push_back(c);
    // Only a blank phone counts as none. A text such as "abc" also has no digits, but goes on to
    // be refused with "0 dígitos".
    if (d.empty() && platform::Trim(telefone).empty()) return {};
    if (d.size() >= 6 && d.size() <= 20) return {};
    return campo + " inválido: \"" + platform::Trim(telefone) + "\" tem " + std::to_string(d.size()) +
           (d.size() == 1 ? " dígito" : " dígitos") + ". A Sefin Nacional aceita um telefone de 6 a 20 dígitos, com o DDD.";
}

std::string RecusaTextoSimples(const std::string& campo, std::string_view texto) {
    if (!platform::IsValidUtf8(texto))
        return campo + " tem bytes que não são texto (UTF-8) e não pode ir para a Sefin Nacional.";
    // Stops at the first character outside the range, so the message names one even when there are
    // several. Tabs and line breaks fall below 0x20 and are refused; an empty text never enters
    // the loop and is accepted.
    for (char32_t c : platform::Utf8Decode(texto)) {
        if (c >= 0x20 && c <= 0xFF && c != 0x7F) continue;
        return campo + " inválido: \"" + platform::Trim(texto) + "\" tem " + Caractere(c) +
               ", que a Sefin Nacional não aceita neste campo. Use só letras (com ou sem acento), números e os "
               "sinais comuns do teclado.";
    }
    return {};
}

std::string NomeDoCampoSefin(std::string_view elemento) {
    static const std::pair<std::string_view, std::string_view> kNomes[] = {
        {"pAliq", "Alíquota do ISSQN"},
        {"pAliqAplic", "Alíquota do ISSQN"},
        {"pTotTribSN", "Percentual dos tributos do Simples Nacional"},
        {"fone", "Telefone"},
        {"email", "E-mail"},
        {"xLgr", "Logradouro"},
        {"nro", "Número do endereço"},
        {"xCpl", "Complemento do endereço"},
        {"xBairro", "Bairro"},
        {"CEP", "CEP"},
        {"cMun", "Código do município"},
        {"CNPJ", "CNPJ"},
        {"CPF", "CPF"},
        {"CNPJAutor", "CNPJ do autor do evento"},
        {"IM", "Inscrição municipal"},
        {"xNome", "Nome ou razão social"},
        {"xDescServ", "Descrição do serviço"},
        {"cTribNac", "Código de tributação nacional"},
        {"cTribMun", "Código de tributação municipal"},
        {"cNBS", "Código NBS"},
        {"vServ", "Valor do serviço"},
        {"vDescIncond", "Desconto incondicionado"},
        {"vDescCond", "Desconto condicionado"},
        {"dCompet", "Data de competência"},
        {"dhEmi", "Data de emissão"},
        {"serie", "Série da DPS"},
        {"nDPS", "Número da DPS"},
        {"cLocPrestacao", "Local da prestação"},
        {"xMotivo", "Motivo"},
        {"cMotivo", "Código do motivo"},
        {"chNFSe", "Chave de acesso da NFS-e"},
        {"chSubstda", "Chave da NFS-e substituída"},
        {"chSubstituta", "Chave da NFS-e substituta"},
        {"xOutInf", "Outras informações"},
        {"infDPS", "Identificador da DPS"},
        {"infPedReg", "Identificador do pedido de evento"},
    };
    // The match is exact and case-sensitive, so "paliq" gives an empty string and the caller has
    // to supply its own wording.
    for (const auto& [tag, nome] : kNomes)
        if (tag == elemento) return std::string(nome);
    return {};
}

}  // namespace nfse_model
