#pragma once
// Number formatting and parsing with explicit separators, independent of the process
// locale (nothing here reads LC_NUMERIC).
#include <optional>
#include <string>
#include <string_view>

#include "platform/Money.h"

namespace platform {

struct FormatoNumero {
    char decimal = ',';
    char milhar = '.';  // '\0' = none
};
inline constexpr FormatoNumero FormatoBr{',', '.'};
inline constexpr FormatoNumero FormatoPonto{'.', '\0'};

// Pascal FormatFloat patterns: '0' digit, '#' optional digit, ',' in the integer part
// turns on thousands grouping, '.' places the decimal point, ';' separates the
// positive;negative;zero sections, text in quotes is copied. The value is read with 15
// significant digits and rounded half away from zero at the last place of the pattern.
// The output uses the given separators: FormatFloat("#,##0.00", 1234.5, FormatoBr) == "1.234,50".
std::string FormatFloat(std::string_view pattern, double valor, FormatoNumero fmt = FormatoBr);
// The same patterns on money, exactly (no floating point).
std::string FormatCurrency(std::string_view pattern, Currency valor, FormatoNumero fmt = FormatoBr);

// Brazilian money-like text: FormatFloatBr(1234.5) == "1.234,50".
std::string FormatFloatBr(double valor, std::string_view pattern = "#,##0.00");
// Fixed places with '.', no grouping, half away from zero, never "-0.00": for XML and JSON.
std::string FloatToStrDot(double valor, int casas = 2);
// Shortest text with up to 15 significant digits (Pascal FloatToStr), with the given
// decimal separator: 1500.5 -> "1500,5"; 0.1 -> "0,1"; 1e20 -> "1E20".
std::string FloatToStrG(double valor, char decimal = ',');
// Integers with thousands separators: 1234567 -> "1.234.567".
std::string FormatInteger(long long valor, char milhar = '.');

// Strict reading in one format: optional sign, digits, optional decimal separator and
// decimals, optional exponent; blanks at the ends ignored; thousands separators are
// refused (as Pascal StrToFloat).
std::optional<double> TryStrToFloat(std::string_view texto, char decimal);
double StrToFloatDef(std::string_view texto, double padrao, char decimal);
// Lenient reading of a Brazilian or dotted number: with a ',' the text is Brazilian
// ("1.234,56": '.' groups thousands); otherwise '.' is the decimal point ("1234.56").
std::optional<double> TryParseNumber(std::string_view texto);
double ParseNumberDef(std::string_view texto, double padrao = 0.0);

}  // namespace platform
