/*
 * Turns numbers into text and back without the process locale. For pattern output, a double or a
 * Currency first becomes a Decimal, a digit string plus the position of its point; FormatDecimal
 * then picks the pattern section, and FormatSection parses it, has Round cut the digits and puts
 * the pieces together. Because rounding works on decimal digits, both kinds of value share the
 * same rules. Reading goes the other way: the text is checked and normalised to a '.' form before
 * std::from_chars converts it.
 */
#include "platform/Format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Text.h"

namespace platform {

namespace {

// A decimal number: value = 0.digits * 10^pontos ... written as digits with the
// decimal point after `inteiros` digits (inteiros may be <= 0 or > digits.size()).
struct Decimal {
    // The sign is kept apart from the digits, so rounding works on the magnitude alone and goes
    // away from zero in both directions.
    bool negativo = false;
    std::string digitos;  // no leading zeros required
    int inteiros = 0;
};

// Zero, negative zero and non-finite values all become a plain "0", so callers must deal with NaN
// and infinity first.
Decimal FromDouble(double v) {
    Decimal d;
    if (v == 0 || !std::isfinite(v)) {
        d.digitos.assign(1, '0');
        d.inteiros = 1;
        return d;
    }
    d.negativo = v < 0;
    char buf[64];
    // Precision 14 in scientific form means one digit before the point and 14 after, 15 in total.
    // 1234.5 prints as "1.23450000000000e+03", which gives the digits "123450000000000" and
    // inteiros = 3 + 1 = 4.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    std::string s(buf, res.ptr);
    const std::size_t e = s.find('e');
    const int exp = std::atoi(s.c_str() + e + 1);
    std::string dig;
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] != '.') dig.push_back(s[i]);
    d.digitos = dig;
    d.inteiros = exp + 1;
    return d;
}

Decimal FromCurrency(Currency c) {
    Decimal d;
    const std::int64_t raw = c.Raw();
    d.negativo = raw < 0;
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose magnitude
    // does not fit in the signed type.
    const std::uint64_t mag = d.negativo ? (~static_cast<std::uint64_t>(raw) + 1u) : static_cast<std::uint64_t>(raw);
    std::string s = std::to_string(mag);
    // The raw amount counts ten-thousandths, so the last four digits are decimals. Padding to five
    // leaves at least one integer digit: raw 5 becomes "00005" with inteiros = 1, that is 0.0005.
    if (s.size() < 5) s.insert(0, 5 - s.size(), '0');
    d.digitos = s;
    d.inteiros = static_cast<int>(s.size()) - 4;
    return d;
}

// Integer part and exactly `casas` decimals, rounded half away from zero.
void Round(const Decimal& d, int casas, std::string& inteiro, std::string& fracao, bool& zero) {
    // Normalise to a digit string with the point at `pos`.
    std::string dig = d.digitos;
    int pos = d.inteiros;
    // A negative position means zeros right after the point: digits "123" with inteiros -2 become
    // "00123" at position 0, that is 0.00123.
    if (pos < 0) {
        dig.insert(0, static_cast<std::size_t>(-pos), '0');
        pos = 0;
    }
    const int need = pos + casas;
    // Makes sure that the digit just after the last kept place exists, since it alone decides the
    // rounding.
    if (static_cast<int>(dig.size()) < need + 1) dig.append(static_cast<std::size_t>(need + 1) - dig.size(), '0');
    const bool cima = dig[static_cast<std::size_t>(need)] >= '5';
    dig.resize(static_cast<std::size_t>(need));
    // The carry runs left through the nines and may add a digit. 9.995 with two places keeps
    // "999", turns it into "000", then puts '1' in front and moves the point: integer "10",
    // fraction "00". With nothing kept, as for 0.6 with no places, the same branch yields "1".
    if (cima) {
        int i = need - 1;
        while (i >= 0 && dig[static_cast<std::size_t>(i)] == '9') {
            dig[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++dig[static_cast<std::size_t>(i)];
        } else {
            dig.insert(0, 1, '1');
            ++pos;
        }
    }
    inteiro = dig.substr(0, static_cast<std::size_t>(pos));
    fracao = dig.substr(static_cast<std::size_t>(pos));
    const std::size_t nz = inteiro.find_first_not_of('0');
    // Leading zeros go away, so a value below 1 has an empty integer part; FormatSection puts back
    // the zeros its pattern asks for.
    inteiro = nz == std::string::npos ? std::string() : inteiro.substr(nz);
    zero = inteiro.empty() && fracao.find_first_not_of('0') == std::string::npos;
}

// A separator goes wherever the digits still to come are a multiple of three. In "1234567" that is
// before index 1 (six left) and index 4 (three left).
std::string Group(const std::string& inteiro, char milhar) {
    if (milhar == '\0' || inteiro.size() <= 3) return inteiro;
    std::string r;
    const std::size_t n = inteiro.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) r.push_back(milhar);
        r.push_back(inteiro[i]);
    }
    return r;
}

