/*
 * Monetary values are signed 64-bit counts of ten-thousandths, so sums are exact and rounding
 * happens only where decimals are dropped. Operations that round choose a step from the number of
 * decimals kept, divide once through RoundedQuotient, then multiply back by the step with Times.
 * Products are formed in 128 bits, and results that do not fit in 64 bits throw. TryFromDouble and
 * TryParse report bad input as an empty optional, which FromDouble and Parse turn into exceptions.
 */
#include "platform/Money.h"

#include <cmath>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace platform {

namespace {

[[noreturn]] void ForaDaFaixa() { throw EFscException("Valor fora da faixa de valores monetários"); }

constexpr std::int64_t Potencia10(int n) {
    std::int64_t r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// Ten-thousandths per unit of the last kept decimal.
std::int64_t Passo(int casas) {
    if (casas < 0 || casas > 4) throw EFscException("Casas decimais de valor monetário fora de 0 a 4");
    return Potencia10(4 - casas);
}

}  // namespace

// Divides toward zero, then moves one unit away from zero when the remainder calls for it. For 25
// / 10 the quotient is 2 with remainder 5, an exact tie: HalfAwayFromZero gives 3, while the
// remaining tie rule keeps the even 2. For 35 / 10 both give 4.
std::int64_t RoundedQuotient(__int128 num, __int128 den, RoundingMode modo) {
    if (den == 0) throw EFscException("Divisão de valor monetário por zero");
    // With a positive divisor the sign of num is the sign of the result, and the remainder can be
    // compared with den directly.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 q = num / den;  // toward zero
    const __int128 r = num % den;
    if (r != 0 && modo != RoundingMode::TowardZero) {
        const __int128 dobro = (r < 0 ? -r : r) * 2;
        const bool afasta = dobro > den || (dobro == den && (modo == RoundingMode::HalfAwayFromZero || q % 2 != 0));
        // The direction comes from num because q may be 0 and carry no sign: -7 / 10 truncates to
        // 0 and must become -1.
        if (afasta) q += num < 0 ? -1 : 1;
    }
    if (q > std::numeric_limits<std::int64_t>::max() || q < std::numeric_limits<std::int64_t>::min()) ForaDaFaixa();
    return static_cast<std::int64_t>(q);
}

Currency Currency::FromInt(std::int64_t inteiro) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(inteiro, Escala, &r)) ForaDaFaixa();
    return Currency(r);
}

std::optional<Currency> Currency::TryFromDouble(double valor, RoundingMode modo) {
    if (!std::isfinite(valor)) return std::nullopt;
    // A finite input can still become infinite here; the range test below rejects that as well.
    const double r = valor * static_cast<double>(Escala);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0)) return std::nullopt;
    const double inteiro = std::trunc(r);  // exact: |r| < 2^63
    const double resto = std::fabs(r - inteiro);
    double q = inteiro;
    if (resto > 0 && modo != RoundingMode::TowardZero) {
        const bool afasta =
            resto > 0.5 || (resto == 0.5 && (modo == RoundingMode::HalfAwayFromZero || std::fmod(inteiro, 2.0) != 0.0));
        if (afasta) q += r < 0 ? -1.0 : 1.0;
    }
    if (!(q > -9223372036854775808.0 && q < 9223372036854775808.0)) return std::nullopt;
    return Currency(static_cast<std::int64_t>(q));
}

Currency Currency::FromDouble(double valor, RoundingMode modo) {
    auto c = TryFromDouble(valor, modo);
    if (!c) ForaDaFaixa();
    return *c;
}

// With 2 decimals the step is 100: 1.2345 is held as 12345, the quotient rounds to 123, and
// multiplying back gives 12300, or 1.23. Rounding up near the limit can make that last
// multiplication throw.
Currency Currency::Round(int casas, RoundingMode modo) const {
    const std::int64_t passo = Passo(casas);
    if (passo == 1) return *this;
    return FromRaw(RoundedQuotient(raw_, passo, modo)).Times(passo);
}

