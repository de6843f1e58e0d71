// bustool rtc: the PCF8583-style clock/calendar chip at 0xa0 or 0xa2, in
// whole transactions at the bus's --speed (the chip is a 100 kHz part).
#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "bustool.h"
#include "i2c/rtc.h"
#include "interaction.h"
#include "numbers.h"
#include "timestamp.h"

namespace bustool {

namespace {

constexpr int kFirstAddress = 0xA0;  // write address of select 0
constexpr long kMaxSelect = 1;
constexpr long kMaxWeekday = 6;
constexpr long kMaxHours = 23;
constexpr long kMaxMinutes = 59;
constexpr long kMaxSeconds = 59;
constexpr long kMaxRegister = 0xFF;  // control, clock and RAM bytes
constexpr long kMaxByte = 0xFF;

// One instance is shared by every rtc subcommand and filled by CLI11. The fields stay raw text so
// each handler can parse them and word its own errors. `select` starts as "0", so leaving out
// --select gives the 0xa0 chip.
struct RtcArgs {
    std::string select = "0";
    std::string weekday;
    std::string time;
    std::string date;
    std::string reg;
    std::string value;
};

struct Time {
    int hours;
    int minutes;
    int seconds;
};

struct Date {
    int day;
    int month;
    int year;
};

// Decimal only, from 0 to kMaxSelect. Only two chip addresses can be named.
int ParseSelect(const RtcArgs &args) {
    return static_cast<int>(ParseArgument("--select", args.select, 0, kMaxSelect, Radix::kDecimal));
}

// The 8-bit write address as two hex digits: select 1 gives 0xA0 + 2 * 1 = 0xA2.
std::string Address(int select) { return HexDigits(kFirstAddress + 2 * select, 2); }

std::string NoAnswer(int select) { return "Erreur : pas de reponse de l'horloge " + Address(select); }

// A checked read: no answer, a failed bus, or an answer that is not a
// clock's registers.
void RequireClock(int status, int select, const char *what) {
    // Checked before RequireTransfer so that a chip that answers with non-BCD bytes gets its own
    // message, naming what was expected ("une heure" or "une date"), rather than the generic
    // no-answer one.
    if (status == RTC_NOTCLOCK) {
        throw Failure(kExitNoAnswer, "Erreur : pas d'horloge a " + Address(select) +
                                         " (les registres lus ne sont pas " + what + " en BCD)");
    }
    // Every other status goes to RequireTransfer with the no-answer text.
    RequireTransfer(status, NoAnswer(select));
}

// Before any write: the chip at the address must read as a clock, as `get`
// checks it (seconds, minutes and hours in packed BCD). The chip comes out of
// power-on at 00:00:00 and a stopped clock keeps its time, so both do; an
// EEPROM at 0xa0, erased (0xff) or holding data, almost never does, and is
// left as it was. With --force the write goes without this look: the way to
// set a clock whose time registers hold something else.
void RequireClockBeforeWrite(int select, bool force) {
    // With --force nothing is read before the write, so the check costs no bus traffic.
    if (force) {
        return;
    }
    std::array<unsigned char, RTC_TIME_REGISTER_COUNT> time{};
    // A failed read stops here as no answer, before any bytes are decoded.
    RequireTransfer(RTC_ReadRegisters(select, RTC_TIME_REGISTER, time.data(), RTC_TIME_REGISTER_COUNT),
                    NoAnswer(select));
    int weekday = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    // The decoded fields are thrown away: the decoding serves only as the clock test, and only
    // RTC_NOTCLOCK stops the write.
    if (RTC_TimeFromRegisters(time.data(), &weekday, &hours, &minutes, &seconds) == RTC_NOTCLOCK) {
        char message[192];
        std::snprintf(message, sizeof message,
                      "Erreur : pas d'horloge a %s (registres 0x02 a 0x04 lus : %02x %02x %02x, pas une heure en "
                      "BCD) ; rien n'a ete ecrit, ajouter --force pour ecrire quand meme",
                      Address(select).c_str(), time[0], time[1], time[2]);
        throw Failure(kExitNoAnswer, message);
    }
}

// Fields of one or two decimal digits between separators, at most `max_digits`
// each; false if the text has any other form.
bool SplitFields(const std::string &text, char separator, int *fields, int count, const int *max_digits) {
    // Example with "1/02/2024", count 3 and limits {2, 2, 4}: '1' makes f[0] = 1, '/' moves on,
    // "02" makes f[1] = 2, '/' moves on, "2024" makes f[2] = 2024, and the function returns true.
    // A leading or doubled separator, a fourth field, a digit too many, or empty text all give
    // false.
    int field = 0;
    int digits = 0;
    for (int i = 0; i < count; ++i) {
        // Zeroed first so the fields accumulate from 0, and callers find defined values even after
        // a rejection.
        fields[i] = 0;
    }
    for (const char c : text) {
        // A separator counts only after at least one digit and while a further field remains.
        // "1//2" and "1/2/3/4" fail here.
        if (c == separator && digits > 0 && field < count - 1) {
            ++field;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < max_digits[field]) {
            fields[field] = fields[field] * 10 + (c - '0');
            ++digits;
        } else {
            return false;
        }
    }
    // All `count` fields must be present, and the last one not empty. "1/2/" ends with zero digits
    // and is refused.
    return field == count - 1 && digits > 0;
}

// DD/MM/YYYY, day and month one or two digits, the year four; a date that
// exists, in the years the driver keeps: each field in its range ("hors
// limites"), then the day in its month ("inexistante", as 29/02/2027).
Date ParseDate(const std::string &text) {
    constexpr int kMaxDigits[] = {2, 2, 4};
    int f[3] = {0, 0, 0};
    // SplitFields allows one to four year digits. The length test demands exactly four after the
    // last slash: "1/1/2024" has size 8 and its last '/' at 3, giving 5. "1/1/224" gives 4 and is
    // refused. rfind runs only once SplitFields has succeeded, so a slash exists.
    if (!SplitFields(text, '/', f, 3, kMaxDigits) || text.size() - text.rfind('/') != 5) {
        FailUsage("date invalide : '" + text + "' (attendu DD/MM/YYYY)");
    }
    char range[64];
    std::snprintf(range, sizeof range, " (du 01/01/%d au 31/12/%d)", RTC_YEAR_FIRST, RTC_YEAR_LAST);
    constexpr int kMaxDay = 31;
    // The ranges are checked first, so DaysInMonth is only ever called with a month from 1 to 12
    // and a year the driver keeps.
    if (f[2] < RTC_YEAR_FIRST || f[2] > RTC_YEAR_LAST || f[1] < 1 || f[1] > 12 || f[0] < 1 || f[0] > kMaxDay) {
        FailUsage("date hors limites : " + text + range);
    }
    // A day past the DaysInMonth result is refused, and the message gives that month's count.
    if (f[0] > DaysInMonth(f[2], f[1])) {
        char month[64];
        std::snprintf(month, sizeof month, " (le mois %02d/%04d a %d jours)", f[1], f[2], DaysInMonth(f[2], f[1]));
        FailUsage("date inexistante : " + text + month);
    }
    return Date{f[0], f[1], f[2]};
}

// HH:MM:SS, each field one or two decimal digits, checked here: the driver
// would quietly clamp 25:00:00 to 23:00:00.
Time ParseTime(const std::string &text) {
    constexpr int kMaxDigits[] = {2, 2, 2};
    int fields[3] = {0, 0, 0};
    if (!SplitFields(text, ':', fields, 3, kMaxDigits)) {
        FailUsage("heure invalide : '" + text + "' (attendu HH:MM:SS)");
    }
    // No lower bounds are needed: SplitFields builds fields from digits alone, so none can be
    // negative.
    if (fields[0] > kMaxHours || fields[1] > kMaxMinutes || fields[2] > kMaxSeconds) {
        FailUsage("heure hors limites : " + text + " (de 00:00:00 a 23:59:59)");
    }
    return Time{fields[0], fields[1], fields[2]};
}

// Order: parse, confirm, open the bus, check the chip, write. Declining the confirmation leaves
// the bus untouched.
void Start(const RtcArgs &args, const Tool &tool) {
    const int select = ParseSelect(args);
    ConfirmWrite(tool.assume_yes, "Mise en marche de l'horloge " + Address(select) + " (registre de controle a 0).");
    OpenBus();
    RequireClockBeforeWrite(select, tool.force);
    RequireTransfer(RTC_StartCounting(select), NoAnswer(select));
}

// Read-only, so there is no confirmation and no check before a write. RequireClock judges the
// answer instead.
void Get(const RtcArgs &args) {
    const int select = ParseSelect(args);
    OpenBus();
    int weekday = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    // One transaction for the five time registers.
    RequireClock(RTC_ReadTime(select, &weekday, &hours, &minutes, &seconds), select, "une heure");
    // Prints, for example, "3 09:05:07": the weekday, then the zero-padded time.
    std::printf("%d %02d:%02d:%02d\n", weekday, hours, minutes, seconds);
}

void GetDate(const RtcArgs &args) {
    const int select = ParseSelect(args);
    OpenBus();
    // Zero-initialised, so any field the call does not fill prints as zero in the no-year message.
    Date date{};
    const int status = RTC_GetDate(select, &date.day, &date.month, &date.year);
    // Tested before RequireClock. The message shows the day and month the call left in `date` and
    // points the user to `rtc date set`.
    if (status == RTC_NOYEAR) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "Erreur : l'horloge %s ne connait pas l'annee (jour %02d/%02d ; la donner avec rtc date set)",
                      Address(select).c_str(), date.day, date.month);
        throw Failure(kExitNoAnswer, message);
    }
    RequireClock(status, select, "une date");
    std::printf("%02d/%02d/%04d\n", date.day, date.month, date.year);
}

