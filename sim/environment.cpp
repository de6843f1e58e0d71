// FTSIM_* environment variables: how a program started from a shell chooses
// its simulated bus. Every variable is checked before anything changes, and
// a malformed one is reported by name.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sim/calendar_clock.h"
#include "sim/eeprom.h"
#include "sim/ftsim.h"
#include "sim/simulator.h"
#include "sim/thermometer.h"

using namespace ftsim;

namespace {

// The list used when FTSIM_DEVICES is unset: a thermometer with select 0 and an EEPROM. It goes
// through the same ParseDevices as a value from the shell.
constexpr const char *kDefaultDevices = "therm:0,eeprom";
// The single default entry of Settings::celsius, so every thermometer starts at this reading when
// FTSIM_TEMP is unset.
constexpr double kDemoCelsius = 21.0;
// About one full-speed USB transfer per call: with the chip's 750 ms
// conversion a reading takes about a second, as on the desk.
constexpr long kDefaultLatencyMicros = 1000;

// A chip FTSIM_DEVICES lists.
enum class DeviceKind : uint8_t { Thermometer, Eeprom, Clock };

// One chip to add, kept in FTSIM_DEVICES order. select is the number after the colon, 0 when none
// is given, and is passed to FTSIM_AddThermometer or FTSIM_AddClock.
struct DeviceEntry {
    DeviceKind kind;
    int select;
};

// A conversion time or write cycle given in the environment.
struct Busy {
    // set stays false until ParseTiming succeeds; kind then holds the FTSIM_ unit constant chosen
    // and value the number before the unit, 0 for never.
    bool set = false;
    int kind = 0;
    long value = 0;
};

// Everything read from the environment, filled by Read before any simulator call, so a malformed
// variable leaves the simulator as it was.
struct Settings {
    std::vector<DeviceEntry> devices;
    bool temp_set = false;
    std::vector<double> celsius{kDemoCelsius};  // one for every thermometer, or one each in order
    bool swing_set = false;
    double swing[2] = {};  // amplitude in degrees, period in seconds
    bool limits_set = false;
    double limits[2] = {};  // TL, TH
    bool raw_set = false;
    // FTSIM_TEMP_RAW's four bytes in the order given, each checked to be 0..255.
    int raw[4] = {};
    Busy conversion;   // unset: the chip's own conversion time
    Busy write_cycle;  // unset: the chip's own write cycle
    Busy therm_write;  // unset: the thermometer's own EEPROM copy time
    long latency_us = kDefaultLatencyMicros;
    long pacing[2] = {100, 100};  // FTSIM_PACING: percent of the nominal state, least and most
    // Each (fault, N) pair in the order given, with N 0 for faults that take no count; repeats are
    // kept and applied again.
    std::vector<std::pair<int, long>> faults;
    std::string capture;
    std::string log;
    bool clock_set = false;  // FTSIM_CLOCK: the clock's date and time at open
    int clock[6] = {};       // year, month, day, hours, minutes, seconds
    bool clock_frozen = false;
    std::string eeprom_file;         // FTSIM_EEPROM
    int chip = -1;                   // FTSIM_CHIP: an FTSIM_Chip (-1: the one there is)
    bool eeprom_file_found = false;  // false: the chip starts erased
};

// Prints the variable, its whole value and what was expected to stderr, then returns false so that
// a parser can end with return Malformed(...).
bool Malformed(const char *name, const std::string &value, const char *expected) {
    std::fprintf(stderr, "simulated adapter: %s=\"%s\" is not valid: expected %s\n", name, value.c_str(), expected);
    return false;
}

// Splits at every separator and keeps empty pieces: "a,,b" gives a, empty, b, and an empty text
// gives one empty piece. On the last piece at is npos, and substr clamps the wrapped length to the
// end of the text.
std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) {
            return parts;
        }
        from = at + 1;
    }
}

// Only spaces and tabs are removed, from both ends; an all-blank text becomes empty.
std::string Trim(const std::string &text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whole string as a decimal or 0x-hex number.
bool ParseNumber(const std::string &text, long &out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    // Base 0 lets strtol take a 0x prefix, and a leading 0 makes it read octal, so "010" gives 8.
    const long value = std::strtol(text.c_str(), &end, 0);
    // errno catches overflow, end at the start catches no digits, and a nonzero *end catches
    // trailing text such as "12ms".
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        return false;
    }
    out = value;
    return true;
}

