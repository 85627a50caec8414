/*
 * Checks the date type, a double that counts days from 1899-12-30 with the time of day as its
 * fraction, through encoding, decoding, month arithmetic, Firebird values, text formats and Unix
 * time. Known values pin the scale, and long round trips then cover the range. Results that depend
 * on the local offset are tested under a TimeZone object, which changes TZ for the whole process
 * until it goes out of scope. The clock behind Now and Date is also shared, so the test that
 * replaces it must put it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"

using namespace platform;

namespace {

// Sets TZ for one test and puts the old value back.
class TimeZone {
  public:
    explicit TimeZone(const char* tz) {
        // The text is copied before setenv runs, since the pointer from getenv may not stay valid
        // after the variable changes.
        if (const char* v = std::getenv("TZ")) antigo_ = v, tinha_ = true;
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again; the local time functions might otherwise go on using
        // the old zone.
        tzset();
    }
    ~TimeZone() {
        if (tinha_)
            setenv("TZ", antigo_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string antigo_;
    bool tinha_ = false;
};

// Day 0 is 1899-12-30 and earlier days are negative. 1900-03-01 is 61 because 1900 was not a leap
// year: January 1 is 2, plus 31 and 28 days.
TEST(DateTime, EncodeKnownDayNumbers) {
    struct Caso {
        int a, m, d;
        double valor;
    };
    const Caso casos[] = {
        {1899, 12, 30, 0},   {1899, 12, 31, 1},    {1900, 1, 1, 2},         {1900, 3, 1, 61},
        {1970, 1, 1, 25569}, {2000, 2, 29, 36585}, {2024, 2, 29, 45351},    {2026, 12, 15, 46371},
        {1899, 12, 29, -1},  {1, 1, 1, -693593},   {9999, 12, 31, 2958465},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(EncodeDate(c.a, c.m, c.d), c.valor) << c.a << "-" << c.m << "-" << c.d;
        int a, m, d;
        DecodeDate(c.valor, a, m, d);
        // Packs the three parts into one number, so 2026-12-15 compares as 20261215.
        EXPECT_EQ(a * 10000 + m * 100 + d, c.a * 10000 + c.m * 100 + c.d);
    }
}

TEST(DateTime, EveryDayDecodesToItself) {
    // Walk 1896-2104 (leap years, the non-leap 1900 and 2100) day by day.
    int a = 1896, m = 1, d = 1;
    // Whole days are exact in a double, so adding 1 over two centuries does not drift. The
    // calendar is advanced separately below, which makes it a check on DecodeDate rather than an
    // echo of it.
    for (double dia = EncodeDate(1896, 1, 1); dia <= EncodeDate(2104, 12, 31); dia += 1) {
        int a2, m2, d2;
        DecodeDate(dia, a2, m2, d2);
        ASSERT_EQ(a2 * 10000 + m2 * 100 + d2, a * 10000 + m * 100 + d) << dia;
        if (++d > DaysInMonth(a, m)) {
            d = 1;
            if (++m > 12) m = 1, ++a;
        }
    }
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(2100));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
}

TEST(DateTime, MillisecondsRoundTripAcrossTheWholeRange) {
    // A fixed seed gives the same dates on every run, so a failure can be repeated. It must not be
    // zero, because the shifts and XORs below would then yield zero forever.
    std::uint32_t x = 2463534242u;
    for (int i = 0; i < 20000; ++i) {
        auto next = [&x](std::uint32_t n) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return static_cast<int>(x % n);
        };
        DateParts p;
        p.ano = 1 + next(9999);
        p.mes = 1 + next(12);
        // The day is drawn last because its range depends on the year and month already chosen.
        p.dia = 1 + next(static_cast<std::uint32_t>(DaysInMonth(p.ano, p.mes)));
        p.hora = next(24);
        p.minuto = next(60);
        p.segundo = next(60);
        p.milissegundo = next(1000);
        const TDateTime dt = EncodeDateTime(p.ano, p.mes, p.dia, p.hora, p.minuto, p.segundo, p.milissegundo);
        const DateParts q = DecodeDateTime(dt);
        ASSERT_TRUE(q.ano == p.ano && q.mes == p.mes && q.dia == p.dia && q.hora == p.hora && q.minuto == p.minuto &&
                    q.segundo == p.segundo && q.milissegundo == p.milissegundo)
            << FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt);
        // Firebird time counts ten-thousandths of a second, so a millisecond is 10 units and
        // nothing is lost. The comparison is exact: the same double must come back.
        ASSERT_EQ(FromIscDateTime(ToIscDate(dt), ToIscTime(dt)), dt);
    }
}

TEST(DateTime, InvalidDatesThrow) {
    EXPECT_THROW(EncodeDate(2023, 2, 29), EFscException);
    EXPECT_THROW(EncodeDate(2024, 13, 1), EFscException);
    EXPECT_THROW(EncodeDate(0, 1, 1), EFscException);
    EXPECT_THROW(EncodeTime(24, 0, 0), EFscException);
    // The Try form reports a bad date, here April 31, through its result instead of throwing.
    EXPECT_FALSE(TryEncodeDateTime(2024, 4, 31));
    EXPECT_TRUE(TryEncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
}

TEST(DateTime, TimeOfDayRoundTripsToTheMillisecond) {
    const TDateTime dt = EncodeDateTime(2026, 12, 15, 23, 59, 59, 999);
    const DateParts p = DecodeDateTime(dt);
    EXPECT_EQ(p.ano, 2026);
    EXPECT_EQ(p.mes, 12);
    EXPECT_EQ(p.dia, 15);
    EXPECT_EQ(p.hora, 23);
    EXPECT_EQ(p.minuto, 59);
    EXPECT_EQ(p.segundo, 59);
    EXPECT_EQ(p.milissegundo, 999);
    EXPECT_EQ(DateOf(dt), EncodeDate(2026, 12, 15));
    EXPECT_NEAR(TimeOf(dt), EncodeTime(23, 59, 59, 999), 1e-12);
    // Before 1899-12-30 the time of day is the absolute fraction.
    const TDateTime antes = EncodeDateTime(1899, 12, 29, 6, 0, 0);
    // Day -1 with a quarter of a day gives -1 - 0.25, not -1 + 0.25; the fraction extends away
    // from zero.
    EXPECT_DOUBLE_EQ(antes, -1.25);
    EXPECT_EQ(DecodeDateTime(antes).hora, 6);
    EXPECT_EQ(DecodeDateTime(antes).dia, 29);
}

TEST(DateTime, IncrementsAndMonthBoundaries) {
    const TDateTime t = EncodeDateTime(2024, 1, 31, 10, 0, 0);
    // The day is cut to the length of the target month: January 31 becomes February 29 in 2024,
    // February 28 in 2025 and November 30 in 2023. The time of day is kept.
    EXPECT_EQ(IncMonth(t), EncodeDateTime(2024, 2, 29, 10, 0, 0));
    EXPECT_EQ(IncMonth(t, 13), EncodeDateTime(2025, 2, 28, 10, 0, 0));
    EXPECT_EQ(IncMonth(t, -2), EncodeDateTime(2023, 11, 30, 10, 0, 0));
    EXPECT_EQ(IncDay(t, 30), EncodeDateTime(2024, 3, 1, 10, 0, 0));
    EXPECT_EQ(StartOfTheMonth(EncodeDateTime(2024, 2, 17, 8, 0, 0)), EncodeDate(2024, 2, 1));
    // The end of a month is its last millisecond, not midnight of its last day.
    EXPECT_EQ(EndOfTheMonth(EncodeDate(2024, 2, 3)), EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
    EXPECT_EQ(EndOfTheMonth(EncodeDate(2023, 2, 3)), EncodeDateTime(2023, 2, 28, 23, 59, 59, 999));
    // Days of the week count from Sunday as 1.
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 15)), 3);  // a Tuesday
    EXPECT_EQ(DayNumber(EncodeDateTime(2026, 12, 15, 18, 0, 0)), 46371);
}

TEST(DateTime, FirebirdConversions) {
    const TDateTime dt = EncodeDateTime(2026, 12, 15, 10, 20, 30, 450);
    // Firebird's day 0 is 1858-11-17.
    EXPECT_EQ(ToIscDate(EncodeDate(1858, 11, 17)), 0);
    // 10:20:30.450 is 37230 seconds, so 372300000 units plus 4500 for the 450 ms.
    EXPECT_EQ(ToIscTime(dt), static_cast<std::uint32_t>((10 * 3600 + 20 * 60 + 30) * 10000 + 4500));
    EXPECT_EQ(FromIscDateTime(ToIscDate(dt), ToIscTime(dt)), dt);
}

TEST(DateTime, FormatDateTimePatterns) {
    const TDateTime dt = EncodeDateTime(2026, 3, 7, 9, 5, 4, 32);
    const std::pair<const char*, const char*> casos[] = {
        {"dd/mm/yyyy", "07/03/2026"},
        {"d/m/yy", "7/3/26"},
        {"hh:nn:ss.zzz", "09:05:04.032"},
        {"hh:mm", "09:05"},  // mm after hh is minutes
        {"yyyy.mm.dd_hh.nn.ss", "2026.03.07_09.05.04"},
        {"DD/MM/YYYY", "07/03/2026"},
        {"yy.mm.dd", "26.03.07"},
        {"'Dia' dd", "Dia 07"},
        {"yyyymm", "202603"},
    };
    for (const auto& [p, r] : casos) EXPECT_EQ(FormatDateTime(p, dt), r) << p;
}

TEST(DateTime, Iso8601WriteWithLocalOffset) {
    TimeZone tz("America/Sao_Paulo");
    const TDateTime dt = EncodeDateTime(2026, 12, 15, 10, 20, 30);
    EXPECT_EQ(DateTimeToIso8601(dt), "2026-12-15T10:20:30-03:00");
    EXPECT_EQ(DateTimeToIso8601(dt, 0), "2026-12-15T10:20:30+00:00");
    // 330 minutes is 5 h 30 min. A given offset changes only the suffix; the clock reading is not
    // shifted.
    EXPECT_EQ(DateTimeToIso8601(dt, 330), "2026-12-15T10:20:30+05:30");
    EXPECT_EQ(DateTimeToIso8601NoOffset(dt), "2026-12-15T10:20:30");
    // Brazil had summer time until 2019.
    EXPECT_EQ(LocalUtcOffsetMinutes(EncodeDateTime(2018, 1, 10, 12, 0, 0)), -120);
    // This second object saves the São Paulo setting, not the original one. Locals are destroyed
    // in reverse order, so it restores São Paulo first and tz then restores what was there before
    // the test.
    TimeZone utc("UTC");
    EXPECT_EQ(DateTimeToIso8601(dt), "2026-12-15T10:20:30+00:00");
}

TEST(DateTime, Iso8601Read) {
    TimeZone tz("America/Sao_Paulo");
    struct Caso {
        const char* texto;
        bool ok;
        bool fuso;
        int minutos;
        TDateTime valor;
    };
    const TDateTime base = EncodeDateTime(2026, 12, 15, 10, 20, 30);
    const Caso casos[] = {
        {"2026-12-15T10:20:30-03:00", true, true, -180, base},
        {"2026-12-15T10:20:30", true, false, 0, base},
        {"2026-12-15T10:20:30Z", true, true, 0, base},
        {"2026-12-15T10:20:30.250+0100", true, true, 60, base + EncodeTime(0, 0, 0, 250)},
        {"2026-12-15 10:20", true, false, 0, EncodeDateTime(2026, 12, 15, 10, 20, 0)},
        {"2026-12-15", true, false, 0, EncodeDate(2026, 12, 15)},
        {"2026-02-30", false, false, 0, 0},
        {"2026-12-15T25:00:00", false, false, 0, 0},
        {"15/12/2026", false, false, 0, 0},
        {"2026-12-15T10:20:30-3", false, false, 0, 0},
        {"", false, false, 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        auto r = ParseIso8601(c.texto);
        ASSERT_EQ(r.has_value(), c.ok);
        // A refused text leaves the result empty, so it must not be dereferenced below.
        if (!c.ok) continue;
        EXPECT_EQ(r->temFuso, c.fuso);
        EXPECT_EQ(r->fusoMinutos, c.minutos);
        // The tolerance is under a tenth of a millisecond; it allows for the case whose expected
        // value is a sum of two doubles.
        EXPECT_NEAR(r->valor, c.valor, 1e-9);
    }
    EXPECT_EQ(*Iso8601ToLocal("2026-12-15T13:20:30Z"), base);
    EXPECT_EQ(*Iso8601ToLocal("2026-12-15T10:20:30-03:00"), base);
    // 08:20:30 at -05:00 is 13:20:30 UTC, which is 10:20:30 at -03:00. The next check keeps the
    // written clock reading and ignores the offset.
    EXPECT_EQ(*Iso8601ToLocal("2026-12-15T08:20:30-05:00"), base);
    EXPECT_EQ(*Iso8601ToDateTime("2026-12-15T08:20:30-05:00"), EncodeDateTime(2026, 12, 15, 8, 20, 30));
    EXPECT_FALSE(Iso8601ToLocal("0001-01-01T00:30:00+05:00"));  // before year 1 in local time
    EXPECT_FALSE(Iso8601ToLocal("nada"));
}

TEST(DateTime, InjectableClock) {
    // The test keeps its own pointer to the clock it installs, so it can move the time later
    // without installing another.
    auto fixo = std::make_shared<FixedClock>(EncodeDateTime(2024, 2, 29, 23, 0, 0));
    SetClock(fixo);
    EXPECT_EQ(Now(), EncodeDateTime(2024, 2, 29, 23, 0, 0));
    EXPECT_EQ(Date(), EncodeDate(2024, 2, 29));
    fixo->Set(EncodeDate(2025, 1, 1));
    EXPECT_EQ(Date(), EncodeDate(2025, 1, 1));
    // Without this, later tests in the same process would still see the fixed time.
    SetClock(nullptr);
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
    EXPECT_EQ(GetClock(), nullptr);
}

TEST(DateTime, UnixLocalRoundTrip) {
    TimeZone tz("America/Sao_Paulo");
    // Unix time 0 is midnight UTC on 1970-01-01, three hours ahead of São Paulo, hence 21:00 the
    // day before.
    EXPECT_EQ(FromUnixLocal(0), EncodeDateTime(1969, 12, 31, 21, 0, 0));
    const TDateTime dt = EncodeDateTime(2026, 12, 15, 10, 20, 30);
    EXPECT_EQ(FromUnixLocal(ToUnixLocal(dt)), dt);
}

}  // namespace
