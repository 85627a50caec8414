/*
 * Converts between calendar fields, text, Unix and Firebird times and a TDateTime, a double whose
 * whole part counts days from 1899-12-30 and whose fraction is the time of day. Split and Compose
 * turn that double into a day number and whole milliseconds and back, while DaysFromCivil and
 * CivilFromDays link day numbers to dates. Two pieces of shared state each have their own mutex:
 * the replaceable clock behind Now and the zone mode behind FusoHorarioMinutos. Conversions from
 * and to Unix time use the system zone and ignore that mode.
 */
#include "platform/DateTime.h"

#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace platform {

namespace {

constexpr std::int64_t kMsPorDia = 86400000;
constexpr std::int64_t kUnixDia0 = 25569;  // 1970-01-01 as a day number
constexpr std::int32_t kIscDia0 = 15018;   // 1899-12-30 as a Firebird ISC_DATE

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to start in March, so a leap day falls at its end and one formula covers
    // the month lengths. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080,
    // and 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    // Rounds toward minus infinity, since plain division would put year -1 in era 0 and make yoe
    // negative.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, with the same March-based year. For z = 0, doe is 135080, yoe 369, doy
// 306 and mp 10, which gives day 1, month 1 and year 1969 + 1.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before doe so that dividing by 365 gives 0 to 399; the last term
    // keeps the final day of the era, 146096, in year 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Day number and milliseconds of the day, rounded to the nearest millisecond.
void Split(TDateTime dt, std::int64_t& dia, std::int64_t& ms) {
    if (dt >= 0) {
        // Rounding the whole value at once lets 23:59:59.9996 become 00:00 of the next day instead
        // of 86400000 ms. 1.25 gives day 1 and 21600000 ms.
        const auto total = static_cast<std::int64_t>(std::llround(dt * static_cast<double>(kMsPorDia)));
        dia = total / kMsPorDia;
        ms = total % kMsPorDia;
        return;
    }
    // Below zero the fraction still counts forward from midnight of the day in the whole part:
    // -1.25 is day -1 at 06:00, and -0.25 reads as day 0 at 06:00.
    dia = static_cast<std::int64_t>(std::trunc(dt));
    ms = static_cast<std::int64_t>(
        std::llround(std::fabs(dt - static_cast<double>(dia)) * static_cast<double>(kMsPorDia)));
    if (ms >= kMsPorDia) {
        dia -= 1;
        ms -= kMsPorDia;
    }
}

// Gives the time the sign of the day, as Split expects: day -1 and 21600000 ms make -1.25, where
// adding would make -0.75.
TDateTime Compose(std::int64_t dia, std::int64_t ms) {
    const double t = static_cast<double>(ms) / static_cast<double>(kMsPorDia);
    return dia < 0 ? static_cast<double>(dia) - t : static_cast<double>(dia) + t;
}

std::string Pad(long long v, int largura) {
    std::string s = std::to_string(v < 0 ? -v : v);
    if (static_cast<int>(s.size()) < largura) s.insert(0, static_cast<std::size_t>(largura) - s.size(), '0');
    return v < 0 ? "-" + s : s;
}

std::mutex& ClockMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<IClock>& ClockSlot() {
    static std::shared_ptr<IClock> c;
    return c;
}

}  // namespace

bool IsLeapYear(int ano) { return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0; }

// Gives 0 for a month outside 1 to 12, which also keeps the table index in range.
int DaysInMonth(int ano, int mes) {
    static const int dias[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mes < 1 || mes > 12) return 0;
    return mes == 2 && IsLeapYear(ano) ? 29 : dias[mes - 1];
}

bool IsValidDate(int ano, int mes, int dia) {
    return ano >= 1 && ano <= 9999 && mes >= 1 && mes <= 12 && dia >= 1 && dia <= DaysInMonth(ano, mes);
}

// Returns nullopt for a bad value, where EncodeDate and EncodeDateTime throw. Years run from 1 to
// 9999, and neither 24:00 nor second 60 is accepted.
std::optional<TDateTime> TryEncodeDateTime(int ano, int mes, int dia, int hora, int minuto, int segundo,
                                           int milissegundo) {
    if (!IsValidDate(ano, mes, dia)) return std::nullopt;
    if (hora < 0 || hora > 23 || minuto < 0 || minuto > 59 || segundo < 0 || segundo > 59 || milissegundo < 0 ||
        milissegundo > 999)
        return std::nullopt;
    const std::int64_t d = DaysFromCivil(ano, static_cast<unsigned>(mes), static_cast<unsigned>(dia)) + kUnixDia0;
    const std::int64_t ms = ((hora * 60LL + minuto) * 60LL + segundo) * 1000LL + milissegundo;
    return Compose(d, ms);
}