// Negatives are refused, so "-1" fails while "0" passes.
bool ParseCount(const std::string &text, long &out) { return ParseNumber(text, out) && out >= 0; }

// Whole string as a decimal number such as "23.5" or "-0.5".
bool ParseReal(const std::string &text, double &out) {
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // isfinite refuses "inf" and "nan", which strtod would otherwise accept.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

// "A,B": two decimal numbers.
bool ParseRealPair(const std::string &text, double (&out)[2]) {
    const std::vector<std::string> parts = Split(text, ',');
    // Exactly one comma, each half trimmed: "3,60" gives {3, 60}, while "3" or "3,60,1" fail.
    return parts.size() == 2 && ParseReal(Trim(parts[0]), out[0]) && ParseReal(Trim(parts[1]), out[1]);
}

bool EndsWith(const std::string &text, const std::string &suffix, std::string &head) {
    // The text must be longer than the suffix, so "ms" alone fails and head is never empty;
    // "750ms" gives head "750".
    if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    head = text.substr(0, text.size() - suffix.size());
    return true;
}

// How long a chip stays busy: "<N><time unit>", "<N><count unit>" or "never".
struct Timing {
    // The unit words and FTSIM_ kind constants one variable accepts; Read builds one for each
    // timing variable.
    const char *time_unit;
    int time_kind;
    const char *count_unit;
    int count_kind;
    int never_kind;
};

bool ParseTiming(const std::string &value, const Timing &timing, Busy &out) {
    const std::string text = Trim(value);
    std::string head;
    long n = 0;
    // "never" is tried first, then the time unit, then the count unit; with the conversion units
    // "750ms" gives {true, FTSIM_CONV_MILLIS, 750}. out is written only on success, and the head
    // goes through ParseCount, so "0x10us" gives 16.
    if (text == "never") {
        out = {true, timing.never_kind, 0};
    } else if (EndsWith(text, timing.time_unit, head) && ParseCount(head, n)) {
        out = {true, timing.time_kind, n};
    } else if (EndsWith(text, timing.count_unit, head) && ParseCount(head, n)) {
        out = {true, timing.count_kind, n};
    } else {
        return false;
    }
    return true;
}

bool ParseDevices(const std::string &value, Settings &settings) {
    constexpr const char *kExpected = "a comma list of therm[:0-7], eeprom, clock[:0-1], or none";
    const std::string text = Trim(value);
    // "none" adds no device at all.
    if (text == "none") {
        return true;
    }
    bool eeprom = false, clock = false;
    // One flag per thermometer select, so a second therm at the same select is refused; the eeprom
    // and clock flags refuse a repeat of either and the two together.
    bool therm_pins[8] = {};
    for (const std::string &raw : Split(text, ',')) {
        const std::string item = Trim(raw);
        const size_t colon = item.find(':');
        const std::string name = item.substr(0, colon);
        long select = 0;
        // Without a colon select stays 0, so "therm" means therm:0 and "clock" means clock:0; with
        // a colon the number must parse, so "therm:" fails.
        if (colon != std::string::npos && !ParseCount(item.substr(colon + 1), select)) {
            return Malformed("FTSIM_DEVICES", value, kExpected);
        }
        // ParseCount keeps select non-negative, so the <= 7 test alone keeps the index inside
        // therm_pins.
        if (name == "therm" && select <= 7 && !therm_pins[select]) {
            therm_pins[select] = true;
            settings.devices.push_back({DeviceKind::Thermometer, static_cast<int>(select)});
        } else if (name == "eeprom" && colon == std::string::npos && !eeprom && !clock) {
            eeprom = true;
            settings.devices.push_back({DeviceKind::Eeprom, 0});
        } else if (name == "clock" && select <= 1 && !eeprom && !clock) {
            clock = true;
            settings.devices.push_back({DeviceKind::Clock, static_cast<int>(select)});
        } else {
            return Malformed("FTSIM_DEVICES", value,
                             "a comma list of therm[:0-7], eeprom, clock[:0-1], or none; each address once, "
                             "and an EEPROM or a clock, not both (they share 0xA0..0xAF)");
        }
    }
    return true;
}

bool ParseFaults(const std::string &value, Settings &settings) {
    struct Named {
        const char *name;
        int fault;
        bool counted;
    };
    static constexpr Named kFaults[] = {
        {"open", FTSIM_FAULT_OPEN, false},
        {"baud", FTSIM_FAULT_BAUD, false},
        {"bitmode", FTSIM_FAULT_BITMODE, false},
        {"d1-low", FTSIM_FAULT_D1_STUCK_LOW, false},
        {"d1-high", FTSIM_FAULT_D1_STUCK_HIGH, false},
        {"write-from", FTSIM_FAULT_WRITE_FROM, true},
        {"getbitmode-from", FTSIM_FAULT_GETBITMODE_FROM, true},
        {"nack", FTSIM_FAULT_NACK_BYTE, true},
        {"therm-never-done", FTSIM_FAULT_THERM_NEVER_DONE, false},
        {"eeprom-busy", FTSIM_FAULT_EEPROM_BUSY_FOREVER, false},
        {"sda-low", FTSIM_FAULT_SDA_HELD_LOW, false},
        {"read-from", FTSIM_FAULT_READ_FROM, true},
        {"read-short", FTSIM_FAULT_READ_SHORT, false},
        {"eeprom-wp", FTSIM_FAULT_EEPROM_WRITE_PROTECT, false},
        {"therm-nv-busy", FTSIM_FAULT_THERM_NV_BUSY, false},
        {"therm-start-nack", FTSIM_FAULT_THERM_START_NACK, true},
        {"d1-d2-open", FTSIM_FAULT_D1_D2_OPEN, false},
        {"no-pullup-scl", FTSIM_FAULT_SCL_NO_PULLUP, false},
        {"no-pullup-sda", FTSIM_FAULT_SDA_NO_PULLUP, false},
        {"scl-low", FTSIM_FAULT_SCL_HELD_LOW, false},
        {"purge", FTSIM_FAULT_PURGE, false},
        {"write-short-from", FTSIM_FAULT_WRITE_SHORT_FROM, true},
        {"out-of-step", FTSIM_FAULT_OUT_OF_STEP, false},
    };
    constexpr const char *kExpected =
        "a comma list of open, baud, bitmode, d1-low, d1-high, write-from:N, getbitmode-from:N, nack:N, "
        "therm-never-done, eeprom-busy, sda-low, read-from:N, read-short, eeprom-wp, therm-nv-busy, "
        "therm-start-nack:N, d1-d2-open, no-pullup-scl, no-pullup-sda, scl-low (N from 1)";
    for (const std::string &raw : Split(value, ',')) {
        const std::string item = Trim(raw);
        const size_t colon = item.find(':');
        const std::string name = item.substr(0, colon);
        bool found = false;
        // Items are matched by the part before the colon. A break leaves found false, so a wrong
        // colon or a bad count refuses the whole value, as does a name in no row or an empty
        // FTSIM_FAULT.
        for (const Named &named : kFaults) {
            if (name != named.name) {
                continue;
            }
            long n = 0;
            // A counted fault needs ":N" and an uncounted one must have none: "nack:3" passes,
            // "nack" and "open:1" fail.
            if (named.counted != (colon != std::string::npos)) {
                break;
            }
            // N must be at least 1, so "nack:0" fails; uncounted faults keep n at 0.
            if (named.counted && (!ParseCount(item.substr(colon + 1), n) || n < 1)) {
                break;
            }
            settings.faults.emplace_back(named.fault, n);
            found = true;
        }
        if (!found) {
            return Malformed("FTSIM_FAULT", value, kExpected);
        }
    }
    return true;
}

// "YYYY-MM-DD HH:MM:SS", then optionally " frozen".
bool ParseClock(const std::string &value, Settings &settings) {
    std::string text = Trim(value);
    std::string head;
    // The suffix is dropped and the rest trimmed, so the date and time followed by " frozen" or by
    // "frozen" with no space both reach the length check as 19 characters.
    if (EndsWith(text, "frozen", head)) {
        settings.clock_frozen = true;
        text = Trim(head);
    }
    int *f = settings.clock;
    char tail = 0;
    // The 19-character length fixes the field widths, the %c catches anything after the seconds
    // (sscanf then returns 7), and IsDateTime refuses values such as a thirteenth month.
    if (text.size() != 19 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &tail) != 6 ||
        !CalendarClock::IsDateTime(f[0], f[1], f[2], f[3], f[4], f[5])) {
        return Malformed("FTSIM_CLOCK", value, "a date and time YYYY-MM-DD HH:MM:SS, optionally followed by frozen");
    }
    settings.clock_set = true;
    return true;
}

