#pragma once
// The application's money: a fixed-point count of ten-thousandths (NUMERIC(15,4)).
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Currency {
  public:
    static constexpr std::int64_t Escala = 10000;

    constexpr Currency() = default;
    static constexpr Currency FromRaw(std::int64_t decimosMilesimos) { return Currency(decimosMilesimos); }
    static constexpr Currency FromInt(std::int64_t inteiro) { return Currency(inteiro * Escala); }
    // Nearest ten-thousandth, halves to even (the double is multiplied by 10000 in double
    // precision first, so 2.675 becomes 2.6750). Throws EFscException for NaN, infinity or
    // a value outside the int64 range.
    static Currency FromDouble(double valor);
    static std::optional<Currency> TryFromDouble(double valor);

    constexpr std::int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / static_cast<double>(Escala); }
    constexpr bool IsZero() const { return raw_ == 0; }

    // "-1234.5678": '.' decimal point, always 4 decimals, no thousands separators.
    std::string ToString() const;
    // Accepts "1234.5678", "-0.5", "1234" and the Brazilian "1.234,56" / "1234,5" (a text
    // with a ',' is Brazilian: '.' groups thousands). Blanks at the ends are ignored.
    // More than 4 decimals are rounded half away from zero. nullopt when not a number or
    // out of range.
    static std::optional<Currency> TryParse(std::string_view texto);
    // As TryParse; throws EFscException "Valor monetário inválido: <texto>".
    static Currency Parse(std::string_view texto);

    constexpr Currency operator-() const { return Currency(-raw_); }
    constexpr Currency operator+(Currency o) const { return Currency(raw_ + o.raw_); }
    constexpr Currency operator-(Currency o) const { return Currency(raw_ - o.raw_); }
    constexpr Currency& operator+=(Currency o) {
        raw_ += o.raw_;
        return *this;
    }
    constexpr Currency& operator-=(Currency o) {
        raw_ -= o.raw_;
        return *this;
    }
    constexpr auto operator<=>(const Currency&) const = default;
    constexpr bool operator==(const Currency&) const = default;

  private:
    constexpr explicit Currency(std::int64_t raw) : raw_(raw) {}
    std::int64_t raw_ = 0;
};

}  // namespace platform