TDateTime EncodeDate(int ano, int mes, int dia) {
    auto r = TryEncodeDateTime(ano, mes, dia);
    if (!r) throw EFscException("Data inválida: " + Pad(dia, 2) + "/" + Pad(mes, 2) + "/" + Pad(ano, 4));
    return *r;
}

// Gives just the fraction of a day, from 0 up to but not including 1: 06:00 is 0.25.
TDateTime EncodeTime(int hora, int minuto, int segundo, int milissegundo) {
    if (hora < 0 || hora > 23 || minuto < 0 || minuto > 59 || segundo < 0 || segundo > 59 || milissegundo < 0 ||
        milissegundo > 999)
        throw EFscException("Hora inválida: " + Pad(hora, 2) + ":" + Pad(minuto, 2) + ":" + Pad(segundo, 2));
    return static_cast<double>(((hora * 60LL + minuto) * 60LL + segundo) * 1000LL + milissegundo) /
           static_cast<double>(kMsPorDia);
}

TDateTime EncodeDateTime(int ano, int mes, int dia, int hora, int minuto, int segundo, int milissegundo) {
    auto r = TryEncodeDateTime(ano, mes, dia, hora, minuto, segundo, milissegundo);
    if (!r)
        throw EFscException("Data/hora inválida: " + Pad(dia, 2) + "/" + Pad(mes, 2) + "/" + Pad(ano, 4) + " " +
                            Pad(hora, 2) + ":" + Pad(minuto, 2) + ":" + Pad(segundo, 2));
    return *r;
}

// All parts come from one rounding in Split, so a positive value that rounds up to midnight shows
// the next date with 00:00:00.000, not the old date.
DateParts DecodeDateTime(TDateTime dt) {
    std::int64_t dia, ms;
    Split(dt, dia, ms);
    DateParts p;
    CivilFromDays(dia - kUnixDia0, p.ano, p.mes, p.dia);
    p.milissegundo = static_cast<int>(ms % 1000);
    ms /= 1000;
    p.segundo = static_cast<int>(ms % 60);
    ms /= 60;
    p.minuto = static_cast<int>(ms % 60);
    p.hora = static_cast<int>(ms / 60);
    return p;
}

void DecodeDate(TDateTime dt, int& ano, int& mes, int& dia) {
    const DateParts p = DecodeDateTime(dt);
    ano = p.ano;
    mes = p.mes;
    dia = p.dia;
}

void DecodeTime(TDateTime dt, int& hora, int& minuto, int& segundo, int& milissegundo) {
    const DateParts p = DecodeDateTime(dt);
    hora = p.hora;
    minuto = p.minuto;
    segundo = p.segundo;
    milissegundo = p.milissegundo;
}

// Sunday is 1 and Saturday 7. dia % 7 can be as low as -6, so 7 is added before the last modulo.
// Day 1, 1899-12-31, gives 14 % 7 = 0 and so 1.
int DayOfWeek(TDateTime dt) {
    std::int64_t dia, ms;
    Split(dt, dia, ms);
    // 1899-12-30 was a Saturday (7).
    const std::int64_t r = ((dia % 7) + 7 + 6) % 7;
    return static_cast<int>(r) + 1;
}

TDateTime DateOf(TDateTime dt) {
    std::int64_t dia, ms;
    Split(dt, dia, ms);
    return static_cast<double>(dia);
}

TDateTime TimeOf(TDateTime dt) {
    std::int64_t dia, ms;
    Split(dt, dia, ms);
    return static_cast<double>(ms) / static_cast<double>(kMsPorDia);
}

TDateTime IncDay(TDateTime dt, int dias) {
    std::int64_t dia, ms;
    Split(dt, dia, ms);
    return Compose(dia + dias, ms);
}

TDateTime IncMonth(TDateTime dt, int meses) {
    std::int64_t dia, ms;
    Split(dt, dia, ms);
    int y, m, d;
    CivilFromDays(dia - kUnixDia0, y, m, d);
    // Counts months with January as 0, so a change of year needs no special case: 2024-01-31 plus
    // 1 gives 24289, which is year 2024 and month 2.
    long long total = static_cast<long long>(y) * 12 + (m - 1) + meses;
    // Floor division keeps nm within 1 to 12 for a negative total too.
    int ny = static_cast<int>(total >= 0 ? total / 12 : (total - 11) / 12);
    int nm = static_cast<int>(total - static_cast<long long>(ny) * 12) + 1;
    if (ny < 1 || ny > 9999) throw EFscException("Data fora da faixa permitida");
    // A day the new month lacks becomes its last one: 2024-01-31 goes to 2024-02-29, and one more
    // month gives 03-29, not 03-31.
    const int nd = d > DaysInMonth(ny, nm) ? DaysInMonth(ny, nm) : d;
    return Compose(DaysFromCivil(ny, static_cast<unsigned>(nm), static_cast<unsigned>(nd)) + kUnixDia0, ms);
}