// FTSIM_EEPROM: a file of exactly one chip's contents, or a path where no
// file is yet (the chip then starts erased and the file is made at exit).
bool ParseEepromFile(const char *value, Settings &settings) {
    constexpr const char *kExpected =
        "the path of a file of exactly 2048 bytes (the EEPROM's contents), or of one to create";
    // An empty path is refused before fopen is tried.
    if (*value == '\0') {
        return Malformed("FTSIM_EEPROM", value, kExpected);
    }
    errno = 0;
    std::FILE *file = std::fopen(value, "rb");
    if (file == nullptr) {
        // Made now and removed again: a path no file can take is refused at
        // open rather than found out at exit.
        std::FILE *made = errno == ENOENT ? std::fopen(value, "wb") : nullptr;
        if (made == nullptr) {
            return Malformed("FTSIM_EEPROM", value, kExpected);
        }
        std::fclose(made);
        std::remove(value);
        // eeprom_file_found stays false, so the chip is not loaded and starts erased.
        settings.eeprom_file = value;
        return true;
    }
    // One byte more than the chip holds is enough to refuse the file.
    std::vector<char> bytes(static_cast<size_t>(Eeprom::kSize) + 1);
    const size_t length = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // A file of kSize - 1 bytes gives that length and a longer one kSize + 1, so only an exact
    // size passes; a read error is refused as well.
    if (failed || length != static_cast<size_t>(Eeprom::kSize)) {
        return Malformed("FTSIM_EEPROM", value, kExpected);
    }
    settings.eeprom_file = value;
    settings.eeprom_file_found = true;
    return true;
}