void SetDate(const RtcArgs &args, const Tool &tool) {
    const int select = ParseSelect(args);
    // Tested first so that a missing argument gets its own message instead of ParseDate's format
    // error.
    if (args.date.empty()) {
        FailUsage("DD/MM/YYYY manquant");
    }
    // The date is fully validated before the confirmation, so the prompt only ever shows a date
    // that exists.
    const Date date = ParseDate(args.date);
    char what[96];
    std::snprintf(what, sizeof what, "Mise a la date de l'horloge %s : %02d/%02d/%04d.", Address(select).c_str(),
                  date.day, date.month, date.year);
    ConfirmWrite(tool.assume_yes, what);
    OpenBus();
    RequireClockBeforeWrite(select, tool.force);
    RequireTransfer(RTC_SetDate(select, date.day, date.month, date.year), NoAnswer(select));
}

void Set(const RtcArgs &args, const Tool &tool) {
    const int select = ParseSelect(args);
    if (args.weekday.empty() || args.time.empty()) {
        FailUsage("WEEKDAY et HH:MM:SS attendus");
    }
    // Decimal only, from 0 to kMaxWeekday.
    const int weekday = static_cast<int>(ParseArgument("WEEKDAY", args.weekday, 0, kMaxWeekday, Radix::kDecimal));
    const Time time = ParseTime(args.time);
    char what[96];
    std::snprintf(what, sizeof what, "Mise a l'heure de l'horloge %s : jour %d, %02d:%02d:%02d.",
                  Address(select).c_str(), weekday, time.hours, time.minutes, time.seconds);
    ConfirmWrite(tool.assume_yes, what);
    OpenBus();
    RequireClockBeforeWrite(select, tool.force);
    RequireTransfer(RTC_WriteTime(select, weekday, time.hours, time.minutes, time.seconds), NoAnswer(select));
}