// Quotes stay in the pieces because FormatSection interprets them again. The result has at least
// one entry, so sec[0] exists even for an empty pattern.
std::vector<std::string> Sections(std::string_view pattern) {
    std::vector<std::string> r(1);
    char aspas = 0;
    for (char c : pattern) {
        if (aspas) {
            if (c == aspas) aspas = 0;
            r.back().push_back(c);
        } else if (c == '\'' || c == '"') {
            aspas = c;
            r.back().push_back(c);
        } else if (c == ';') {
            r.emplace_back();
        } else {
            r.back().push_back(c);
        }
    }
    return r;
}

// Literals before the first marker form the prefix and later ones the suffix. The first literal
// after the number closes it, so a '0' or '#' further on is copied as text. A '#' in the integer
// part needs no counter, since significant integer digits are printed in full anyway.
std::string FormatSection(const std::string& sec, const Decimal& d, bool comSinal, FormatoNumero fmt) {
    // Split the section into literal prefix, number part and literal suffix.
    std::string prefixo, sufixo;
    int zerosInt = 0, zerosFrac = 0, hashFrac = 0;
    bool milhar = false, viuPonto = false, viuNumero = false, fimNumero = false;
    char aspas = 0;
    for (std::size_t i = 0; i < sec.size(); ++i) {
        const char c = sec[i];
        std::string& lit = viuNumero ? sufixo : prefixo;
        if (aspas) {
            if (c == aspas)
                aspas = 0;
            else
                lit.push_back(c);
            continue;
        }
        if (c == '\'' || c == '"') {
            aspas = c;
            if (viuNumero) fimNumero = true;
            continue;
        }
        const bool marcador = c == '0' || c == '#' || c == '.' || c == ',';
        if (marcador && !fimNumero) {
            viuNumero = true;
            if (c == '.') {
                viuPonto = true;
            } else if (c == ',') {
                if (!viuPonto) milhar = true;
            } else if (!viuPonto) {
                if (c == '0') ++zerosInt;
            } else {
                if (c == '0') {
                    // A '0' makes the '#' places before it mandatory too: "0.0#0" requires three
                    // decimals.
                    zerosFrac += 1 + hashFrac;
                    hashFrac = 0;
                } else
                    ++hashFrac;
            }
            continue;
        }
        if (viuNumero) fimNumero = true;
        (viuNumero ? sufixo : prefixo).push_back(c);
    }
    const int maxFrac = zerosFrac + hashFrac;
    std::string inteiro, fracao;
    bool zero;
    Round(d, maxFrac, inteiro, fracao, zero);
    while (static_cast<int>(fracao.size()) > zerosFrac && fracao.back() == '0') fracao.pop_back();
    if (static_cast<int>(inteiro.size()) < zerosInt)
        inteiro.insert(0, static_cast<std::size_t>(zerosInt) - inteiro.size(), '0');
    // Grouping comes after the zero padding, so padded zeros are grouped as well: 12 with "0,000"
    // becomes "0012" and then "0.012" with '.' as separator.
    std::string num = milhar ? Group(inteiro, fmt.milhar) : inteiro;
    if (!fracao.empty()) {
        num.push_back(fmt.decimal);
        num += fracao;
    }
    // A value that rounds to zero gets no minus sign. The sign goes before the prefix: -5 with "R$
    // 0.00" gives "-R$ 5,00" in the Brazilian format.
    const bool sinal = comSinal && d.negativo && !zero;
    return Concat({sinal ? "-" : "", prefixo, num, sufixo});
}

std::string FormatDecimal(std::string_view pattern, const Decimal& d, FormatoNumero fmt) {
    const std::vector<std::string> sec = Sections(pattern);
    // The negative section supplies its own mark, so the sign is cleared: -5 with "0.00;(0.00)"
    // gives "(5,00)". An empty second section falls back to the first one with a minus sign.
    if (d.negativo && sec.size() >= 2 && !sec[1].empty()) {
        Decimal pos = d;
        pos.negativo = false;
        return FormatSection(sec[1], pos, false, fmt);
    }
    std::string r = FormatSection(sec[0], d, true, fmt);
    if (sec.size() >= 3 && !sec[2].empty()) {
        // The zero section applies when the value shows as zero.
        std::string inteiro, fracao;
        bool zero;
        int casas = 0;
        const std::size_t p = sec[0].find('.');
        if (p != std::string::npos)
            for (std::size_t i = p + 1; i < sec[0].size(); ++i)
                if (sec[0][i] == '0' || sec[0][i] == '#') ++casas;
        Round(d, casas, inteiro, fracao, zero);
        if (zero) return FormatSection(sec[2], Decimal{false, "0", 1}, false, fmt);
    }
    return r;
}

}  // namespace

