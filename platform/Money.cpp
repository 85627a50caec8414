#include "platform/Money.h"

#include <cmath>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace platform {

std::optional<Currency> Currency::TryFromDouble(double valor) {
    if (!std::isfinite(valor)) return std::nullopt;
    const double r = valor * static_cast<double>(Escala);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0)) return std::nullopt;
    double inteiro = std::floor(r);
    const double resto = r - inteiro;
    if (resto > 0.5 || (resto == 0.5 && std::fmod(inteiro, 2.0) != 0.0)) inteiro += 1.0;
    if (inteiro >= 9223372036854775808.0) return std::nullopt;
    return Currency(static_cast<std::int64_t>(inteiro));
}

Currency Currency::FromDouble(double valor) {
    auto c = TryFromDouble(valor);
    if (!c) throw EFscException("Valor fora da faixa de valores monetários");
    return *c;
}

std::string Currency::ToString() const {
    // Work on the magnitude as unsigned so INT64_MIN does not overflow.
    const bool negativo = raw_ < 0;
    const std::uint64_t mag = negativo ? (~static_cast<std::uint64_t>(raw_) + 1u) : static_cast<std::uint64_t>(raw_);
    std::string frac = std::to_string(mag % static_cast<std::uint64_t>(Escala));
    frac.insert(0, 4 - frac.size(), '0');
    return Concat({negativo ? "-" : "", std::to_string(mag / static_cast<std::uint64_t>(Escala)), ".", frac});
}

std::optional<Currency> Currency::TryParse(std::string_view texto) {
    const std::string t = Trim(texto);
    std::size_t i = 0;
    bool negativo = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        negativo = t[i] == '-';
        ++i;
    }
    const bool brasileiro = t.find(',') != std::string::npos;
    const char decimal = brasileiro ? ',' : '.';
    std::uint64_t inteiro = 0;
    int digitos = 0, casas = 0;
    std::uint64_t frac = 0;
    bool arredondaCima = false, viuDecimal = false;
    constexpr std::uint64_t limite = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / Escala;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            ++digitos;
            if (!viuDecimal) {
                inteiro = inteiro * 10 + static_cast<std::uint64_t>(c - '0');
                if (inteiro > limite) return std::nullopt;
            } else if (casas < 4) {
                frac = frac * 10 + static_cast<std::uint64_t>(c - '0');
                ++casas;
            } else if (casas == 4) {
                arredondaCima = c >= '5';
                ++casas;
            }
        } else if (c == decimal && !viuDecimal) {
            viuDecimal = true;
        } else if (brasileiro && c == '.' && !viuDecimal) {
            // thousands separator
        } else {
            return std::nullopt;
        }
    }
    if (digitos == 0) return std::nullopt;
    for (int k = casas; k < 4; ++k) frac *= 10;
    std::uint64_t total = inteiro * static_cast<std::uint64_t>(Escala) + frac + (arredondaCima ? 1u : 0u);
    if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    const auto v = static_cast<std::int64_t>(total);
    return Currency(negativo ? -v : v);
}

Currency Currency::Parse(std::string_view texto) {
    auto c = TryParse(texto);
    if (!c) throw EFscException("Valor monetário inválido: " + std::string(texto));
    return *c;
}

}  // namespace platform
