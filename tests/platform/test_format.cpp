/*
 * Checks number formatting and parsing against tables of exact texts, for doubles and for the
 * fixed-point Currency type. The main table serves twice: once against its expected texts, and
 * once inside RunTables, whose output must be identical under the starting locale and the
 * Brazilian one. That second use guards against library calls that take their decimal mark from
 * the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include "platform/Format.h"

using namespace platform;

namespace {

struct FloatCase {
    const char* pattern;
    double valor;
    const char* br;  // with ',' decimal and '.' thousands
};

// In a pattern the comma asks for thousands separators and the dot marks the decimals, whatever
// characters the output uses. Sections split by semicolons serve positive, negative and zero
// values; 0.001 takes the third because it rounds to zero at two places.
const FloatCase kFloatCases[] = {
    {"#,###,##0.00", 1234567.891, "1.234.567,89"},
    {"#0.00", 1234567.891, "1234567,89"},
    {"#,###,##0", 1234567.891, "1.234.568"},
    {"#0", 0.5, "1"},  // half away from zero
    {"#0", -0.5, "-1"},
    {"#0", 2.5, "3"},
    {"0.00", 2.675, "2,68"},  // read with 15 significant digits first
    {"0.00", -2.675, "-2,68"},
    {"0.00", 1.005, "1,01"},
    {"0.00", -0.001, "0,00"},  // never "-0,00"
    {"0.0000", 1.23456, "1,2346"},
    {"0.0000", 0, "0,0000"},
    {"#,##0.00", 999.995, "1.000,00"},
    {"#,##0.00", -1234.5, "-1.234,50"},
    {"#,###,##0.0000000000", 0.1234567891, "0,1234567891"},
    {"0.##", 1.5, "1,5"},
    {"0.##", 2, "2"},
    {"#.##", 0.25, ",25"},
    {"00000", 42, "00042"},
    {"R$ #,##0.00", 1500.5, "R$ 1.500,50"},
    {"0.00%", 12.345, "12,35%"},
    {"#,##0.00;(#,##0.00)", -5, "(5,00)"},
    {"#,##0.00;(#,##0.00);zero", 0.001, "zero"},
    {"#,##0", 123, "123"},
    {"#,##0", 1e15, "1.000.000.000.000.000"},
};

std::vector<std::string> RunTables() {
    std::vector<std::string> r;
    for (const auto& c : kFloatCases) {
        r.push_back(FormatFloat(c.pattern, c.valor, FormatoBr));
        r.push_back(FormatFloat(c.pattern, c.valor, FormatoPonto));
    }
    r.push_back(FormatFloatBr(1234.56));
    r.push_back(FloatToStrDot(1500.5, 2));
    r.push_back(FloatToStrG(1500.5));
    // Parsed values are turned back into text, so a parser that followed the locale would also
    // show up as a difference in the list.
    r.push_back(FloatToStrDot(ParseNumberDef("1.234,56"), 4));
    r.push_back(FloatToStrDot(StrToFloatDef("3,5", -1, ','), 4));
    r.push_back(FormatInteger(-1234567));
    r.push_back(FloatToStrG(0.1 + 0.2, '.'));
    // The raw value counts ten-thousandths, so this is -12345.6789.
    r.push_back(FormatCurrency("#,##0.00", Currency::FromRaw(-123456789)));
    return r;
}

TEST(FormatFloat, PatternTable) {
    for (const auto& c : kFloatCases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.valor));
        EXPECT_EQ(FormatFloat(c.pattern, c.valor, FormatoBr), c.br);
        // The same with '.' decimal point and no thousands separator.
        std::string ponto;
        // Derives the second expected text from the first: "1.234.567,89" loses its dots and its
        // comma becomes a dot, giving "1234567.89".
        for (char ch : std::string(c.br))
            if (ch == ',')
                ponto.push_back('.');
            else if (ch != '.')
                ponto.push_back(ch);
        EXPECT_EQ(FormatFloat(c.pattern, c.valor, FormatoPonto), ponto);
    }
}

TEST(FormatFloat, SameOutputUnderCAndBrazilianLocale) {
    const std::vector<std::string> c = RunTables();
    const char* antigo = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the text behind the pointer.
    const std::string salvo = antigo ? antigo : "C";
    // Tried first because building a std::locale from a missing name throws, while this call
    // returns null and changes nothing.
    if (!std::setlocale(LC_ALL, "pt_BR.UTF-8")) GTEST_SKIP() << "pt_BR.UTF-8 is not installed";
    const std::locale global = std::locale::global(std::locale("pt_BR.UTF-8"));
    const std::vector<std::string> br = RunTables();
    std::locale::global(global);
    // Comes last because setting the global C++ locale can change the C locale too.
    std::setlocale(LC_ALL, salvo.c_str());
    EXPECT_EQ(c, br);
}

// Raw values are ten-thousandths: 12345678 is 1234.5678, shown as 1.234,57. The largest 64-bit
// value has 19 digits, more than a double can hold exactly, so this case fails if the amount
// passes through one.
TEST(FormatCurrency, ExactDigits) {
    const std::pair<std::int64_t, const char*> casos[] = {
        {12345678, "1.234,57"},
        {12345000, "1.234,50"},
        {-12345678, "-1.234,57"},
        {50, "0,01"},   // 0.0050 rounds away from zero
        {-49, "0,00"},  // never "-0,00"
        {9223372036854775807LL, "922.337.203.685.477,58"},
    };
    for (const auto& [raw, txt] : casos) EXPECT_EQ(FormatCurrency("#,###,##0.00", Currency::FromRaw(raw)), txt);
    EXPECT_EQ(FormatCurrency("#0.0000", Currency::FromRaw(-1)), "-0,0001");
    EXPECT_EQ(FormatCurrency("#0", Currency::FromRaw(25000), FormatoPonto), "3");
}

// The number of places is fixed, zeros included. 0.125 is an exact tie in binary and must go up to
// 0.13, where printf rounding to even would give 0.12.
TEST(FloatToStrDot, FixedPlacesForXml) {
    const std::tuple<double, int, const char*> casos[] = {
        {1500.5, 2, "1500.50"}, {-0.004, 2, "0.00"},      {0.125, 2, "0.13"}, {1234567.891, 2, "1234567.89"},
        {2.5, 0, "3"},          {0.1 + 0.2, 4, "0.3000"}, {-1.5, 1, "-1.5"},  {100, 6, "100.000000"},
    };
    for (const auto& [v, casas, txt] : casos) EXPECT_EQ(FloatToStrDot(v, casas), txt) << v;
}

// 0.1 + 0.2 is 0.30000000000000004 with 17 digits; at 15 it is 0,3. 1e20 needs more than 15 digits
// before the decimal mark, so it takes an exponent.
TEST(FloatToStrG, ShortestFifteenDigits) {
    const std::pair<double, const char*> casos[] = {
        {1500.5, "1500,5"},
        {0.1, "0,1"},
        {0.1 + 0.2, "0,3"},
        {-2, "-2"},
        {0, "0"},
        {1e20, "1E20"},
        {123456789012345.0, "123456789012345"},
        {0.00001, "0,00001"},
        {1.5e-7, "1,5E-7"},
    };
    for (const auto& [v, txt] : casos) EXPECT_EQ(FloatToStrG(v), txt) << v;
    EXPECT_EQ(FloatToStrG(2.25, '.'), "2.25");
    EXPECT_EQ(FormatInteger(1234567), "1.234.567");
    EXPECT_EQ(FormatInteger(-1000), "-1.000");
    EXPECT_EQ(FormatInteger(999), "999");
}

// The strict parser accepts just the given decimal mark, while the lenient one works out which
// mark is the decimal. Both return an empty result on failure, and the Def forms return a default
// instead.
TEST(ParseNumber, StrictAndLenient) {
    EXPECT_EQ(TryStrToFloat("1234,56", ','), 1234.56);
    EXPECT_EQ(TryStrToFloat(" -1,5e3 ", ','), -1500.0);
    EXPECT_FALSE(TryStrToFloat("1.234,56", ','));  // thousands separators refused
    EXPECT_FALSE(TryStrToFloat("1,5", '.'));
    EXPECT_FALSE(TryStrToFloat("", '.'));
    EXPECT_FALSE(TryStrToFloat("abc", '.'));
    EXPECT_FALSE(TryStrToFloat("1e", '.'));
    // Too large for a double: refused, not turned into infinity.
    EXPECT_FALSE(TryStrToFloat("1e999", '.'));
    EXPECT_EQ(TryStrToFloat("+.5", '.'), 0.5);
    EXPECT_EQ(StrToFloatDef("x", 7.0, ','), 7.0);
    const std::pair<const char*, double> leniente[] = {
        {"1.234,56", 1234.56}, {"1234.56", 1234.56}, {"1.234", 1.234}, {"-0,5", -0.5}, {"10", 10},
    };
    // With both marks present the dot separates thousands, but a lone dot is the decimal mark, so
    // "1.234" is 1.234 and not 1234.
    for (const auto& [t, v] : leniente) EXPECT_EQ(TryParseNumber(t), v) << t;
    EXPECT_FALSE(TryParseNumber("1,2,3"));
    // A currency sign is not skipped; the text fails to parse and the default of 0 comes back.
    EXPECT_EQ(ParseNumberDef("R$ 5"), 0.0);
}

}  // namespace