// At exit: the EEPROM's contents back to FTSIM_EEPROM's file, so that the
// next program sees the chip this one left.
void SaveEepromFile() {
    // Registered with atexit by FTSIM_ConfigureFromEnvironment. Nothing is written if no file was
    // named or EepromAt finds no EEPROM at the recorded index; a failed save is only reported.
    Simulator &sim = Sim();
    if (sim.eeprom_file.empty() || EepromAt(sim.eeprom_file_chip) == nullptr) {
        return;
    }
    if (FTSIM_EepromSave(sim.eeprom_file_chip, sim.eeprom_file.c_str()) != 0) {
        std::fprintf(stderr, "simulated adapter: FTSIM_EEPROM=\"%s\": cannot write the file\n",
                     sim.eeprom_file.c_str());
    }
}

// FTSIM_PACING: "exact", or "irregular:MIN%-MAX%" (the % signs optional).
bool ParsePacing(const std::string &text, long (&percent)[2]) {
    if (text == "exact") {
        // Both bounds at 100 give every state its nominal time.
        percent[0] = percent[1] = 100;
        return true;
    }
    constexpr std::string_view kIrregular = "irregular:";
    if (text.rfind(kIrregular, 0) != 0) {
        return false;
    }
    std::string bounds = text.substr(kIrregular.size());
    // Every % sign is dropped, so "irregular:100%-150%" and "irregular:100-150" both become
    // "100-150" and then {100, 150}.
    std::erase(bounds, '%');
    const std::vector<std::string> parts = Split(bounds, '-');
    // MIN under 100 or MAX under MIN fails, e.g. "irregular:150-100"; percent may be partly
    // written then, but Read returns false and never uses it.
    return parts.size() == 2 && ParseCount(Trim(parts[0]), percent[0]) && ParseCount(Trim(parts[1]), percent[1]) &&
           percent[0] >= 100 && percent[1] >= percent[0];
}