Currency Currency::Multiply(Currency outro, int casas, RoundingMode modo) const {
    // The product of two counts of ten-thousandths counts hundred-millionths.
    const std::int64_t passo = Passo(casas);
    const __int128 produto = static_cast<__int128>(raw_) * outro.raw_;
    // One division removes both the extra scale and the unwanted decimals, so the product is
    // rounded only once. For 1.5 * 2.25 at 2 decimals, 337500000 / 1000000 is 337.5, which rounds
    // to 338 and gives 3.38.
    return FromRaw(RoundedQuotient(produto, static_cast<__int128>(Escala) * passo, modo)).Times(passo);
}

Currency Currency::Times(std::int64_t fator) const {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(raw_, fator, &r)) ForaDaFaixa();
    return Currency(r);
}

// The divisor is a plain integer, so the scale does not change: 10 / 3 at 2 decimals is 100000 /
// 300, rounded to 333, or 3.33. What rounding drops is not returned, so three such parts add up to
// 9.99. A zero divisor throws in RoundedQuotient.
Currency Currency::DivideBy(std::int64_t divisor, int casas, RoundingMode modo) const {
    const std::int64_t passo = Passo(casas);
    return FromRaw(RoundedQuotient(raw_, static_cast<__int128>(divisor) * passo, modo)).Times(passo);
}

Currency Currency::Percent(Currency percentual, int casas, RoundingMode modo) const {
    const std::int64_t passo = Passo(casas);
    const __int128 produto = static_cast<__int128>(raw_) * percentual.raw_;
    // The extra 100 turns the percentage into a fraction: 7.5 percent of 200 at 2 decimals is
    // 2000000 * 75000 / 100000000 = 1500, or 15.00.
    return FromRaw(RoundedQuotient(produto, static_cast<__int128>(Escala) * 100 * passo, modo)).Times(passo);
}

Currency Currency::operator-() const {
    // The lowest 64-bit value has no positive counterpart, so negating it would overflow.
    if (raw_ == std::numeric_limits<std::int64_t>::min()) ForaDaFaixa();
    return Currency(-raw_);
}

Currency Currency::operator+(Currency o) const {
    std::int64_t r = 0;
    if (__builtin_add_overflow(raw_, o.raw_, &r)) ForaDaFaixa();
    return Currency(r);
}

Currency Currency::operator-(Currency o) const {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(raw_, o.raw_, &r)) ForaDaFaixa();
    return Currency(r);
}

// The value passes through four decimals before it is rounded to `casas`, with the same mode at
// both steps.
double RoundAsMoney(double valor, int casas, RoundingMode modo) {
    return Currency::FromDouble(valor, modo).Round(casas, modo).ToDouble();
}

std::string Currency::ToString() const {
    // Work on the magnitude as unsigned so INT64_MIN does not overflow.
    const bool negativo = raw_ < 0;
    const std::uint64_t mag = negativo ? (~static_cast<std::uint64_t>(raw_) + 1u) : static_cast<std::uint64_t>(raw_);
    std::string frac = std::to_string(mag % static_cast<std::uint64_t>(Escala));
    // Restores the leading zeros lost in the conversion: 1.05 leaves a remainder of 500, written
    // as "0500", so the result is "1.0500". Four decimals are always written.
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
    // A comma anywhere makes it the decimal mark and the points before it separators, whose
    // positions are not checked: "1.234,56" is 1234.56. Without a comma, "1.234" is one unit and
    // 234 thousandths.
    const bool brasileiro = t.find(',') != std::string::npos;
    const char decimal = brasileiro ? ',' : '.';
    std::uint64_t inteiro = 0;
    int digitos = 0, casas = 0;
    std::uint64_t frac = 0;
    bool arredondaCima = false, viuDecimal = false;
    // Testing after each digit keeps `inteiro` small enough that neither the next multiplication
    // by ten nor the final scaling can wrap.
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
                // The fifth decimal alone decides the rounding, with halves away from zero.
                // Raising `casas` to 5 makes later digits count for nothing, though they must
                // still be digits.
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
    // The carry can reach the whole part: "0.99995" gives 9999 + 1 = 10000, exactly one unit.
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