// Read-only and without RequireClockBeforeWrite, so it reads from whatever chip answers at the
// address.
void ReadRegister(const RtcArgs &args) {
    const int select = ParseSelect(args);
    if (args.reg.empty()) {
        FailUsage("REG manquant");
    }
    // No radix is passed, so REG and VALUE use ParseArgument's default, while --select and WEEKDAY
    // force decimal.
    const int reg = static_cast<int>(ParseArgument("REG", args.reg, 0, kMaxRegister));
    OpenBus();
    unsigned char value = 0;
    RequireTransfer(RTC_ReadRegisters(select, reg, &value, 1), NoAnswer(select));
    std::printf("0x%02x\n", value);
}

void WriteRegister(const RtcArgs &args, const Tool &tool) {
    const int select = ParseSelect(args);
    if (args.reg.empty() || args.value.empty()) {
        FailUsage("REG et VALUE attendus");
    }
    const int reg = static_cast<int>(ParseArgument("REG", args.reg, 0, kMaxRegister));
    const int value = static_cast<int>(ParseArgument("VALUE", args.value, 0, kMaxByte));
    char what[96];
    std::snprintf(what, sizeof what, "Ecriture de 0x%02x dans le registre 0x%02x de l'horloge %s.", value, reg,
                  Address(select).c_str());
    ConfirmWrite(tool.assume_yes, what);
    OpenBus();
    RequireClockBeforeWrite(select, tool.force);
    // `value` is already bounded to 0..0xFF, so the narrowing cast keeps it whole.
    const auto byte = static_cast<unsigned char>(value);
    RequireTransfer(RTC_WriteRegisters(select, reg, &byte, 1), NoAnswer(select));
}

}  // namespace

