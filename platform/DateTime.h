#pragma once
// The day-count date-time: days since 1899-12-30, the fraction is the time of day,
// 0 means "empty". Negative values (before 1899-12-30) keep the day in the whole part
// and the time in the absolute fraction, as the Pascal type does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using TDateTime = double;

struct DateParts {
    int ano = 0, mes = 0, dia = 0;
    int hora = 0, minuto = 0, segundo = 0, milissegundo = 0;
};

bool IsLeapYear(int ano);
int DaysInMonth(int ano, int mes);
bool IsValidDate(int ano, int mes, int dia);

// Throw EFscException on an invalid date or time.
TDateTime EncodeDate(int ano, int mes, int dia);
TDateTime EncodeTime(int hora, int minuto, int segundo, int milissegundo = 0);
TDateTime EncodeDateTime(int ano, int mes, int dia, int hora, int minuto, int segundo, int milissegundo = 0);
std::optional<TDateTime> TryEncodeDateTime(int ano, int mes, int dia, int hora = 0, int minuto = 0, int segundo = 0,
                                           int milissegundo = 0);
// Decoding rounds to the nearest millisecond.
void DecodeDate(TDateTime dt, int& ano, int& mes, int& dia);
void DecodeTime(TDateTime dt, int& hora, int& minuto, int& segundo, int& milissegundo);
DateParts DecodeDateTime(TDateTime dt);
int DayOfWeek(TDateTime dt);  // 1 = Sunday ... 7 = Saturday

TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
TDateTime IncDay(TDateTime dt, int dias = 1);
// Same day of the month, clamped to the month's last day; time kept.
TDateTime IncMonth(TDateTime dt, int meses = 1);
TDateTime StartOfTheMonth(TDateTime dt);  // first day, 00:00
TDateTime EndOfTheMonth(TDateTime dt);    // last day, 23:59:59.999

// Whole-day number (days since 1899-12-30) and back.
std::int64_t DayNumber(TDateTime dt);
TDateTime FromDayNumber(std::int64_t dia);

// Firebird: ISC_DATE (days since 1858-11-17) and ISC_TIME (1/10000 s since midnight).
std::int32_t ToIscDate(TDateTime dt);
std::uint32_t ToIscTime(TDateTime dt);
TDateTime FromIscDateTime(std::int32_t iscDate, std::uint32_t iscTime = 0);

// Unix seconds (UTC) to the local date-time and back.
TDateTime FromUnixLocal(std::int64_t segundos);
std::int64_t ToUnixLocal(TDateTime local);

// Pascal-style pattern: d dd (day), m mm (month; after h/hh, n = minutes), yy yyyy,
// h hh, n nn, s ss, z zzz, "/" and ":" written as themselves, text in '...' or "..."
// copied. Letters are read without case ("DD/MM/YYYY" works). Other characters are copied.
std::string FormatDateTime(std::string_view pattern, TDateTime dt);

// Local UTC offset in minutes (e.g. -180) for a local date-time, from the process's time zone.
int LocalUtcOffsetMinutes(TDateTime local);
// The process-wide time zone of the date-times the program writes with an offset.
// tzSistema (the default) and tzPCN take the machine's zone; tzManual takes a fixed
// offset given as "+hh:mm" or "-hh:mm" (hours 00 to 14, minutes 00 to 59). Any thread
// may read or change it.
enum class TModoFusoHorario : std::uint8_t { tzSistema, tzPCN, tzManual };
// Raises EFscException (and keeps the previous setting) for tzManual with a text that
// is not such an offset.
void DefinirFusoHorario(TModoFusoHorario modo, std::string_view fuso = {});
TModoFusoHorario ModoFusoHorario();
// The offset in minutes of "+hh:mm"/"-hh:mm"; nullopt for any other text.
std::optional<int> LerFusoHorario(std::string_view fuso);
// The UTC offset written for a local date-time under the setting above.
int FusoHorarioMinutos(TDateTime local);

// "2026-12-15T10:20:30-03:00" (no fraction). The offset is that of the process-wide
// time zone above (the machine's by default), or the given one.
std::string DateTimeToIso8601(TDateTime local);
std::string DateTimeToIso8601(TDateTime dt, int offsetMinutes);
std::string DateTimeToIso8601NoOffset(TDateTime dt);  // "2026-12-15T10:20:30"

struct Iso8601 {
    TDateTime valor = 0;   // the clock time as written
    bool temFuso = false;  // an offset or 'Z' was present
    int fusoMinutos = 0;   // the offset when present
};
// Reads "yyyy-mm-dd", "yyyy-mm-ddThh:nn[:ss[.fff]]" with optional "Z" or "+hh:mm"/"-hhmm".
std::optional<Iso8601> ParseIso8601(std::string_view texto);
// The clock time as written (the offset is not applied); nullopt when invalid.
std::optional<TDateTime> Iso8601ToDateTime(std::string_view texto);
// The instant converted to the local time zone (text without offset is taken as local).
std::optional<TDateTime> Iso8601ToLocal(std::string_view texto);

// "Now" for the program. Tests install a fixed clock.
struct IClock {
    virtual ~IClock() = default;
    virtual TDateTime Agora() = 0;
};
class FixedClock : public IClock {
  public:
    explicit FixedClock(TDateTime agora) : agora_(agora) {}
    TDateTime Agora() override { return agora_; }
    void Set(TDateTime agora) { agora_ = agora; }

  private:
    TDateTime agora_;
};
// nullptr restores the system clock (local time, millisecond precision).
void SetClock(std::shared_ptr<IClock> relogio);
std::shared_ptr<IClock> GetClock();
TDateTime SystemNow();
TDateTime Now();
TDateTime Date();

}  // namespace platform
