/*
 * Checks an amount type that stores a whole number of ten-thousandths, so 2.675 is held as raw
 * 26750. One table runs conversions, products, divisions and percentages under three rounding
 * modes, and later cases cover overflow, comparison and text. Expectations mostly compare raw
 * integers, which keeps binary fractions out of the checks. The last case joins writing,
 * formatting and parsing by sending many generated amounts through all three.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Money.h"

using namespace platform;

namespace {

// One table for every rounding of money: the conversion from double, the rounding to fewer
// decimals, products, divisions and percentages, under each named mode.
TEST(Currency, TabelaDeArredondamento) {
    using M = RoundingMode;
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
    // The operation takes the mode as its parameter, so one row can be run three times. The
    // expected values are raw ten-thousandths.
    struct Caso {
        const char* operacao;
        std::function<Currency(M)> calcula;
        std::int64_t longe, par, zero;  // HalfAwayFromZero, HalfEven, TowardZero
    };
    // The value is captured by copy because the returned function runs after this call has ended.
    auto d = [](double v) { return [v](M m) { return Currency::FromDouble(v, m); }; };
    // With 2 decimals the result is a multiple of raw 100, with 0 decimals a multiple of 10000.
    auto r = [](std::int64_t raw, int casas) { return [=](M m) { return Currency::FromRaw(raw).Round(casas, m); }; };
    // Half rows tell the modes apart. Raw 26650 at 2 decimals lies midway between 26600 and 26700:
    // away from zero gives 26700, even gives 26600 because 266 is even, toward zero gives 26600.
    // For 26750 the even neighbour is 26800. In "0.05 / 2", 500 / 2 = 250 lies between 200 and
    // 300, giving 300, 200, 200. In "5 % de 10.10", 101000 x 5 / 100 = 5050 gives 5100, 5000,
    // 5000. In "1 / 32 a 4", 10000 / 32 = 312.5 gives 313, 312, 312.
    const Caso casos[] = {
        // From double: the product by 10000 is taken in double precision.
        {"2.675", d(2.675), 26750, 26750, 26750},  // just below 2.675, but 26750 in double
        {"-2.675", d(-2.675), -26750, -26750, -26750},
        {"0.00005", d(0.00005), 1, 0, 0},  // an exact half ten-thousandth
        {"0.00035", d(0.00035), 4, 4, 3},
        {"0.00025", d(0.00025), 3, 2, 2},
        {"-0.00025", d(-0.00025), -3, -2, -2},
        {"-0.00035", d(-0.00035), -4, -4, -3},
        {"0.00015", d(0.00015), 1, 1, 1},              // 1.4999999999999998: no half
        {"1.00005", d(1.00005), 10001, 10001, 10000},  // 10000.500000000002: just above the half
        {"0.12345", d(0.12345), 1235, 1234, 1234},
        {"1234567.891", d(1234567.891), 12345678910, 12345678910, 12345678910},
        {"0", d(0.0), 0, 0, 0},
        // To fewer decimals.
        {"2.675 a 2", r(26750, 2), 26800, 26800, 26700},
        {"2.665 a 2", r(26650, 2), 26700, 26600, 26600},
        {"-2.665 a 2", r(-26650, 2), -26700, -26600, -26600},
        {"0.0049 a 2", r(49, 2), 0, 0, 0},
        {"0.005 a 2", r(50, 2), 100, 0, 0},
        {"2.5 a 0", r(25000, 0), 30000, 20000, 20000},
        {"3.5 a 0", r(35000, 0), 40000, 40000, 30000},
        {"-2.5 a 0", r(-25000, 0), -30000, -20000, -20000},
        {"1.2345 a 4", r(12345, 4), 12345, 12345, 12345},
        {"minimo a 2", r(std::numeric_limits<std::int64_t>::min(), 2), -9223372036854775800, -9223372036854775800,
         -9223372036854775800},
        // Products at 2 decimals.
        {"3 x 0.3333", [](M m) { return Currency::FromInt(3).Multiply(Currency::FromRaw(3333), 2, m); }, 10000, 10000,
         9900},
        {"-1.5 x 0.005", [](M m) { return Currency::FromRaw(-15000).Multiply(Currency::FromRaw(50), 2, m); }, -100,
         -100, 0},
        {"1.5 x 0.005", [](M m) { return Currency::FromRaw(15000).Multiply(Currency::FromRaw(50), 2, m); }, 100, 100,
         0},
        {"0.5 x 0.01", [](M m) { return Currency::FromRaw(5000).Multiply(Currency::FromRaw(100), 2, m); }, 100, 0, 0},
        {"1000000 x 1000000", [](M m) { return Currency::FromInt(1000000).Multiply(Currency::FromInt(1000000), 2, m); },
         10000000000000000, 10000000000000000, 10000000000000000},  // beyond 64-bit intermediates: still exact
        // Divisions by a whole number at 2 decimals.
        {"10 / 3", [](M m) { return Currency::FromInt(10).DivideBy(3, 2, m); }, 33300, 33300, 33300},
        {"0.05 / 2", [](M m) { return Currency::FromRaw(500).DivideBy(2, 2, m); }, 300, 200, 200},
        {"-0.05 / 2", [](M m) { return Currency::FromRaw(-500).DivideBy(2, 2, m); }, -300, -200, -200},
        {"0.05 / -2", [](M m) { return Currency::FromRaw(500).DivideBy(-2, 2, m); }, -300, -200, -200},
        {"1 / 8 a 4", [](M m) { return Currency::FromInt(1).DivideBy(8, 4, m); }, 1250, 1250, 1250},
        {"1 / 16 a 4", [](M m) { return Currency::FromInt(1).DivideBy(16, 4, m); }, 625, 625, 625},
        {"1 / 32 a 4", [](M m) { return Currency::FromInt(1).DivideBy(32, 4, m); }, 313, 312, 312},
        // Percentages at 2 decimals.
        {"5 % de 10.10", [](M m) { return Currency::FromRaw(101000).Percent(Currency::FromInt(5), 2, m); }, 5100, 5000,
         5000},
        {"2.5 % de 1000", [](M m) { return Currency::FromInt(1000).Percent(Currency::FromRaw(25000), 2, m); }, 250000,
         250000, 250000},
        {"-3 % de 0.5", [](M m) { return Currency::FromRaw(5000).Percent(Currency::FromInt(-3), 2, m); }, -200, -200,
         -100},
        // The limits.
        {"maximo a 4", [](M m) { return Currency::FromRaw(Max).Round(4, m); }, Max, Max, Max},
        {"minimo a 4", [](M m) { return Currency::FromRaw(Min).Round(4, m); }, Min, Min, Min},
        {"maximo / 1", [](M m) { return Currency::FromRaw(Max).DivideBy(1, 4, m); }, Max, Max, Max},
        {"maximo x 1", [](M m) { return Currency::FromRaw(Max).Multiply(Currency::FromInt(1), 4, m); }, Max, Max, Max},
        {"minimo x 1", [](M m) { return Currency::FromRaw(Min).Multiply(Currency::FromInt(1), 4, m); }, Min, Min, Min},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(c.calcula(M::HalfAwayFromZero).Raw(), c.longe) << c.operacao;
        EXPECT_EQ(c.calcula(M::HalfEven).Raw(), c.par) << c.operacao;
        EXPECT_EQ(c.calcula(M::TowardZero).Raw(), c.zero) << c.operacao;
    }
    // The default is half away from zero.
    EXPECT_EQ(Currency::FromDouble(0.00025).Raw(), 3);
    // Half-even and toward zero would both give 26600 here, so this value identifies the default.
    EXPECT_EQ(Currency::FromRaw(26650).Round(2).Raw(), 26700);
}

// What does not fit raises; it never becomes a double.
TEST(Currency, EstouroLevantaErro) {
    // The largest amount is 922337203685477.5807; the smallest lies one ten-thousandth further
    // from zero.
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
    // Each entry fails for its own reason. Negating Min needs one unit more than Max. Max rounded
    // to 0 decimals goes up, as .5807 is over half, to raw 9223372036854780000, which is past the
    // limit. Max / 1000 fits as an integer but not once scaled by 10000. Round(5) asks for more
    // decimals than the four stored. The lambdas need no capture, since Max and Min are constants
    // used by value.
    const std::function<void()> casos[] = {
        [] { (void)(Currency::FromRaw(Max) + Currency::FromRaw(1)); },
        [] { (void)(Currency::FromRaw(Min) - Currency::FromRaw(1)); },
        [] { (void)(-Currency::FromRaw(Min)); },
        [] {
            // The compound operator must raise as well, not only the plain sum.
            Currency c = Currency::FromRaw(Max);
            c += Currency::FromRaw(1);
        },
        [] { (void)Currency::FromRaw(Max).Round(0); },  // rounds up past the largest amount
        [] { (void)Currency::FromRaw(Min).Round(0); },
        [] { (void)Currency::FromInt(1000000000).Multiply(Currency::FromInt(1000000000), 2); },
        [] { (void)Currency::FromRaw(Max).Times(2); },
        [] { (void)Currency::FromRaw(Min).DivideBy(-1); },
        [] { (void)Currency::FromInt(1).DivideBy(0); },
        [] { (void)Currency::FromInt(Max / 1000); },
        [] { (void)Currency::FromRaw(Max).Percent(Currency::FromInt(200), 2); },
        [] { (void)Currency::FromInt(1).Round(5); },
        [] { (void)RoundAsMoney(1e300, 2); },
    };
    // The index is the only label a failing entry has, so new entries are best added at the end.
    for (std::size_t i = 0; i < std::size(casos); ++i) EXPECT_THROW(casos[i](), EFscException) << "caso " << i;
    // Working right beside the limit is still allowed as long as the result fits.
    EXPECT_EQ((Currency::FromRaw(Max) - Currency::FromRaw(1)).Raw(), Max - 1);
    // The double nearest to 2.675 is slightly below it, and rounding that binary value directly
    // would give 2.67. The decimal result is expected, here and for -1.005.
    EXPECT_DOUBLE_EQ(RoundAsMoney(2.675, 2), 2.68);
    EXPECT_DOUBLE_EQ(RoundAsMoney(-1.005, 2), -1.01);
}

TEST(Currency, FromDoubleRefusesWhatDoesNotFit) {
    // NaN compares false with every bound, so a plain "too large or too small" test would let it
    // through.
    EXPECT_FALSE(Currency::TryFromDouble(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Currency::TryFromDouble(std::numeric_limits<double>::infinity()));
    // Scaled by 10000, 1e15 becomes 1e19, above the 64-bit limit of about 9.22e18; 9e14 becomes
    // 9e18 and fits.
    EXPECT_FALSE(Currency::TryFromDouble(1e15));
    EXPECT_TRUE(Currency::TryFromDouble(9e14));
    // The same refusal is an exception here, where TryFromDouble returns an empty result.
    EXPECT_THROW(Currency::FromDouble(1e300), EFscException);
}

TEST(Currency, ArithmeticAndComparison) {
    const Currency a = Currency::FromRaw(15000), b = Currency::FromRaw(-2500);
    EXPECT_EQ((a + b).Raw(), 12500);
    EXPECT_EQ((a - b).Raw(), 17500);
    EXPECT_EQ((-a).Raw(), -15000);
    EXPECT_LT(b, a);
    EXPECT_EQ(Currency::FromInt(3), Currency::FromRaw(30000));
    // A default amount starts at zero: 0 + 15000 - 10000 = 5000.
    Currency c;
    c += a;
    c -= Currency::FromInt(1);
    EXPECT_EQ(c.Raw(), 5000);
    EXPECT_DOUBLE_EQ(Currency::FromRaw(-12345).ToDouble(), -1.2345);
}

TEST(Currency, ToString) {
    // For raw -1 the whole part is 0 and carries no sign, so the minus has to come from the amount
    // itself. The smallest amount has no positive counterpart in 64 bits, so its digits cannot
    // come from simply negating it.
    const std::pair<std::int64_t, const char*> casos[] = {
        {0, "0.0000"},
        {1, "0.0001"},
        {-1, "-0.0001"},
        {12345678, "1234.5678"},
        {-50000, "-5.0000"},
        {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
        {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
    };
    for (const auto& [raw, txt] : casos) EXPECT_EQ(Currency::FromRaw(raw).ToString(), txt);
}

TEST(Currency, ParseDottedAndBrazilian) {
    struct Caso {
        const char* texto;
        std::int64_t raw;
    };
    // With a comma present, the comma is the decimal mark and dots only group; without one, a
    // single dot is the decimal mark. A fifth decimal is rounded: 0,00005 is half a unit and gives
    // 1, 0.00004 gives 0. Digits may be absent on one side of the mark.
    const Caso casos[] = {
        {"1234.5678", 12345678}, {"1.234,56", 12345600}, {"1234,5", 12345000}, {" -0.5 ", -5000},
        {"+7", 70000},           {"0,00005", 1},         {"0.00004", 0},       {"-1.234.567,891", -12345678910},
        {"12.", 120000},         {",5", 5000},
    };
    for (const auto& c : casos) {
        auto v = Currency::TryParse(c.texto);
        // Stops here on an empty result, because the next line dereferences it.
        ASSERT_TRUE(v) << c.texto;
        EXPECT_EQ(v->Raw(), c.raw) << c.texto;
    }
    // "1.2.3" has two dots and no comma, so neither reading fits. The last entry is well formed
    // but too large.
    for (const char* ruim : {"", "-", "abc", "1,2,3", "1.2.3", "1e5", "12 34", "99999999999999999999"})
        EXPECT_FALSE(Currency::TryParse(ruim)) << ruim;
    EXPECT_THROW(Currency::Parse("x"), EFscException);
    EXPECT_EQ(Currency::Parse(Currency::FromRaw(-987654321).ToString()).Raw(), -987654321);
}

TEST(Currency, TextRoundTripsOverManyValues) {
    std::uint64_t x = 88172645463325252ULL;  // xorshift: the same values on every run
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The changing shift spreads the amounts from very large ones down to about 24 bits.
        const auto raw = static_cast<std::int64_t>(x >> (i % 40));
        // Negation cannot overflow: an odd i gives a shift of at least 1, which leaves raw without
        // its sign bit.
        const Currency c = Currency::FromRaw(i % 2 ? -raw : raw);
        // ASSERT ends the loop at the first mismatch instead of reporting thousands.
        ASSERT_EQ(Currency::Parse(c.ToString()), c) << c.ToString();
        ASSERT_EQ(FormatCurrency("0.0000", c, FormatoPonto), c.ToString());
        // Grouped text with a decimal comma must parse back to the same amount.
        ASSERT_EQ(Currency::Parse(FormatCurrency("#,##0.0000", c, FormatoBr)), c);
    }
}

}  // namespace