// FTSIM_CHIP: the adapter's chip by its name.
bool ParseChip(const std::string &value, Settings &settings) {
    static constexpr struct {
        const char *name;
        int chip;
    } kChips[] = {{"ft232r", FTSIM_CHIP_FT232R},
                  {"ft232h", FTSIM_CHIP_FT232H},
                  {"ft2232h", FTSIM_CHIP_FT2232H},
                  {"ft4232h", FTSIM_CHIP_FT4232H}};
    for (const auto &named : kChips) {
        // Names match exactly after trimming, in lower case only, so "FT232H" is refused.
        if (Trim(value) == named.name) {
            settings.chip = named.chip;
            return true;
        }
    }
    return Malformed("FTSIM_CHIP", value, "ft232r, ft232h, ft2232h or ft4232h");
}

// Reads each variable in a fixed order and stops at the first malformed one, whose message is
// already printed. FTSIM_DEVICES comes before FTSIM_TEMP so thermometers can be counted, and
// FTSIM_TEMP and FTSIM_TEMP_SWING come before FTSIM_TEMP_RAW so it can refuse them.
bool Read(Settings &settings) {
    const auto get = [](const char *name) -> const char * { return std::getenv(name); };

    if (const char *v = get("FTSIM_CHIP")) {
        if (!ParseChip(v, settings)) {
            return false;
        }
    }

    const char *devices = get("FTSIM_DEVICES");
    // A set but empty FTSIM_DEVICES is parsed as given: it yields one empty item and is refused
    // rather than taking the default.
    if (!ParseDevices(devices != nullptr ? devices : kDefaultDevices, settings)) {
        return false;
    }

    if (const char *v = get("FTSIM_TEMP")) {
        // The default entry is dropped so the list holds only the values given; an empty value
        // splits into one empty part and is refused.
        settings.celsius.clear();
        for (const std::string &part : Split(v, ',')) {
            double celsius = 0;
            if (!ParseReal(Trim(part), celsius) || celsius < -55.0 || celsius > 125.0) {
                return Malformed("FTSIM_TEMP", v,
                                 "degrees Celsius from -55 to 125, e.g. 23.5, or a comma list of them, one per "
                                 "thermometer");
            }
            settings.celsius.push_back(celsius);
        }
        const auto thermometers = static_cast<size_t>(
            std::count_if(settings.devices.begin(), settings.devices.end(),
                          [](const DeviceEntry &entry) { return entry.kind == DeviceKind::Thermometer; }));
        // A single value is accepted whatever the count, even with no thermometers; a list must
        // match, so "20,22.5" needs exactly two therm entries.
        if (settings.celsius.size() > 1 && settings.celsius.size() != thermometers) {
            return Malformed("FTSIM_TEMP", v, "one temperature, or one per thermometer of FTSIM_DEVICES");
        }
        settings.temp_set = true;
    }
    if (const char *v = get("FTSIM_TEMP_SWING")) {
        // The amplitude may be 0, but the period must be positive.
        if (!ParseRealPair(v, settings.swing) || settings.swing[0] < 0 || settings.swing[1] <= 0) {
            return Malformed("FTSIM_TEMP_SWING", v, "AMPLITUDE,PERIOD: degrees and seconds, e.g. 3,60");
        }
        settings.swing_set = true;
    }
    if (const char *v = get("FTSIM_THERM_LIMITS")) {
        // TL and TH are each checked by IsThreshold on their own.
        if (!ParseRealPair(v, settings.limits) || !Thermometer::IsThreshold(settings.limits[0]) ||
            !Thermometer::IsThreshold(settings.limits[1])) {
            return Malformed("FTSIM_THERM_LIMITS", v,
                             "LOW,HIGH: TL and TH in degrees Celsius, -55 to 125 in half degrees, e.g. 19.5,22");
        }
        settings.limits_set = true;
    }
    if (const char *v = get("FTSIM_TEMP_RAW")) {
        const std::vector<std::string> parts = Split(v, ',');
        // temp_set is already known here; swing_set is checked below with the byte results.
        bool ok = parts.size() == 4 && !settings.temp_set;
        for (size_t i = 0; ok && i < 4; ++i) {
            long byte = 0;
            // Each byte in decimal or 0x hex from 0 to 255, so "0x1FF" fails.
            ok = ParseCount(Trim(parts[i]), byte) && byte <= 255;
            settings.raw[i] = static_cast<int>(byte);
        }
        if (!ok || settings.swing_set) {
            return Malformed("FTSIM_TEMP_RAW", v,
                             "MSB,LSB,COUNTER,SLOPE, bytes in decimal or 0x hex (and not with FTSIM_TEMP or "
                             "FTSIM_TEMP_SWING)");
        }
        settings.raw_set = true;
    }
    if (const char *v = get("FTSIM_CONVERSION")) {
        constexpr Timing kConversion = {"ms", FTSIM_CONV_MILLIS, "reads", FTSIM_CONV_READS, FTSIM_CONV_NEVER};
        if (!ParseTiming(v, kConversion, settings.conversion)) {
            return Malformed("FTSIM_CONVERSION", v, "<N>ms, <N>reads or never");
        }
    }
    if (const char *v = get("FTSIM_WRITE_CYCLE")) {
        constexpr Timing kWriteCycle = {"us", FTSIM_WC_MICROS, "polls", FTSIM_WC_POLLS, FTSIM_WC_NEVER};
        if (!ParseTiming(v, kWriteCycle, settings.write_cycle)) {
            return Malformed("FTSIM_WRITE_CYCLE", v, "<N>us, <N>polls or never");
        }
    }
    if (const char *v = get("FTSIM_THERM_WRITE")) {
        // The thermometer's copy time uses the FTSIM_WC_ kinds of the EEPROM write cycle but
        // counts "reads" instead of "polls".
        constexpr Timing kThermWrite = {"us", FTSIM_WC_MICROS, "reads", FTSIM_WC_POLLS, FTSIM_WC_NEVER};
        if (!ParseTiming(v, kThermWrite, settings.therm_write)) {
            return Malformed("FTSIM_THERM_WRITE", v, "<N>us, <N>reads or never");
        }
    }
    if (const char *v = get("FTSIM_LATENCY_US")) {
        // Replaces kDefaultLatencyMicros; 0 is allowed.
        if (!ParseCount(Trim(v), settings.latency_us)) {
            return Malformed("FTSIM_LATENCY_US", v, "microseconds, 0 or more");
        }
    }
    if (const char *v = get("FTSIM_PACING")) {
        if (!ParsePacing(Trim(v), settings.pacing)) {
            return Malformed("FTSIM_PACING", v,
                             "exact, or irregular:MIN%-MAX% with 100 <= MIN <= MAX, e.g. irregular:100%-150%");
        }
    }
    if (const char *v = get("FTSIM_FAULT")) {
        if (!ParseFaults(v, settings)) {
            return false;
        }
    }
    if (const char *v = get("FTSIM_CAPTURE")) {
        if (*v == '\0') {
            // Only emptiness is checked here; the file is made by FTSIM_CaptureStart at the end of
            // FTSIM_ConfigureFromEnvironment.
            return Malformed("FTSIM_CAPTURE", v, "the path of a VCD file to write");
        }
        settings.capture = v;
    }
    if (const char *v = get("FTSIM_CLOCK")) {
        if (!ParseClock(v, settings)) {
            return false;
        }
    }
    if (const char *v = get("FTSIM_EEPROM")) {
        if (!ParseEepromFile(v, settings)) {
            return false;
        }
    }
    if (const char *v = get("FTSIM_LOG")) {
        if (*v == '\0') {
            // Only emptiness is checked here; SetSink opens the file in
            // FTSIM_ConfigureFromEnvironment.
            return Malformed("FTSIM_LOG", v, "the path of a file to append the transaction log to");
        }
        settings.log = v;
    }
    return true;
}

}  // namespace