std::string FormatFloat(std::string_view pattern, double valor, FormatoNumero fmt) {
    if (pattern.empty()) return FloatToStrG(valor, fmt.decimal);
    // These tests must come before FromDouble, which would turn both cases into 0.
    if (std::isnan(valor)) return "NAN";
    if (std::isinf(valor)) return valor > 0 ? "INF" : "-INF";
    return FormatDecimal(pattern, FromDouble(valor), fmt);
}

std::string FormatCurrency(std::string_view pattern, Currency valor, FormatoNumero fmt) {
    if (pattern.empty()) return FloatToStrG(valor.ToDouble(), fmt.decimal);
    return FormatDecimal(pattern, FromCurrency(valor), fmt);
}

std::string FormatFloatBr(double valor, std::string_view pattern) { return FormatFloat(pattern, valor, FormatoBr); }

std::string FloatToStrDot(double valor, int casas) {
    if (casas < 0) casas = 0;
    std::string p = "0";
    if (casas > 0) {
        p.push_back('.');
        p.append(static_cast<std::size_t>(casas), '0');
    }
    return FormatFloat(p, valor, FormatoPonto);
}

std::string FloatToStrG(double valor, char decimal) {
    if (std::isnan(valor)) return "NAN";
    if (std::isinf(valor)) return valor > 0 ? "INF" : "-INF";
    if (valor == 0) return "0";
    const Decimal d = FromDouble(valor);
    std::string dig = d.digitos;
    while (dig.size() > 1 && dig.back() == '0') dig.pop_back();
    const int exp = d.inteiros - 1;
    std::string r = d.negativo ? "-" : "";
    // Exponents from -5 to 14 are written in full and the others with 'E': 0.00001 stays
    // "0,00001", while 0.000001 becomes "1E-6".
    if (exp >= 15 || exp < -5) {
        r.push_back(dig[0]);
        if (dig.size() > 1) {
            r.push_back(decimal);
            r += dig.substr(1);
        }
        r.push_back('E');
        r += std::to_string(exp);
        return r;
    }
    if (d.inteiros <= 0) {
        r += "0";
        r.push_back(decimal);
        r += std::string(static_cast<std::size_t>(-d.inteiros), '0') + dig;
        return r;
    }
    // Trimming also removed the zeros that belong to a whole number; 1500 arrives as "15" with
    // four integer places and gets "00" back.
    if (static_cast<int>(dig.size()) <= d.inteiros) {
        r += dig + std::string(static_cast<std::size_t>(d.inteiros) - dig.size(), '0');
        return r;
    }
    r += dig.substr(0, static_cast<std::size_t>(d.inteiros));
    r.push_back(decimal);
    r += dig.substr(static_cast<std::size_t>(d.inteiros));
    return r;
}

std::string FormatInteger(long long valor, char milhar) {
    const bool neg = valor < 0;
    const std::uint64_t mag = neg ? (~static_cast<std::uint64_t>(valor) + 1u) : static_cast<std::uint64_t>(valor);
    return Concat({neg ? "-" : "", Group(std::to_string(mag), milhar)});
}

// Rebuilds the text with '.' as the decimal point and no leading '+', which std::from_chars does
// not accept. One digit on either side of the separator is enough, so ",5" and "5," are valid with
// a ','.
std::optional<double> TryStrToFloat(std::string_view texto, char decimal) {
    const std::string t = Trim(texto);
    std::string s;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') s.push_back('-');
        ++i;
    }
    int digitos = 0;
    bool ponto = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            s.push_back(c);
            ++digitos;
        } else if (c == decimal && !ponto) {
            s.push_back('.');
            ponto = true;
        } else
            break;
    }
    if (digitos == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        s.push_back('e');
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) s.push_back(t[i++]);
        int expDig = 0;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++expDig) s.push_back(t[i]);
        if (expDig == 0) return std::nullopt;
    }
    // Leftover characters refuse the whole text. With ',' as the decimal, "1.234,56" stops at the
    // '.' and fails here.
    if (i != t.size()) return std::nullopt;
    double v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

double StrToFloatDef(std::string_view texto, double padrao, char decimal) {
    auto v = TryStrToFloat(texto, decimal);
    return v ? *v : padrao;
}

// A ',' anywhere makes the dots grouping marks, dropped wherever they stand. Without one, "1.234"
// reads as 1.234, not as 1234, and "1.234.567" is refused for its second point.
std::optional<double> TryParseNumber(std::string_view texto) {
    const std::string t = Trim(texto);
    if (t.find(',') != std::string::npos) {
        std::string s;
        for (char c : t)
            if (c != '.') s.push_back(c);
        return TryStrToFloat(s, ',');
    }
    return TryStrToFloat(t, '.');
}

double ParseNumberDef(std::string_view texto, double padrao) {
    auto v = TryParseNumber(texto);
    return v ? *v : padrao;
}

}  // namespace platform
