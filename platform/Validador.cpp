/*
 * Validates CPF and CNPJ numbers by stripping the mask into a local string, testing length and
 * character set, then recomputing both check digits, the second over a span that includes the
 * first.
 */
#include "platform/Validador.h"

#include <string>

namespace platform {

namespace {

// Removes the usual mask characters; returns false when anything else is found.
bool Limpa(std::string_view in, std::string& out) {
    out.clear();
    for (char c : in) {
        if (c == '.' || c == '-' || c == '/' || c == ' ') continue;
        // Folding must precede the digit sum: 'a' would count as 49 where 'A' counts as 17.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
        out.push_back(c);
    }
    return true;
}

// Eleven ones give CPF sums of 54 and 65, both 10 mod 11, so both check digits match and only this
// test refuses them.
bool TodosIguais(const std::string& s) { return s.find_first_not_of(s[0]) == std::string::npos; }

bool SoDigitos(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Check digit over s: values are ASCII code - 48, weights 2..maxPeso from the right, cyclic.
int Digito(std::string_view s, int maxPeso) {
    int soma = 0, peso = 2;
    for (std::size_t i = s.size(); i-- > 0;) {
        soma += (static_cast<unsigned char>(s[i]) - 48) * peso;
        peso = peso == maxPeso ? 2 : peso + 1;
    }
    // For "12" the sum is 2*2 + 1*3 = 7, so the digit is 4.
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

}  // namespace

bool ValidarCPF(std::string_view cpf) {
    std::string d;
    if (!Limpa(cpf, d) || d.size() != 11 || !SoDigitos(d) || TodosIguais(d)) return false;
    // CPF weights run 2..10 and 2..11 (no cycle within 11 digits).
    return Digito(std::string_view(d).substr(0, 9), 10) == d[9] - '0' &&
           Digito(std::string_view(d).substr(0, 10), 11) == d[10] - '0';
}

bool ValidarCNPJ(std::string_view cnpj) {
    std::string d;
    // The length test comes first because substr(12) throws on a shorter string.
    if (!Limpa(cnpj, d) || d.size() != 14 || !SoDigitos(std::string_view(d).substr(12)) || TodosIguais(d)) return false;
    return Digito(std::string_view(d).substr(0, 12), 9) == d[12] - '0' &&
           Digito(std::string_view(d).substr(0, 13), 9) == d[13] - '0';
}

bool ValidarDocumento(std::string_view documento, bool aceitaVazio) {
    std::string d;
    if (!Limpa(documento, d)) return false;
    // Text made only of mask characters, such as "-", also counts as empty here.
    if (d.empty()) return aceitaVazio;
    return d.size() == 14 ? ValidarCNPJ(d) : ValidarCPF(d);
}

}  // namespace platform
