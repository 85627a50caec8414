#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Money.h"

using namespace platform;

namespace {

TEST(Currency, FromDoubleRoundsHalvesToEven) {
    struct Caso {
        double valor;
        std::int64_t raw;
    };
    const Caso casos[] = {
        {2.675, 26750},                  // the double just below 2.675 times 10000 is 26750 in double precision
        {-2.675, -26750}, {0.00005, 0},  // 0.5 ten-thousandth: tie to even 0
        {0.00035, 4},                    // 3.5 -> 4
        {0.00025, 2},                    // 2.5 -> 2
        {0.00125, 12},                   // 12.5 -> 12
        {0.00375, 38},                   // 37.5 -> 38
        {-0.00035, -4},   {-0.00025, -2},     {0.00015, 1},  // 1.4999999999999998 in double: not a tie
        {1.00005, 10001},                                    // 10000.500000000002: just above the tie
        {0.12345, 1234},                                     // 1234.5 -> 1234
        {1.23456, 12346}, {-1.23454, -12345}, {1234567.891, 12345678910},
        {0.0, 0},
    };
    for (const auto& c : casos) EXPECT_EQ(Currency::FromDouble(c.valor).Raw(), c.raw) << c.valor;
}

TEST(Currency, FromDoubleRefusesWhatDoesNotFit) {
    EXPECT_FALSE(Currency::TryFromDouble(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Currency::TryFromDouble(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(Currency::TryFromDouble(1e15));
    EXPECT_TRUE(Currency::TryFromDouble(9e14));
    EXPECT_THROW(Currency::FromDouble(1e300), EFscException);
}

TEST(Currency, ArithmeticAndComparison) {
    const Currency a = Currency::FromRaw(15000), b = Currency::FromRaw(-2500);
    EXPECT_EQ((a + b).Raw(), 12500);
    EXPECT_EQ((a - b).Raw(), 17500);
    EXPECT_EQ((-a).Raw(), -15000);
    EXPECT_LT(b, a);
    EXPECT_EQ(Currency::FromInt(3), Currency::FromRaw(30000));
    Currency c;
    c += a;
    c -= Currency::FromInt(1);
    EXPECT_EQ(c.Raw(), 5000);
    EXPECT_DOUBLE_EQ(Currency::FromRaw(-12345).ToDouble(), -1.2345);
}

TEST(Currency, ToString) {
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
    const Caso casos[] = {
        {"1234.5678", 12345678}, {"1.234,56", 12345600}, {"1234,5", 12345000}, {" -0.5 ", -5000},
        {"+7", 70000},           {"0,00005", 1},         {"0.00004", 0},       {"-1.234.567,891", -12345678910},
        {"12.", 120000},         {",5", 5000},
    };
    for (const auto& c : casos) {
        auto v = Currency::TryParse(c.texto);
        ASSERT_TRUE(v) << c.texto;
        EXPECT_EQ(v->Raw(), c.raw) << c.texto;
    }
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
        const auto raw = static_cast<std::int64_t>(x >> (i % 40));
        const Currency c = Currency::FromRaw(i % 2 ? -raw : raw);
        ASSERT_EQ(Currency::Parse(c.ToString()), c) << c.ToString();
        ASSERT_EQ(FormatCurrency("0.0000", c, FormatoPonto), c.ToString());
        ASSERT_EQ(Currency::Parse(FormatCurrency("#,##0.0000", c, FormatoBr)), c);
    }
}

}  // namespace
