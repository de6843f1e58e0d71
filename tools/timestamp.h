// Times in the logs: ISO 8601 local time with its UTC offset and
// milliseconds, "2026-12-12T14:03:07.250+01:00", written by temp watch and
// read back by plot. Worked out from the C library's local and UTC breakdown
// of the same instant, so no time-zone database is needed to read one back.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace bustool {

struct Timestamp {
    long long utc_ms = 0;    // milliseconds since 1970-01-01T00:00:00Z
    int offset_minutes = 0;  // local time minus UTC
};

// The instant as local time with its offset, e.g. "2026-12-12T14:03:07.250+01:00".
std::string FormatLocalTime(std::chrono::system_clock::time_point when);

// The same form read back: exactly YYYY-MM-DDTHH:MM:SS.mmm+HH:MM (or -HH:MM),
// every field in range. Nothing for anything else.
std::optional<Timestamp> ParseTimestamp(const std::string &text);

// A civil date and time, as a clock in the given offset shows the instant.
struct CivilTime {
    int year, month, day, hours, minutes, seconds;
};
CivilTime CivilAt(long long utc_ms, int offset_minutes);

// Days in a month (1..12) of the Gregorian calendar.
int DaysInMonth(long long year, int month);

}  // namespace bustool
