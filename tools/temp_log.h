// The temperature log of temp watch: one row per thermometer per cycle, as
// text for a person, CSV for a spreadsheet (and for plot, which reads it
// back), or one JSON object per line for a program.
//
// Every row holds the time of the cycle's start (timestamp.h), the
// thermometer's address, its reading and high-resolution reading, TL and TH
// as read from the chip, THF and TLF after this conversion, and an error
// that says which step failed. A value that was not read is left out: an
// empty CSV field, null in JSON, absent in text.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "timestamp.h"

namespace bustool {

enum class LogFormat { kText, kCsv, kJsonl };

// "text", "csv" or "jsonl".
std::optional<LogFormat> ParseLogFormat(const std::string &name);

// The CSV header line, without its line end: the column names, which are
// also the JSON keys.
std::string CsvHeader();

// A row as watch writes it. Temperatures in 1/256 C, as the driver gives them.
struct LogRow {
    std::string time;             // FormatLocalTime
    int address = 0;              // write address byte, 0x90..0x9e
    std::optional<int> standard;  // the chip's reading
    std::optional<int> precise;   // the high-resolution reading
    std::optional<int> low;       // TL
    std::optional<int> high;      // TH
    std::optional<int> config;    // THF and TLF from here
    std::string error;            // empty when every step succeeded
};

// A bus address as the log shows it: "0x90".
std::string AddressText(int address);

// One line, with its line feed.
std::string FormatRow(LogFormat format, const LogRow &row);

// A row as plot reads it back, in degrees Celsius.
struct LoggedRow {
    Timestamp time;
    int address = 0;
    std::optional<double> standard, precise, low, high;
    std::optional<bool> thf, tlf;
    std::string error;
};

// One CSV line (its line end taken off): the row, or why it is not one of
// watch's rows (a French phrase, e.g. "8 champs au lieu de 9").
std::variant<LoggedRow, std::string> ParseCsvRow(const std::string &line);

}  // namespace bustool