TDateTime StartOfTheMonth(TDateTime dt) {
    const DateParts p = DecodeDateTime(dt);
    return EncodeDate(p.ano, p.mes, 1);
}

TDateTime EndOfTheMonth(TDateTime dt) {
    const DateParts p = DecodeDateTime(dt);
    return EncodeDateTime(p.ano, p.mes, DaysInMonth(p.ano, p.mes), 23, 59, 59, 999);
}

std::int64_t DayNumber(TDateTime dt) {
    std::int64_t dia, ms;
    Split(dt, dia, ms);
    return dia;
}

TDateTime FromDayNumber(std::int64_t dia) { return static_cast<double>(dia); }

std::int32_t ToIscDate(TDateTime dt) { return static_cast<std::int32_t>(DayNumber(dt) + kIscDia0); }

// Firebird times count tenths of a millisecond, hence the 10: 06:00 is 216000000.
std::uint32_t ToIscTime(TDateTime dt) {
    std::int64_t dia, ms;
    Split(dt, dia, ms);
    return static_cast<std::uint32_t>(ms * 10);
}

TDateTime FromIscDateTime(std::int32_t iscDate, std::uint32_t iscTime) {
    const auto ms = static_cast<std::int64_t>((iscTime + 5u) / 10u);
    // A time that rounds up to a full day stays on its own date: 863999999 becomes 86400000 ms and
    // is held at 86399999, or 23:59:59.999.
    return Compose(static_cast<std::int64_t>(iscDate) - kIscDia0, ms >= kMsPorDia ? kMsPorDia - 1 : ms);
}

TDateTime FromUnixLocal(std::int64_t segundos) {
    const auto t = static_cast<std::time_t>(segundos);
    std::tm tm{};
    localtime_r(&t, &tm);
    // A leap second is shown as 59, since EncodeDateTime refuses 60. It also throws for years
    // outside 1 to 9999, which Iso8601ToLocal relies on.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec, 0);
}

std::int64_t ToUnixLocal(TDateTime local) {
    const DateParts p = DecodeDateTime(local);
    std::tm tm{};
    tm.tm_year = p.ano - 1900;
    tm.tm_mon = p.mes - 1;
    tm.tm_mday = p.dia;
    tm.tm_hour = p.hora;
    tm.tm_min = p.minuto;
    tm.tm_sec = p.segundo;
    // Lets mktime work out from the zone rules whether summer time applies; 0 would declare the
    // time to be standard time.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

std::string FormatDateTime(std::string_view pattern, TDateTime dt) {
    const DateParts p = DecodeDateTime(dt);
    std::string r;
    // Tells whether 'm' means minutes: an hour sets it, and a day, month, year or 'm' clears it.
    // Separators, quoted text, n, s and z leave it alone, so in "dd/mm/yyyy hh:mm" the first mm is
    // the month and the second the minutes.
    bool depoisDeHora = false;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'' || c == '"') {
            // Quoted text is copied as it stands; with no closing quote it runs to the end of the
            // pattern.
            const std::size_t f = pattern.find(c, i + 1);
            const std::size_t fim = f == std::string_view::npos ? pattern.size() : f;
            r.append(pattern.substr(i + 1, fim - i - 1));
            i = fim == pattern.size() ? fim : fim + 1;
            continue;
        }
        const char l = AsciiLowerChar(c);
        std::size_t n = 1;
        while (i + n < pattern.size() && AsciiLowerChar(pattern[i + n]) == l) ++n;
        switch (l) {
            case 'd':
                r += n >= 2 ? Pad(p.dia, 2) : std::to_string(p.dia);
                depoisDeHora = false;
                break;
            case 'm':
                if (depoisDeHora)
                    r += n >= 2 ? Pad(p.minuto, 2) : std::to_string(p.minuto);
                else
                    r += n >= 2 ? Pad(p.mes, 2) : std::to_string(p.mes);
                depoisDeHora = false;
                break;
            case 'y':
                // One or two letters give the last two digits of the year, three or more give
                // four.
                r += n <= 2 ? Pad(p.ano % 100, 2) : Pad(p.ano, 4);
                depoisDeHora = false;
                break;
            case 'h':
                r += n >= 2 ? Pad(p.hora, 2) : std::to_string(p.hora);
                depoisDeHora = true;
                break;
            case 'n':
                r += n >= 2 ? Pad(p.minuto, 2) : std::to_string(p.minuto);
                break;
            case 's':
                r += n >= 2 ? Pad(p.segundo, 2) : std::to_string(p.segundo);
                break;
            case 'z':
                r += n >= 3 ? Pad(p.milissegundo, 3) : std::to_string(p.milissegundo);
                break;
            default:
                r.append(pattern.substr(i, n));
                break;
        }
        i += n;
    }
    return r;
}