// Returns 0, or -1 after printing why. A malformed variable or a log that cannot be opened returns
// before FTSIM_Reset; after it, settings apply in order: chip, devices in FTSIM_DEVICES order,
// faults, latency, pacing, capture.
extern "C" int FTSIM_ConfigureFromEnvironment(void) {
    Settings settings;
    if (!Read(settings)) {
        return -1;
    }

    Simulator &sim = Sim();
    if (!settings.log.empty() && !sim.log.SetSink(settings.log.c_str())) {
        std::fprintf(stderr, "simulated adapter: FTSIM_LOG=\"%s\": cannot open the file for appending\n",
                     settings.log.c_str());
        return -1;
    }
    FTSIM_Reset();
    // -1 keeps the chip that FTSIM_Reset left.
    if (settings.chip >= 0) {
        FTSIM_SetChip(settings.chip);
    }
    // Counts thermometers already added, so it is each one's index into celsius.
    size_t thermometers = 0;
    for (const DeviceEntry &entry : settings.devices) {
        switch (entry.kind) {
        case DeviceKind::Thermometer: {
            const int dev = FTSIM_AddThermometer(entry.select);
            if (settings.conversion.set) {
                FTSIM_ThermSetConversion(dev, settings.conversion.kind, settings.conversion.value);
            }
            if (settings.therm_write.set) {
                FTSIM_ThermSetWriteCycle(dev, settings.therm_write.kind, settings.therm_write.value);
            }
            if (settings.limits_set) {
                FTSIM_ThermSetThresholds(dev, settings.limits[0], settings.limits[1]);
            }
            // Read refuses FTSIM_TEMP_RAW together with FTSIM_TEMP or FTSIM_TEMP_SWING, so the raw
            // bytes are all this thermometer is given.
            if (settings.raw_set) {
                FTSIM_ThermSetRaw(dev, settings.raw[0], settings.raw[1], settings.raw[2], settings.raw[3]);
            } else {
                // One for all, or one each in the order of FTSIM_DEVICES.
                const size_t which = settings.celsius.size() > 1 ? thermometers : 0;
                FTSIM_ThermSetCelsius(dev, settings.celsius[which]);
                // The drift argument is 0 whenever FTSIM_TEMP was set and 1 otherwise.
                FTSIM_ThermSetDrift(dev, settings.temp_set ? 0 : 1);
                if (settings.swing_set) {
                    FTSIM_ThermSetSwing(dev, settings.swing[0], settings.swing[1]);
                }
            }
            ++thermometers;
            break;
        }
        case DeviceKind::Eeprom: {
            const int dev = FTSIM_AddEeprom();
            if (settings.write_cycle.set) {
                FTSIM_EepromSetWriteCycle(dev, settings.write_cycle.kind, settings.write_cycle.value);
            }
            if (!settings.eeprom_file.empty()) {
                // A path with no file yet skips the load, so the chip starts erased; returning -1
                // here leaves the devices added so far in place.
                if (settings.eeprom_file_found && FTSIM_EepromLoad(dev, settings.eeprom_file.c_str()) != 0) {
                    std::fprintf(stderr, "simulated adapter: FTSIM_EEPROM=\"%s\": cannot read the file\n",
                                 settings.eeprom_file.c_str());
                    return -1;
                }
                // SaveEepromFile reads this path and this EEPROM's index at exit.
                sim.eeprom_file = settings.eeprom_file;
                sim.eeprom_file_chip = dev;
                // The function-local static runs atexit once per process however often this is
                // called; later calls only update the path and index above.
                static const bool saved_at_exit = std::atexit(SaveEepromFile) == 0;
                static_cast<void>(saved_at_exit);
            }
            break;
        }
        case DeviceKind::Clock: {
            const int dev = FTSIM_AddClock(entry.select);
            CalendarClock *chip = ClockAt(dev);
            // When ClockAt finds no clock at dev, the date settings are skipped.
            if (chip == nullptr) {
                break;
            }
            if (settings.clock_set) {
                const int *f = settings.clock;
                chip->SetDateTime(f[0], f[1], f[2], f[3], f[4], f[5]);
                chip->Freeze(settings.clock_frozen);
            } else {
                chip->SetFromLocalTime();
            }
            break;
        }
        }
    }
    // Faults apply once the devices exist, in the order given, with 0 as the argument of uncounted
    // ones.
    for (const auto &[fault, arg] : settings.faults) {
        FTSIM_SetFault(fault, arg);
    }
    FTSIM_SetLatencyMicros(settings.latency_us);
    FTSIM_SetPacing(static_cast<int>(settings.pacing[0]), static_cast<int>(settings.pacing[1]));
    // Capture starts last, after every device and fault is set; a failure returns -1 with them in
    // place.
    if (!settings.capture.empty() && FTSIM_CaptureStart(settings.capture.c_str()) != 0) {
        std::fprintf(stderr, "simulated adapter: FTSIM_CAPTURE=\"%s\": cannot create the file\n",
                     settings.capture.c_str());
        return -1;
    }
    return 0;
}
