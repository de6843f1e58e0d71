/*
 * Turns one LogRow into a line of text, CSV or JSON Lines, and reads a CSV line back into a
 * LoggedRow. The Column enum and kNames fix the field order for the CSV header, each CSV row, the
 * JSON keys and the reader's messages, so all four change together. On the write side FormatRow
 * picks a writer, and each writer shows a missing value as an empty field, null or nothing. On the
 * read side ParseCsvRow splits the line with SplitCsv and checks the field count, time, address,
 * temperatures and flags in that order, returning the first problem as a message.
 */
#include "temp_log.h"

#include <array>
#include <cstdio>
#include <vector>

#include "i2c/temp.h"
#include "numbers.h"
#include "reading/celsius_text.h"
#include "thermometer.h"

namespace bustool {

namespace {

// Columns of the CSV, in order; the same names are the JSON keys.
enum Column { kTime, kAddress, kStandard, kPrecise, kLow, kHigh, kThfColumn, kTlfColumn, kError, kColumns };
// Indexed by Column, so the names must stay in the enum's order: kNames[kError] is "error", the
// ninth of kColumns names.
constexpr std::array<const char *, kColumns> kNames = {"time", "address", "temp_c", "temp_hr_c", "tl_c",
                                                       "th_c", "thf",     "tlf",    "error"};

// The widest a reading may be read back: the high-resolution value of odd
// register contents reaches -254.25 and 127.99.
constexpr double kLowestCelsius = -300.0;
constexpr double kHighestCelsius = 300.0;

// 1 when any bit of `bit` is set in config, else 0; CSV and text show that number, and JSON shows
// true or false.
int FlagOf(int config, int bit) { return (config & bit) != 0 ? 1 : 0; }

// ---- CSV ------------------------------------------------------------------

std::string CsvField(const std::string &text) {
    // Only a field holding a comma, quote, CR or LF is quoted, so plain errors stay bare.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        // Each quote inside is doubled: a"b becomes "a""b".
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

std::string CsvRow(const LogRow &row) {
    // Readings are in 1/256 C and go through Celsius; a missing one is an empty field.
    const auto number = [](const std::optional<int> &value) { return value ? Celsius(*value) : std::string(); };
    // A flag is "0" or "1" only when the config was read, otherwise empty.
    const auto flag = [&row](int bit) { return row.config ? std::to_string(FlagOf(*row.config, bit)) : std::string(); };
    const std::array<std::string, kColumns> fields = {
        row.time,         AddressText(row.address), number(row.standard),  number(row.precise), number(row.low),
        number(row.high), flag(TEMP_CONFIG_THF),    flag(TEMP_CONFIG_TLF), CsvField(row.error)};
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? "" : ",") + fields[i];
    }
    return line + "\n";
}

// Fields of one line, quotes as RFC 4180 writes them; nothing if a quote is
// left open or stray.
std::optional<std::vector<std::string>> SplitCsv(const std::string &line) {
    // Starts with one empty field, so "" gives one field and "a,,b" gives "a", "" and "b".
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = false;
                // After a closing quote only a comma or the line's end may follow: "ab"c is
                // refused.
                if (i + 1 < line.size() && line[i + 1] != ',') {
                    return std::nullopt;
                }
            }
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '"' && fields.back().empty()) {
            quoted = true;
        } else if (c == '"') {
            return std::nullopt;
        } else {
            fields.back() += c;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    return fields;
}

// -?digits[.digits], within the readings' reach.
std::optional<double> ParseCelsius(const std::string &text) {
    // An optional leading minus is taken. "" and "-" fail the digit check, "1." and ".5" fail for
    // a missing part, and "+1" or "1e3" fail because characters are left over.
    size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t digits_from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        ++at;
    }
    if (at == digits_from) {
        return std::nullopt;
    }
    if (at < text.size() && text[at] == '.') {
        const size_t fraction_from = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        if (at == fraction_from) {
            return std::nullopt;
        }
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    // std::stod only sees text whose shape was checked, for example "-12.5" gives -12.5.
    const double value = std::stod(text);
    if (value < kLowestCelsius || value > kHighestCelsius) {
        return std::nullopt;
    }
    return value;
}

// 0x90, 0x92, ... 0x9e, exactly as AddressText writes them.
std::optional<int> ParseAddress(const std::string &text) {
    // Compares against each write address's own text, so only the exact form AddressText gives is
    // accepted: "0x92" gives 0x92, and "0x91" gives nothing.
    for (int index = 0; index < kThermometers; ++index) {
        if (text == AddressText(ThermometerWriteAddress(index))) {
            return ThermometerWriteAddress(index);
        }
    }
    return std::nullopt;
}

// ---- JSON -----------------------------------------------------------------

