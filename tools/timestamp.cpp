/*
 * Converts between instants and text shaped as YYYY-MM-DDTHH:MM:SS.mmm±HH:MM, and between UTC
 * milliseconds and civil fields. FormatLocalTime writes local time and derives the offset by
 * comparing the local and UTC breakdowns of the same second. ParseTimestamp checks that exact
 * 29-character shape and returns UTC milliseconds together with the offset. CivilAt turns those
 * two back into local fields. All of them count days with DaysFromCivil and CivilFromDays, and
 * they split with FloorDiv so that instants before 1970 round down.
 */
#include "timestamp.h"

#include <cstdio>
#include <ctime>

namespace bustool {

namespace {

constexpr long long kMsPerSecond = 1000;
constexpr long long kSecondsPerDay = 86400;
constexpr int kMinutesPerHour = 60;
// ParseTimestamp refuses offsets beyond ±14:00, for example +15:00, which is 900 minutes.
constexpr int kMaxOffsetMinutes = 14 * 60;  // the widest offset in use (UTC+14)

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil), and back.
constexpr long long DaysFromCivil(long long y, int m, int d) {
    // January and February count as the previous year's last months, so a leap day falls at the
    // end of the shifted year.
    y -= m <= 2 ? 1 : 0;
    // Rounds the era down for negative years, not towards zero.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Date {
    long long year;
    int month, day;
};

constexpr Date CivilFromDays(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return Date{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

static_assert(DaysFromCivil(1970, 1, 1) == 0 && DaysFromCivil(2000, 3, 1) == 11017);
static_assert(CivilFromDays(11017).month == 3 && CivilFromDays(-1).year == 1969);

// `a` / `b` rounded towards minus infinity, for a positive `b`: the whole
// units before an instant, also before 1970.
constexpr long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : (a - (b - 1)) / b; }

static_assert(FloorDiv(-1, 1000) == -1 && FloorDiv(1999, 1000) == 1);

// Seconds since 1970-01-01T00:00:00 of a civil date and time.
long long SecondsFromCivil(long long year, int month, int day, int hours, int minutes, int seconds) {
    return DaysFromCivil(year, month, day) * kSecondsPerDay + hours * 3600LL + minutes * 60LL + seconds;
}

// std::tm counts years from 1900 and months from 0; both are shifted before counting days.
long long SecondsOf(const std::tm &t) {
    return SecondsFromCivil(t.tm_year + 1900LL, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

// Reads exactly `count` characters from `at` without bounds checks; ParseTimestamp checks the
// length first.
bool Digits(const std::string &text, size_t at, size_t count, int &value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

int DaysInMonth(long long year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A year divisible by 100 is a leap year only when it is also divisible by 400. `month` must
    // be 1 to 12.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string FormatLocalTime(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Rounds down, so ms = -1 gives whole = -1 and a millisecond field of 999.
    const long long whole = FloorDiv(ms, kMsPerSecond);
    const auto seconds = static_cast<std::time_t>(whole);
    // The C library's breakdowns return a shared buffer: copied at once.
    std::tm local{};
    std::tm utc{};
    // If a breakdown fails, its std::tm stays all zero.
    if (const std::tm *shown = std::localtime(&seconds)) {
        local = *shown;
    }
    if (const std::tm *shown = std::gmtime(&seconds)) {
        utc = *shown;
    }
    // Counting days makes the offset right across midnight: local 00:30 against UTC 23:30 of the
    // day before gives +60, written "+01:00".
    const long long offset = (SecondsOf(local) - SecondsOf(utc)) / 60;
    const long long magnitude = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld%c%02lld:%02lld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms - whole * kMsPerSecond,
                  offset < 0 ? '-' : '+', magnitude / kMinutesPerHour, magnitude % kMinutesPerHour);
    return text;
}

std::optional<Timestamp> ParseTimestamp(const std::string &text) {
    // 0123456789012345678901234567 8
    // 2026-12-12T14:03:07.250+01:00
    constexpr size_t kLength = 29;
    // The separators are checked first, so Digits never sees a separator or runs past the end.
    if (text.size() != kLength || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || (text[23] != '+' && text[23] != '-') || text[26] != ':') {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0, ms = 0, off_h = 0, off_m = 0;
    if (!Digits(text, 0, 4, year) || !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) ||
        !Digits(text, 11, 2, hours) || !Digits(text, 14, 2, minutes) || !Digits(text, 17, 2, seconds) ||
        !Digits(text, 20, 3, ms) || !Digits(text, 24, 2, off_h) || !Digits(text, 27, 2, off_m)) {
        return std::nullopt;
    }
    const int offset = (text[23] == '-' ? -1 : 1) * (off_h * kMinutesPerHour + off_m);
    // Digit fields cannot be negative. The offset hours are bounded only through the total offset.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hours > 23 || minutes > 59 ||
        seconds > 59 || off_m > 59 || offset < -kMaxOffsetMinutes || offset > kMaxOffsetMinutes) {
        return std::nullopt;
    }
    const long long local_seconds = SecondsFromCivil(year, month, day, hours, minutes, seconds);
    // For example, 14:03:07.250+01:00 gives the UTC milliseconds of 13:03:07.250, and the offset
    // of 60 is kept so that CivilAt can show the local time again.
    return Timestamp{(local_seconds - offset * 60LL) * kMsPerSecond + ms, offset};
}

CivilTime CivilAt(long long utc_ms, int offset_minutes) {
    // The offset is added before splitting, so the fields come out in local time.
    const long long ms = utc_ms + offset_minutes * 60LL * kMsPerSecond;
    const long long seconds = FloorDiv(ms, kMsPerSecond);
    // Rounding down keeps negative instants right: utc_ms = -1 with offset 0 gives 23:59:59 of the
    // day before the epoch.
    const long long days = FloorDiv(seconds, kSecondsPerDay);
    const long long in_day = seconds - days * kSecondsPerDay;
    const Date date = CivilFromDays(days);
    return CivilTime{static_cast<int>(date.year),
                     date.month,
                     date.day,
                     static_cast<int>(in_day / 3600),
                     static_cast<int>(in_day / 60 % 60),
                     static_cast<int>(in_day % 60)};
}

}  // namespace bustool
