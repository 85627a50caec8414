#pragma once
// The application's money: a fixed-point count of ten-thousandths (NUMERIC(15,4)).
//
// Every rounding of money in the program goes through this class, with a named rounding
// mode; half away from zero is the default (2.675 -> 2.68, -0.005 -> -0.01). Arithmetic is
// exact on integers: a result that does not fit raises EFscException "Valor fora da faixa
// de valores monetários" and never falls back to floating point.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class RoundingMode {
    HalfAwayFromZero,  // 0.5 -> 1, -0.5 -> -1 (the default)
    HalfEven,          // 0.5 -> 0, 1.5 -> 2, -2.5 -> -2
    TowardZero,        // the digits beyond are dropped
};

// The quotient Numerador / Denominador rounded to an integer by the mode. Raises
// EFscException for a zero denominator or a quotient beyond 64 bits.
std::int64_t RoundedQuotient(__int128 Numerador, __int128 Denominador, RoundingMode Modo);

class Currency {
  public:
    static constexpr std::int64_t Escala = 10000;

    constexpr Currency() = default;
    static constexpr Currency FromRaw(std::int64_t decimosMilesimos) { return Currency(decimosMilesimos); }
    // Raises when the amount does not fit.
    static Currency FromInt(std::int64_t inteiro);
    // Nearest ten-thousandth by the mode (the double is multiplied by 10000 in double
    // precision first, so 2.675 becomes 2.6750). FromDouble throws EFscException for NaN,
    // infinity or a value outside the range; TryFromDouble answers empty.
    static Currency FromDouble(double valor, RoundingMode modo = RoundingMode::HalfAwayFromZero);
    static std::optional<Currency> TryFromDouble(double valor, RoundingMode modo = RoundingMode::HalfAwayFromZero);

    constexpr std::int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / static_cast<double>(Escala); }
    constexpr bool IsZero() const { return raw_ == 0; }

    // The amount at Casas decimals (0 to 4), still as money: 1.2345 at 2 is 1.2300.
    Currency Round(int Casas, RoundingMode modo = RoundingMode::HalfAwayFromZero) const;
    // The exact product of two amounts, rounded to Casas decimals (0 to 4).
    Currency Multiply(Currency outro, int Casas, RoundingMode modo = RoundingMode::HalfAwayFromZero) const;
    // The amount times a whole number (exact).
    Currency Times(std::int64_t fator) const;
    // The amount divided by a whole number, to Casas decimals (0 to 4). Raises for 0.
    Currency DivideBy(std::int64_t divisor, int Casas = 4, RoundingMode modo = RoundingMode::HalfAwayFromZero) const;
    // Percentual per cent of the amount (a rate such as 2.5 for 2.5 %), to Casas decimals.
    Currency Percent(Currency Percentual, int Casas, RoundingMode modo = RoundingMode::HalfAwayFromZero) const;

    // "-1234.5678": '.' decimal point, always 4 decimals, no thousands separators.
    std::string ToString() const;
    // Accepts "1234.5678", "-0.5", "1234" and the Brazilian "1.234,56" / "1234,5" (a text
    // with a ',' is Brazilian: '.' groups thousands). Blanks at the ends are ignored.
    // More than 4 decimals are rounded half away from zero. nullopt when not a number or
    // out of range.
    static std::optional<Currency> TryParse(std::string_view texto);
    // As TryParse; throws EFscException "Valor monetário inválido: <texto>".
    static Currency Parse(std::string_view texto);

    // Sums and differences raise when they do not fit.
    Currency operator-() const;
    Currency operator+(Currency o) const;
    Currency operator-(Currency o) const;
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }
    constexpr auto operator<=>(const Currency&) const = default;
    constexpr bool operator==(const Currency&) const = default;

  private:
    constexpr explicit Currency(std::int64_t raw) : raw_(raw) {}
    std::int64_t raw_ = 0;
};

// A double amount of the document model rounded as money to Casas decimals (0 to 4) and
// given back as a double. Raises when it does not fit the money range.
double RoundAsMoney(double valor, int Casas, RoundingMode modo = RoundingMode::HalfAwayFromZero);

}  // namespace platform
