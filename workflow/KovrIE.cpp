#include "workflow/KovrIE.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <vector>

namespace workflow {

namespace {

bool SoDigitos(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int D(const std::string& s, std::size_t i) { return s[i] - '0'; }

// Sum of the first digits of s times the weights (as many digits as weights).
int Soma(const std::string& s, std::initializer_list<int> pesos, std::size_t inicio = 0) {
    int soma = 0;
    std::size_t i = inicio;
    for (int p : pesos) soma += D(s, i++) * p;
    return soma;
}

// Weights from `de` down to 2 over that many digits.
int SomaDecrescente(const std::string& s, int de, std::size_t inicio = 0) {
    int soma = 0;
    std::size_t i = inicio;
    for (int p = de; p >= 2; --p) soma += D(s, i++) * p;
    return soma;
}

// 11 - rest, with 0 when the rest is 0 or 1.
int Mod11Resto(int soma) {
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

// 11 - rest, with 0 when that gives 10 or 11.
int Mod11Dez(int soma) {
    const int d = 11 - soma % 11;
    return d >= 10 ? 0 : d;
}

bool Prefixo(const std::string& s, std::initializer_list<const char*> prefixos) {
    for (const char* p : prefixos)
        if (s.rfind(p, 0) == 0) return true;
    return false;
}

// The common form: n digits, the last being Mod11Resto or Mod11Dez of weights n..2.
bool Simples(const std::string& s, std::size_t n, bool dez) {
    if (s.size() != n) return false;
    const int soma = SomaDecrescente(s, static_cast<int>(n));
    return D(s, n - 1) == (dez ? Mod11Dez(soma) : Mod11Resto(soma));
}

bool AC(const std::string& s) {
    if (s.size() != 13 || !Prefixo(s, {"01"})) return false;
    const int d1 = Mod11Dez(Soma(s, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    const int d2 = Mod11Dez(Soma(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    return D(s, 11) == d1 && D(s, 12) == d2;
}

// Alagoas: "24", six digits and the check digit. The third digit once told the kind of
// company (0, 3, 5, 7, 8) and was checked; the state no longer issues by that rule and
// registrations with any third digit exist.
bool AL(const std::string& s) {
    if (s.size() != 9 || !Prefixo(s, {"24"})) return false;
    int d = (SomaDecrescente(s, 9) * 10) % 11;
    if (d == 10) d = 0;
    return D(s, 8) == d;
}

bool AP(const std::string& s) {
    if (s.size() != 9 || !Prefixo(s, {"03"})) return false;
    const long numero = std::stol(s.substr(0, 8));
    int p = 0, dd = 0;
    if (numero >= 3000001 && numero <= 3017000) {
        p = 5;
        dd = 0;
    } else if (numero >= 3017001 && numero <= 3019022) {
        p = 9;
        dd = 1;
    }
    int d = 11 - (p + SomaDecrescente(s, 9)) % 11;
    if (d == 10) d = 0;
    if (d == 11) d = dd;
    return D(s, 8) == d;
}

bool AM(const std::string& s) {
    if (s.size() != 9) return false;
    const int soma = SomaDecrescente(s, 9);
    const int d = soma < 11 ? 11 - soma : Mod11Resto(soma);
    return D(s, 8) == d;
}

// Bahia: the second check digit (last) first, then the first over the digits and it;
// modulo 10 or 11 by the first digit (8 digits) or the second (9 digits).
bool BA(const std::string& s) {
    const std::size_t n = s.size();
    if (n != 8 && n != 9) return false;
    const char teste = n == 8 ? s[0] : s[1];
    const bool mod10 = std::string("0123458").find(teste) != std::string::npos;
    auto dv = [&](int soma) {
        if (mod10) {
            const int r = soma % 10;
            return r == 0 ? 0 : 10 - r;
        }
        return Mod11Resto(soma);
    };
    const std::size_t base = n - 2;  // digits before the two check digits
    int soma = 0;
    for (std::size_t i = 0; i < base; ++i) soma += D(s, i) * static_cast<int>(base + 1 - i);
    const int d2 = dv(soma);
    soma = 0;
    for (std::size_t i = 0; i < base; ++i) soma += D(s, i) * static_cast<int>(base + 2 - i);
    soma += d2 * 2;
    const int d1 = dv(soma);
    return D(s, n - 2) == d1 && D(s, n - 1) == d2;
}

bool DF(const std::string& s) {
    if (s.size() != 13 || !Prefixo(s, {"07"})) return false;
    const int d1 = Mod11Dez(Soma(s, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    const int d2 = Mod11Dez(Soma(s, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
    return D(s, 11) == d1 && D(s, 12) == d2;
}

bool GO(const std::string& s) {
    if (s.size() != 9) return false;
    const int prefixo = std::stoi(s.substr(0, 2));
    if (!(prefixo == 10 || prefixo == 11 || prefixo == 15 || (prefixo >= 20 && prefixo <= 29))) return false;
    if (s.substr(0, 8) == "11094402") return s[8] == '0' || s[8] == '1';
    const int r = SomaDecrescente(s, 9) % 11;
    int d;
    if (r == 0)
        d = 0;
    else if (r == 1) {
        const long numero = std::stol(s.substr(0, 8));
        d = numero >= 10103105 && numero <= 10119997 ? 1 : 0;
    } else
        d = 11 - r;
    return D(s, 8) == d;
}

bool MA(const std::string& s) { return Prefixo(s, {"12"}) && Simples(s, 9, false); }

bool MT(std::string s) {
    if (s.size() > 11) return false;
    s.insert(0, 11 - s.size(), '0');
    return D(s, 10) == Mod11Resto(Soma(s, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

bool MS(const std::string& s) {
    if (s.size() != 9 || !Prefixo(s, {"28", "50"})) return false;
    const int r = SomaDecrescente(s, 9) % 11;
    int d = r == 0 ? 0 : 11 - r;
    if (d > 9) d = 0;
    return D(s, 8) == d;
}

// Minas Gerais: a 0 after the municipality code, weights 1 and 2 alternating with the
// digits of each product added, to the next ten; then modulo 11 over the 12 digits.
bool MG(const std::string& s) {
    if (s.size() != 13) return false;
    const std::string t = s.substr(0, 3) + "0" + s.substr(3, 8);
    int soma = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const int p = D(t, i) * (i % 2 == 0 ? 1 : 2);
        soma += p / 10 + p % 10;
    }
    const int d1 = (10 - soma % 10) % 10;
    const int d2 = Mod11Resto(Soma(s, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    return D(s, 11) == d1 && D(s, 12) == d2;
}

bool PA(const std::string& s) { return Prefixo(s, {"15", "75", "76", "77", "78", "79"}) && Simples(s, 9, false); }

bool PR(const std::string& s) {
    if (s.size() != 10) return false;
    const int d1 = Mod11Resto(Soma(s, {3, 2, 7, 6, 5, 4, 3, 2}));
    const int d2 = Mod11Resto(Soma(s, {4, 3, 2, 7, 6, 5, 4, 3, 2}));
    return D(s, 8) == d1 && D(s, 9) == d2;
}

// Pernambuco: the 9-digit registration with two check digits, or the former 14-digit one.
bool PE(const std::string& s) {
    if (s.size() == 9) {
        const int d1 = Mod11Resto(SomaDecrescente(s, 8));
        const int d2 = Mod11Resto(SomaDecrescente(s, 9));
        return D(s, 7) == d1 && D(s, 8) == d2;
    }
    if (s.size() == 14) {
        int d = 11 - Soma(s, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
        if (d > 9) d -= 10;
        return D(s, 13) == d;
    }
    return false;
}

bool RJ(const std::string& s) {
    if (s.size() != 8) return false;
    return D(s, 7) == Mod11Resto(Soma(s, {2, 7, 6, 5, 4, 3, 2}));
}

bool RN(const std::string& s) {
    const std::size_t n = s.size();
    if ((n != 9 && n != 10) || !Prefixo(s, {"20"})) return false;
    int d = (SomaDecrescente(s, static_cast<int>(n)) * 10) % 11;
    if (d == 10) d = 0;
    return D(s, n - 1) == d;
}

bool RS(const std::string& s) {
    if (s.size() != 10) return false;
    return D(s, 9) == Mod11Dez(Soma(s, {2, 9, 8, 7, 6, 5, 4, 3, 2}));
}

// Rondônia: the 14-digit registration, or the former one of 9 (the municipality's three
// digits are not weighed).
bool RO(const std::string& s) {
    int d;
    if (s.size() == 14) {
        d = 11 - Soma(s, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) % 11;
    } else if (s.size() == 9) {
        d = 11 - Soma(s, {6, 5, 4, 3, 2}, 3) % 11;
    } else {
        return false;
    }
    if (d >= 10) d -= 10;
    return D(s, s.size() - 1) == d;
}

bool RR(const std::string& s) {
    if (s.size() != 9 || !Prefixo(s, {"24"})) return false;
    return D(s, 8) == Soma(s, {1, 2, 3, 4, 5, 6, 7, 8}) % 9;
}

// São Paulo: industry and trade (12 digits, check digits in the 9th and 12th places) or
// rural producer ("P", 8 digits, a check digit, 3 digits).
bool SP(const std::string& s) {
    auto dv = [](int soma) { return (soma % 11) % 10; };
    if (s.size() == 13 && s[0] == 'P') {
        const std::string t = s.substr(1);
        if (!SoDigitos(t)) return false;
        return D(t, 8) == dv(Soma(t, {1, 3, 4, 5, 6, 7, 8, 10}));
    }
    if (s.size() != 12 || !SoDigitos(s)) return false;
    const int d1 = dv(Soma(s, {1, 3, 4, 5, 6, 7, 8, 10}));
    const int d2 = dv(Soma(s, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
    return D(s, 8) == d1 && D(s, 11) == d2;
}

// Tocantins: 9 digits, or the former 11 with the kind of company in the 3rd and 4th.
bool TO(const std::string& s) {
    std::string t = s;
    if (s.size() == 11) {
        const std::string tipo = s.substr(2, 2);
        if (tipo != "01" && tipo != "02" && tipo != "03" && tipo != "99") return false;
        t = s.substr(0, 2) + s.substr(4);
    }
    return Simples(t, 9, false);
}

const std::map<std::string, std::function<bool(const std::string&)>>& Regras() {
    static const std::map<std::string, std::function<bool(const std::string&)>> r = {
        {"AC", AC},
        {"AL", AL},
        {"AP", AP},
        {"AM", AM},
        {"BA", BA},
        {"CE", [](const std::string& s) { return Simples(s, 9, true); }},
        {"DF", DF},
        {"ES", [](const std::string& s) { return Simples(s, 9, false); }},
        {"GO", GO},
        {"MA", MA},
        {"MT", MT},
        {"MS", MS},
        {"MG", MG},
        {"PA", PA},
        {"PB", [](const std::string& s) { return Simples(s, 9, true); }},
        {"PR", PR},
        {"PE", PE},
        {"PI", [](const std::string& s) { return Simples(s, 9, true); }},
        {"RJ", RJ},
        {"RN", RN},
        {"RS", RS},
        {"RO", RO},
        {"RR", RR},
        {"SC", [](const std::string& s) { return Simples(s, 9, false); }},
        {"SP", SP},
        {"SE", [](const std::string& s) { return Simples(s, 9, true); }},
        {"TO", TO},
    };
    return r;
}

}  // namespace

bool ValidarIE(const std::string& UF, const std::string& IE) {
    const auto& regras = Regras();
    const auto regra = regras.find(UF);
    if (regra == regras.end() || IE.empty()) return false;
    if (IE == "ISENTO") return true;
    if (UF == "SP" && IE[0] == 'P') return SP(IE);
    if (!SoDigitos(IE)) return false;
    return regra->second(IE);
}

}  // namespace workflow