std::string JsonString(const std::string &text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string JsonRow(const LogRow &row) {
    // Unlike CSV, a missing reading is written as the literal null.
    const auto number = [](const std::optional<int> &value) { return value ? Celsius(*value) : std::string("null"); };
    const auto flag = [&row](int bit) {
        return row.config ? std::string(FlagOf(*row.config, bit) != 0 ? "true" : "false") : std::string("null");
    };
    const std::array<std::string, kColumns> values = {JsonString(row.time),
                                                      JsonString(AddressText(row.address)),
                                                      number(row.standard),
                                                      number(row.precise),
                                                      number(row.low),
                                                      number(row.high),
                                                      flag(TEMP_CONFIG_THF),
                                                      flag(TEMP_CONFIG_TLF),
                                                      row.error.empty() ? "null" : JsonString(row.error)};
    std::string line = "{";
    for (size_t i = 0; i < values.size(); ++i) {
        // Each key comes from kNames in Column order: the line begins {"time":"...","address":...
        line += (i == 0 ? "\"" : ",\"") + std::string(kNames[i]) + "\":" + values[i];
    }
    return line + "}\n";
}

// ---- Text -----------------------------------------------------------------

std::string TextRow(const LogRow &row) {
    // Fields that were not read are left out altogether, and TL and TH never appear in this form.
    std::string line = row.time + "  " + AddressText(row.address);
    if (row.standard) {
        line += "  Temp1=" + std::string(reading::FormatCelsius256ths(*row.standard).data());
    }
    if (row.precise) {
        line += "   Temp2=" + std::string(reading::FormatCelsius256ths(*row.precise).data());
    }
    if (row.config) {
        line += "   THF=" + std::to_string(FlagOf(*row.config, TEMP_CONFIG_THF)) +
                " TLF=" + std::to_string(FlagOf(*row.config, TEMP_CONFIG_TLF));
    }
    if (!row.error.empty()) {
        line += "  Erreur : " + row.error;
    }
    return line + "\n";
}

}  // namespace

// A write address as the log shows it, for example 0x90 gives "0x90"; ParseAddress accepts only
// this form.
std::string AddressText(int address) { return HexDigits(address, 2); }

std::string CsvHeader() {
    // A comma goes before every name but the first, which is found by the header still being
    // empty.
    std::string header;
    for (const char *name : kNames) {
        header += (header.empty() ? "" : ",") + std::string(name);
    }
    return header;
}

// Only the exact lowercase names match; "CSV" gives nothing.
std::optional<LogFormat> ParseLogFormat(const std::string &name) {
    if (name == "text") {
        return LogFormat::kText;
    }
    if (name == "csv") {
        return LogFormat::kCsv;
    }
    if (name == "jsonl") {
        return LogFormat::kJsonl;
    }
    return std::nullopt;
}

std::string FormatRow(LogFormat format, const LogRow &row) {
    switch (format) {
    case LogFormat::kCsv: return CsvRow(row);
    case LogFormat::kJsonl: return JsonRow(row);
    case LogFormat::kText:
    // Any value outside the three names falls back to text.
    default: return TextRow(row);
    }
}

std::variant<LoggedRow, std::string> ParseCsvRow(const std::string &line) {
    const std::optional<std::vector<std::string>> split = SplitCsv(line);
    if (!split) {
        return std::string("guillemets mal fermes");
    }
    const std::vector<std::string> &f = *split;
    // For example, a row with one field missing gives "8 champs au lieu de 9".
    if (f.size() != kColumns) {
        return std::to_string(f.size()) + " champs au lieu de " + std::to_string(kColumns);
    }
    LoggedRow row;
    const std::optional<Timestamp> time = ParseTimestamp(f[kTime]);
    if (!time) {
        return "heure invalide : '" + f[kTime] + "' (attendu AAAA-MM-JJTHH:MM:SS.mmm+HH:MM)";
    }
    row.time = *time;
    const std::optional<int> address = ParseAddress(f[kAddress]);
    if (!address) {
        return "adresse invalide : '" + f[kAddress] + "' (attendu 0x90, 0x92 ... 0x9e)";
    }
    row.address = *address;
    // An empty temperature field stays unset; a non-empty one must parse, or the row is refused
    // with the column's name.
    for (const Column column : {kStandard, kPrecise, kLow, kHigh}) {
        if (f[column].empty()) {
            continue;
        }
        const std::optional<double> value = ParseCelsius(f[column]);
        if (!value) {
            return std::string(kNames[column]) + " invalide : '" + f[column] + "'";
        }
        (column == kStandard  ? row.standard
         : column == kPrecise ? row.precise
         : column == kLow     ? row.low
                              : row.high) = value;
    }
    for (const Column column : {kThfColumn, kTlfColumn}) {
        if (f[column].empty()) {
            continue;
        }
        // Only "0" and "1" are accepted; "true" is refused.
        if (f[column] != "0" && f[column] != "1") {
            return std::string(kNames[column]) + " invalide : '" + f[column] + "' (attendu 0 ou 1)";
        }
        (column == kThfColumn ? row.thf : row.tlf) = f[column] == "1";
    }
    row.error = f[kError];
    // A row without an error must hold both readings and both flags; TL and TH may still be
    // missing.
    if (row.error.empty() && (!row.standard || !row.precise || !row.thf || !row.tlf)) {
        return std::string("mesure incomplete sans erreur");
    }
    return row;
}

}  // namespace bustool