void AddRtcCommands(Tool &tool, CLI::App &app) {
    // Each callback captures the shared_ptr, which keeps the options' storage alive as long as the
    // callbacks exist.
    auto args = std::make_shared<RtcArgs>();
    CLI::App *rtc = tool.AddGroup(app, "rtc", "Horloge calendrier (0xa0, ou 0xa2 avec --select 1)",
                                  "bustool [-y] rtc [--select 0|1] start|get|set|date|reg ...");
    // With --select repeated, the last value wins.
    rtc->add_option("--select", args->select, "Broche d'adresse de l'horloge : 0 (0xa0, par defaut) ou 1 (0xa2)")
        ->type_name("0|1")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    tool.AddCommand(*rtc, "start", "Met l'horloge en marche", "bustool [-y] rtc [--select 0|1] start",
                    [args, &tool] { Start(*args, tool); });
    tool.AddCommand(*rtc, "get", "Affiche le jour (0 a 7) et l'heure : J HH:MM:SS", "bustool rtc [--select 0|1] get",
                    [args] { Get(*args); });

    CLI::App *set =
        tool.AddCommand(*rtc, "set", "Met a l'heure et demarre l'horloge",
                        "bustool [-y] rtc [--select 0|1] set WEEKDAY HH:MM:SS", [args, &tool] { Set(*args, tool); });
    // An empty type_name hides the type placeholder in the help text.
    set->add_option("WEEKDAY", args->weekday, "Jour de la semaine, 0 a 6")->type_name("");
    set->add_option("HH:MM:SS", args->time, "Heure, de 00:00:00 a 23:59:59")->type_name("");

    CLI::App *date = tool.AddGroup(*rtc, "date", "Date du calendrier (jour, mois, annee)",
                                   "bustool [-y] rtc [--select 0|1] date get|set ...");
    tool.AddCommand(*date, "get", "Affiche la date : DD/MM/YYYY", "bustool rtc [--select 0|1] date get",
                    [args] { GetDate(*args); });
    CLI::App *date_set =
        tool.AddCommand(*date, "set", "Met a la date sans toucher a l'heure",
                        "bustool [-y] rtc [--select 0|1] date set DD/MM/YYYY", [args, &tool] { SetDate(*args, tool); });
    date_set->add_option("DD/MM/YYYY", args->date, "Date, du 01/01/2000 au 31/12/2099")->type_name("");

    CLI::App *reg =
        tool.AddGroup(*rtc, "reg", "Acces direct a un registre", "bustool [-y] rtc [--select 0|1] reg read|write ...");
    // Both `reg read` and `reg write` bind REG to the same field. Only the subcommand that runs
    // reads it.
    CLI::App *read = tool.AddCommand(*reg, "read", "Lit le registre REG", "bustool rtc [--select 0|1] reg read REG",
                                     [args] { ReadRegister(*args); });
    read->add_option("REG", args->reg, "Registre 0 a 0xff")->type_name("");
    CLI::App *write = tool.AddCommand(*reg, "write", "Ecrit VALUE dans le registre REG",
                                      "bustool [-y] rtc [--select 0|1] reg write REG VALUE",
                                      [args, &tool] { WriteRegister(*args, tool); });
    write->add_option("REG", args->reg, "Registre 0 a 0xff")->type_name("");
    write->add_option("VALUE", args->value, "Octet a ecrire, 0 a 0xff")->type_name("");
}

}  // namespace bustool