int LocalUtcOffsetMinutes(TDateTime local) {
    const DateParts p = DecodeDateTime(local);
    std::tm tm{};
    tm.tm_year = p.ano - 1900;
    tm.tm_mon = p.mes - 1;
    tm.tm_mday = p.dia;
    tm.tm_hour = p.hora;
    tm.tm_min = p.minuto;
    tm.tm_sec = p.segundo;
    tm.tm_isdst = -1;
    // mktime finds the instant, then localtime_r gives the offset in force at it, so the answer
    // follows summer time on that date and not today. An offset of -03:00 comes out as -180.
    const std::time_t t = std::mktime(&tm);
    std::tm out{};
    localtime_r(&t, &out);
    return static_cast<int>(out.tm_gmtoff / 60);
}

std::string DateTimeToIso8601NoOffset(TDateTime dt) { return FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", dt); }

std::string DateTimeToIso8601(TDateTime dt, int offsetMinutes) {
    // The sign is written apart, so that -210 gives "-03:30" with no second minus in the minutes.
    const int a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    return DateTimeToIso8601NoOffset(dt) + (offsetMinutes < 0 ? "-" : "+") + Pad(a / 60, 2) + ":" + Pad(a % 60, 2);
}

namespace {
// modo and minutos change together under the mutex, so a reader cannot pair a new mode with old
// minutes.
struct TFusoHorario {
    std::mutex mutex;
    TModoFusoHorario modo = TModoFusoHorario::tzSistema;
    int minutos = 0;
};
TFusoHorario& Fuso() {
    static TFusoHorario f;
    return f;
}
}  // namespace

std::optional<int> LerFusoHorario(std::string_view fuso) {
    const auto digito = [&](std::size_t i) { return fuso[i] >= '0' && fuso[i] <= '9'; };
    // The length test must come first, as digito indexes without a check.
    if (fuso.size() != 6 || (fuso[0] != '+' && fuso[0] != '-') || fuso[3] != ':' || !digito(1) || !digito(2) ||
        !digito(4) || !digito(5))
        return std::nullopt;
    const int horas = (fuso[1] - '0') * 10 + (fuso[2] - '0');
    const int minutos = (fuso[4] - '0') * 10 + (fuso[5] - '0');
    // Accepts -14:00 to +14:00: "-03:30" gives -210 and "+14:30" is refused.
    if (horas > 14 || minutos > 59 || (horas == 14 && minutos > 0)) return std::nullopt;
    const int total = horas * 60 + minutos;
    return fuso[0] == '-' ? -total : total;
}

void DefinirFusoHorario(TModoFusoHorario modo, std::string_view fuso) {
    int minutos = 0;
    if (modo == TModoFusoHorario::tzManual) {
        // Parsed before the lock is taken, so a bad text throws and leaves the setting as it was.
        // In other modes fuso is ignored.
        const auto lido = LerFusoHorario(fuso);
        if (!lido)
            throw EFscException("Fuso horário inválido: \"" + std::string(fuso) +
                                "\". Informe o fuso no formato -03:00.");
        minutos = *lido;
    }
    auto& f = Fuso();
    std::lock_guard<std::mutex> trava(f.mutex);
    f.modo = modo;
    f.minutos = minutos;
}

TModoFusoHorario ModoFusoHorario() {
    auto& f = Fuso();
    std::lock_guard<std::mutex> trava(f.mutex);
    return f.modo;
}

int FusoHorarioMinutos(TDateTime local) {
    {
        auto& f = Fuso();
        std::lock_guard<std::mutex> trava(f.mutex);
        // A manual offset holds for any date. Otherwise the lock is released before the system
        // zone is asked.
        if (f.modo == TModoFusoHorario::tzManual) return f.minutos;
    }
    return LocalUtcOffsetMinutes(local);
}

std::string DateTimeToIso8601(TDateTime local) { return DateTimeToIso8601(local, FusoHorarioMinutos(local)); }

std::optional<Iso8601> ParseIso8601(std::string_view texto) {
    const std::string t = Trim(texto);
    std::size_t i = 0;
    // Reads exactly the given number of digits and moves i only when all of them are there.
    auto num = [&](int digitos, int& out) {
        if (i + static_cast<std::size_t>(digitos) > t.size()) return false;
        int v = 0;
        for (int k = 0; k < digitos; ++k) {
            const char c = t[i + static_cast<std::size_t>(k)];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        i += static_cast<std::size_t>(digitos);
        out = v;
        return true;
    };
    auto lit = [&](char c) {
        if (i < t.size() && t[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    if (!num(4, y) || !lit('-') || !num(2, mo) || !lit('-') || !num(2, d)) return std::nullopt;
    Iso8601 r;
    if (i < t.size() && (t[i] == 'T' || t[i] == 't' || t[i] == ' ')) {
        ++i;
        if (!num(2, h) || !lit(':') || !num(2, mi)) return std::nullopt;
        if (lit(':')) {
            if (!num(2, s)) return std::nullopt;
            if (lit('.') || lit(',')) {
                int casas = 0, frac = 0;
                while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
                    // Digits past the third are read but dropped, so .1239 is 123 ms, not rounded;
                    // the loop below fills short fractions, so .5 is 500.
                    if (casas < 3) {
                        frac = frac * 10 + (t[i] - '0');
                        ++casas;
                    }
                    ++i;
                }
                if (casas == 0) return std::nullopt;
                while (casas < 3) {
                    frac *= 10;
                    ++casas;
                }
                ms = frac;
            }
        }
        if (i < t.size()) {
            if (t[i] == 'Z' || t[i] == 'z') {
                ++i;
                r.temFuso = true;
            } else if (t[i] == '+' || t[i] == '-') {
                const bool neg = t[i] == '-';
                ++i;
                int oh, om = 0;
                if (!num(2, oh)) return std::nullopt;
                if (i < t.size()) {
                    // The colon is optional, so -03, -0300 and -03:00 all give -180.
                    lit(':');
                    if (!num(2, om)) return std::nullopt;
                }
                if (oh > 23 || om > 59) return std::nullopt;
                r.temFuso = true;
                r.fusoMinutos = (neg ? -1 : 1) * (oh * 60 + om);
            }
        }
    }
    // Refuses trailing text, and with it a zone after a date that has no time.
    if (i != t.size()) return std::nullopt;
    auto v = TryEncodeDateTime(y, mo, d, h, mi, s, ms);
    if (!v) return std::nullopt;
    // Holds the time as written, not shifted by the offset.
    r.valor = *v;
    return r;
}

std::optional<TDateTime> Iso8601ToDateTime(std::string_view texto) {
    auto r = ParseIso8601(texto);
    if (!r) return std::nullopt;
    return r->valor;
}

std::optional<TDateTime> Iso8601ToLocal(std::string_view texto) {
    auto r = ParseIso8601(texto);
    if (!r) return std::nullopt;
    // Text with no zone is taken as local time already and comes back unshifted.
    if (!r->temFuso) return r->valor;
    std::int64_t dia, ms;
    Split(r->valor, dia, ms);
    // Subtracting the offset gives UTC: 12:00-03:00 is 12:00 plus 180 minutes, so 15:00.
    const std::int64_t utcMs = (dia - kUnixDia0) * kMsPorDia + ms - static_cast<std::int64_t>(r->fusoMinutos) * 60000;
    // Floor division keeps resto within 0 to 999 before 1970 too: -1500 gives seg -2 and resto
    // 500.
    const std::int64_t seg = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    const std::int64_t resto = utcMs - seg * 1000;
    try {
        std::int64_t d2, ms2;
        Split(FromUnixLocal(seg), d2, ms2);
        return Compose(d2, ms2 + resto);
    } catch (const EFscException&) {
        return std::nullopt;  // the local date falls outside years 1 to 9999
    }
}

// A null pointer brings back the system clock, since Now falls back to SystemNow.
void SetClock(std::shared_ptr<IClock> relogio) {
    std::lock_guard<std::mutex> g(ClockMutex());
    ClockSlot() = std::move(relogio);
}

std::shared_ptr<IClock> GetClock() {
    std::lock_guard<std::mutex> g(ClockMutex());
    // Hands out a copy of the pointer, so the clock stays alive and Agora runs outside the lock
    // even if SetClock replaces it meanwhile.
    return ClockSlot();
}

TDateTime SystemNow() {
    std::timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    // Milliseconds are cut and not rounded, so they stay at 999 or below, as EncodeDateTime
    // requires.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                          tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Now() {
    auto c = GetClock();
    return c ? c->Agora() : SystemNow();
}

TDateTime Date() { return DateOf(Now()); }

}  // namespace platform
