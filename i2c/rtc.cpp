// Clock/calendar chip (PCF8583 style) over the bit-bang link.
//
// The byte after the write address sets the chip's register pointer, which
// then moves on by one after every byte written or read, so one transaction
// fills or reads a run of consecutive registers. Time registers hold BCD.
// The chip counts the year modulo 4; the full year lives in two RAM bytes
// (see rtc.h) that only this driver writes.

#include "i2c/rtc.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "i2c/bus_steps.h"
#include "i2c/link.h"

namespace {

using bus::Abandon;
using bus::Acked;
using bus::kAck;
using bus::kNack;
using bus::Received;

// ---- Chip facts ---------------------------------------------------------

constexpr int kDeviceBase = 0xA0;  // write address with the A0 pin low
constexpr int kSelectMask = 0x01;  // the A0 pin: only bit 0 of select counts
constexpr int kByteMask = 0xFF;    // register numbers and values are bytes

// Register map.
constexpr int kRegControl = 0x00;       // control/status, bits below
constexpr int kRegHundredths = 0x01;    // 1/100 s, BCD
constexpr int kRegSeconds = 0x02;       // BCD 00..59
constexpr int kRegMinutes = 0x03;       // BCD 00..59
constexpr int kRegHours = 0x04;         // bits 5..0 BCD hours, bit 7 12 h mode, bit 6 PM
constexpr int kRegYearDate = 0x05;      // bits 7..6 year, bits 5..0 BCD day of month
constexpr int kRegWeekdayMonth = 0x06;  // bits 7..5 weekday, bits 4..0 BCD month

// Setting the time writes 0x00..0x06 and reading it reads 0x02..0x06, each
// in one run through the auto-incrementing register pointer.
static_assert(kRegHundredths == kRegControl + 1 && kRegSeconds == kRegHundredths + 1 &&
              kRegMinutes == kRegSeconds + 1 && kRegHours == kRegMinutes + 1 && kRegYearDate == kRegHours + 1 &&
              kRegWeekdayMonth == kRegYearDate + 1);

// Control/status register (0x00):
//
//   bit 7  stop counting: 1 holds the prescaler and the divider in reset
//   bit 6  hold last count: 1 keeps the last count in the capture latches
//   bit 5-4 function: 00 clock on 32.768 kHz, 01 clock on 50 Hz,
//           10 event counter, 11 test
//   bit 3  mask: 1 reads 0x05/0x06 as day and month only (year, weekday masked)
//   bit 2  alarm enable
//   bit 1  alarm flag
//   bit 0  timer flag
//
// Setting the time stops the counting, writes the time, and starts it
// again with every other bit clear: 32.768 kHz clock, no alarm.
constexpr int kControlStop = 0x80;
constexpr int kControlRun = 0x00;

// Bytes written around the time of day when it is set.
constexpr int kHundredthsZero = 0x00;
constexpr int kYearDateFirst = 0x01;  // year 0, day 01

constexpr int kHoursBcdMask = 0x3F;  // 12 h mode and PM flag are not part of the hour
constexpr int kWeekdayShift = 5;     // weekday in bits 7..5
constexpr int kWeekdayMask = 0xE0;

// Hours register in 12 h mode: bit 7 set, bit 6 PM, bits 4..0 BCD 1..12.
constexpr int kTwelveHourMode = 0x80;
constexpr int kPm = 0x40;
constexpr int kHours12BcdMask = 0x1F;
constexpr int kHoursPerHalfDay = 12;

// Year/date register (0x05): bits 7..6 year modulo 4 (0 is the leap year),
// bits 5..0 BCD day. Weekday/month register (0x06): bits 4..0 BCD month.
constexpr int kYearShift = 6;
constexpr int kYearCounterMask = 0x03;
constexpr int kDateBcdMask = 0x3F;
constexpr int kMonthBcdMask = 0x1F;

// The full year in free RAM (0x10..0xFF is never touched by the chip).
constexpr int kRegYearLow = RTC_YEAR_LOW_REGISTER;    // year within the century
constexpr int kRegYearHigh = RTC_YEAR_HIGH_REGISTER;  // century
static_assert(kRegYearHigh == kRegYearLow + 1, "the year is written and read in one run");
constexpr int kYearsPerCentury = 100;
constexpr int kYearFirst = RTC_YEAR_FIRST;
constexpr int kYearLast = RTC_YEAR_LAST;

constexpr int kSecondsTop = 59;
constexpr int kMinutesTop = 59;
constexpr int kHoursTop = 23;
constexpr int kWeekdayTop = 6;

// ---- Pure conversions ---------------------------------------------------

// Any int into 0..top; signed comparisons, so every negative value is 0.
constexpr int ClampToRange(int value, int top) { return std::clamp(value, 0, top); }

// 0..99 -> two BCD digits.
constexpr int ToBcd(int value) { return (value / 10) * 16 + value % 10; }

// Two BCD digits -> 0..165 (digits above 9 are taken at face value).
constexpr int FromBcd(int byte) { return (byte >> 4) * 10 + (byte & 0x0F); }

constexpr int HoursFromRegister(int byte) { return FromBcd(byte & kHoursBcdMask); }

constexpr int WeekdayToRegister(int weekday) { return weekday << kWeekdayShift; }
constexpr int WeekdayFromRegister(int byte) { return byte >> kWeekdayShift; }

// A packed BCD byte with both digits 0..9 whose value is first..last.
constexpr bool IsBcdIn(int byte, int first, int last) {
    return (byte & 0x0F) <= 9 && (byte >> 4) <= 9 && FromBcd(byte) >= first && FromBcd(byte) <= last;
}

// Hours register -> 0..23, or -1 if it is not BCD hours of its mode.
constexpr int HoursChecked(int byte) {
    if ((byte & kTwelveHourMode) == 0) {
        return IsBcdIn(byte & kHoursBcdMask, 0, kHoursTop) ? FromBcd(byte & kHoursBcdMask) : -1;
    }
    if ((byte & kHoursBcdMask & ~kHours12BcdMask) != 0 || !IsBcdIn(byte & kHours12BcdMask, 1, kHoursPerHalfDay)) {
        return -1;
    }
    return FromBcd(byte & kHours12BcdMask) % kHoursPerHalfDay + ((byte & kPm) != 0 ? kHoursPerHalfDay : 0);
}

// In the years this driver keeps (2000..2099) every fourth year is a leap
// year, the chip's year 0.
constexpr int DaysInMonth(int month, int year) {
    constexpr int kFebruary = 2;
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == kFebruary && year % 4 == 0 ? 29 : kDays[static_cast<size_t>(month - 1)];
}

// Years the chip's two-bit counter has moved on since `stored` was written.
constexpr int YearsSince(int stored, int counter) { return (counter - stored) & kYearCounterMask; }

static_assert(IsBcdIn(0x59, 0, 59) && !IsBcdIn(0x60, 0, 59) && !IsBcdIn(0x1A, 0, 59) && !IsBcdIn(0x00, 1, 31));
static_assert(HoursChecked(0x23) == 23 && HoursChecked(0x24) == -1 && HoursChecked(0x3F) == -1);
static_assert(HoursChecked(0x92) == 0 && HoursChecked(0xD2) == 12 && HoursChecked(0xD1) == 23 &&
              HoursChecked(0x80) == -1 && HoursChecked(0xB1) == -1);
static_assert(DaysInMonth(2, 2028) == 29 && DaysInMonth(2, 2027) == 28 && DaysInMonth(12, 2027) == 31);
static_assert(YearsSince(2027, 0) == 1 && YearsSince(2028, 0) == 0 && YearsSince(2029, 0) == 3);
static_assert(ToBcd(45) == 0x45 && ToBcd(7) == 0x07 && ToBcd(59) == 0x59);
static_assert(FromBcd(0x59) == 59 && HoursFromRegister(0x94) == 14);
static_assert(WeekdayToRegister(kWeekdayTop) == 0xC0 && WeekdayFromRegister(0xC5) == 6);

// ---- Addressing ---------------------------------------------------------

// The only place a chip select becomes a bus address: 0xA0 or 0xA2 (reads
// set the direction bit: 0xA1, 0xA3).
constexpr int WriteAddress(int select) { return kDeviceBase + 2 * (select & kSelectMask); }

// ---- Bus steps ----------------------------------------------------------

// S aw reg S ar.
[[nodiscard]] bool Query(int select, int reg) { return bus::Turnaround(WriteAddress(select), reg & kByteMask); }

// S aw reg value P: one register.
int WriteOne(int select, int reg, int value) {
    I2C_Start();
    if (!Acked(WriteAddress(select)) || !Acked(reg & kByteMask) || !Acked(value & kByteMask)) {
        return Abandon();
    }
    I2C_Stop();
    return I2C_OK;
}

// The time registers as read: seconds, minutes and hours, and the
// weekday/month register (the year/date register between them is no part of
// the time).
struct TimeRegisters {
    int seconds_bcd;
    int minutes_bcd;
    int hours;
    int weekday_month;
};

// S aw 01 Sr ar R A R A R A R A R N P: seconds through weekday/month in one
// transaction. False, with nothing after the refused byte's check, if a byte
// was not acknowledged.
[[nodiscard]] bool ReadTimeRegisters(int select, TimeRegisters *r) {
    if (!Query(select, kRegSeconds)) {
        return false;
    }
    r->seconds_bcd = Received(kAck);
    r->minutes_bcd = Received(kAck);
    r->hours = Received(kAck);
    static_cast<void>(Received(kAck));  // year and date: not part of the time
    r->weekday_month = Received(kNack);
    I2C_Stop();
    return true;
}

// The outs set from registers that hold BCD time, else RTC_NOTCLOCK and the
// outs left as they are.
int CheckedTime(const TimeRegisters &r, int *weekday, int *hours, int *minutes, int *seconds) {
    const int hours24 = HoursChecked(r.hours);
    if (!IsBcdIn(r.seconds_bcd, 0, kSecondsTop) || !IsBcdIn(r.minutes_bcd, 0, kMinutesTop) || hours24 < 0) {
        return RTC_NOTCLOCK;
    }
    *seconds = FromBcd(r.seconds_bcd);
    *minutes = FromBcd(r.minutes_bcd);
    *hours = hours24;
    *weekday = WeekdayFromRegister(r.weekday_month);
    return I2C_OK;
}

}  // namespace

extern "C" int RTC_Start(int select) { return WriteOne(select, kRegControl, kControlRun); }

// Counting stays stopped while the time registers are written, so no carry
// lands between them; a second transaction starts it again. If the first one
// fails after the stop bit went in, the clock is left stopped.
extern "C" int RTC_SetTime(int select, int weekday, int hours, int minutes, int seconds) {
    const int seconds_bcd = ToBcd(ClampToRange(seconds, kSecondsTop));
    const int minutes_bcd = ToBcd(ClampToRange(minutes, kMinutesTop));
    const int hours_bcd = ToBcd(ClampToRange(hours, kHoursTop));                      // 24 h mode
    const int weekday_month = WeekdayToRegister(ClampToRange(weekday, kWeekdayTop));  // month 0

    I2C_Start();
    if (!Acked(WriteAddress(select)) || !Acked(kRegControl) || !Acked(kControlStop) ||  // control
        !Acked(kHundredthsZero) ||                                                      // hundredths
        !Acked(seconds_bcd) ||                                                          // seconds
        !Acked(minutes_bcd) ||                                                          // minutes
        !Acked(hours_bcd) ||                                                            // hours
        !Acked(kYearDateFirst) ||                                                       // year and date
        !Acked(weekday_month)) {                                                        // weekday and month
        return Abandon();
    }
    I2C_Stop();

    return WriteOne(select, kRegControl, kControlRun);
}

extern "C" int RTC_GetTime(int select, int *weekday, int *hours, int *minutes, int *seconds) {
    *weekday = 0;
    *hours = 0;
    *minutes = 0;
    *seconds = 0;

    TimeRegisters r{};
    if (!ReadTimeRegisters(select, &r)) {
        return Abandon();
    }
    *seconds = FromBcd(r.seconds_bcd);
    *minutes = FromBcd(r.minutes_bcd);
    *hours = HoursFromRegister(r.hours);
    *weekday = WeekdayFromRegister(r.weekday_month);
    return I2C_OK;
}

extern "C" int RTC_WriteRegister(int select, int reg, int value) { return WriteOne(select, reg, value); }

extern "C" int RTC_ReadRegister(int select, int reg, int *value) {
    *value = 0;
    if (!Query(select, reg)) {
        return Abandon();
    }
    const int byte = Received(kNack);
    I2C_Stop();
    *value = byte;
    return I2C_OK;
}

// One transaction, as RTC_GetTime, but nothing is returned that is not BCD
// time: an erased EEPROM at the clock's address reads 0xFF everywhere.
extern "C" int RTC_GetTimeChecked(int select, int *weekday, int *hours, int *minutes, int *seconds) {
    *weekday = 0;
    *hours = 0;
    *minutes = 0;
    *seconds = 0;

    TimeRegisters r{};
    if (!ReadTimeRegisters(select, &r)) {
        return Abandon();
    }
    return CheckedTime(r, weekday, hours, minutes, seconds);
}

// ---- Whole transactions ---------------------------------------------------

namespace {

// The run of registers one write transaction can carry: the register pointer,
// then up to the whole chip.
using RegisterRun = std::array<unsigned char, 1 + RTC_REGISTER_COUNT>;

[[nodiscard]] bool IsRun(const void *values, int first, int count) {
    return values != nullptr && first >= 0 && first <= kByteMask && count >= 1 && count <= RTC_REGISTER_COUNT;
}

// S aw first values... P. No argument checks: the callers' runs are short
// and fixed, or checked by RTC_WriteRegisters.
int WriteRun(int select, int first, const unsigned char *values, int count) {
    RegisterRun run{};
    run[0] = static_cast<unsigned char>(first);  // the register pointer
    std::copy(values, values + count, run.begin() + 1);
    const I2C_Message write = {WriteAddress(select), 0, 1 + count, run.data()};
    return I2C_Transfer(&write, 1, nullptr);
}

template <std::size_t N>
int WriteRun(int select, int first, const std::array<unsigned char, N> &values) {
    static_assert(N >= 1 && N <= RTC_REGISTER_COUNT);
    return WriteRun(select, first, values.data(), static_cast<int>(N));
}

template <std::size_t N>
int ReadRun(int select, int first, std::array<unsigned char, N> &values) {
    return RTC_ReadRegisters(select, first, values.data(), static_cast<int>(N));
}

// Bytes of the time of day for registers 0x00..0x06, as setting the time
// writes them: counting stopped, hundredths 0, the clamped time in 24 h mode,
// year 0 and date 1, the weekday with month 0.
std::array<unsigned char, kRegWeekdayMonth - kRegControl + 1> TimeRun(int weekday, int hours, int minutes,
                                                                      int seconds) {
    return {kControlStop,
            kHundredthsZero,
            static_cast<unsigned char>(ToBcd(ClampToRange(seconds, kSecondsTop))),
            static_cast<unsigned char>(ToBcd(ClampToRange(minutes, kMinutesTop))),
            static_cast<unsigned char>(ToBcd(ClampToRange(hours, kHoursTop))),
            kYearDateFirst,
            static_cast<unsigned char>(WeekdayToRegister(ClampToRange(weekday, kWeekdayTop)))};
}

// The full year as the two RAM bytes from 0xC0 hold it.
std::array<unsigned char, 2> YearRun(int year) {
    return {static_cast<unsigned char>(year % kYearsPerCentury),   // year within the century
            static_cast<unsigned char>(year / kYearsPerCentury)};  // century
}

}  // namespace

extern "C" int RTC_ReadRegisters(int select, int first, unsigned char *values, int count) {
    if (!IsRun(values, first, count)) {
        return I2C_BADARGUMENT;
    }
    auto pointer = static_cast<unsigned char>(first);
    const I2C_Message read[2] = {
        {WriteAddress(select), 0, 1, &pointer},               // S aw first: the register pointer
        {WriteAddress(select), I2C_MSG_READ, count, values},  // Sr ar, the registers, N P
    };
    const int status = I2C_Transfer(read, 2, nullptr);
    if (status != I2C_OK) {
        std::fill(values, values + count, 0);
    }
    return status;
}

extern "C" int RTC_WriteRegisters(int select, int first, const unsigned char *values, int count) {
    if (!IsRun(values, first, count)) {
        return I2C_BADARGUMENT;
    }
    return WriteRun(select, first, values, count);
}

static_assert(RTC_TIME_REGISTER == kRegSeconds && RTC_TIME_REGISTER_COUNT == kRegWeekdayMonth - kRegSeconds + 1);

extern "C" int RTC_TimeFromRegisters(const unsigned char registers[RTC_TIME_REGISTER_COUNT], int *weekday, int *hours,
                                     int *minutes, int *seconds) {
    *weekday = 0;
    *hours = 0;
    *minutes = 0;
    *seconds = 0;
    const auto at = [registers](int reg) { return static_cast<int>(registers[reg - kRegSeconds]); };
    return CheckedTime({at(kRegSeconds), at(kRegMinutes), at(kRegHours), at(kRegWeekdayMonth)}, weekday, hours, minutes,
                       seconds);
}

extern "C" int RTC_ReadTime(int select, int *weekday, int *hours, int *minutes, int *seconds) {
    std::array<unsigned char, RTC_TIME_REGISTER_COUNT> time{};
    const int status = ReadRun(select, kRegSeconds, time);
    if (status != I2C_OK) {
        *weekday = 0;
        *hours = 0;
        *minutes = 0;
        *seconds = 0;
        return status;
    }
    return RTC_TimeFromRegisters(time.data(), weekday, hours, minutes, seconds);
}

// Counting stays stopped while the time registers are written, so no carry
// lands between them; a second transaction starts it again.
extern "C" int RTC_WriteTime(int select, int weekday, int hours, int minutes, int seconds) {
    const int status = WriteRun(select, kRegControl, TimeRun(weekday, hours, minutes, seconds));
    if (status != I2C_OK) {
        return status;
    }
    return RTC_StartCounting(select);
}

extern "C" int RTC_StartCounting(int select) {
    return WriteRun(select, kRegControl, std::array<unsigned char, 1>{kControlRun});
}

// S aw 05 Sr ar R(year/date) A R(weekday/month) N P, then the RAM year the
// same way from 0xC0; a third transaction only if the year moved on.
extern "C" int RTC_GetDate(int select, int *day, int *month, int *year) {
    *day = 0;
    *month = 0;
    *year = 0;

    std::array<unsigned char, 2> date{};  // year/date, weekday/month
    int status = ReadRun(select, kRegYearDate, date);
    if (status != I2C_OK) {
        return status;
    }
    const int year_date = date[0];
    const int weekday_month = date[1];
    constexpr int kDayTop = 31;
    constexpr int kMonthTop = 12;
    if (!IsBcdIn(year_date & kDateBcdMask, 1, kDayTop) || !IsBcdIn(weekday_month & kMonthBcdMask, 1, kMonthTop)) {
        return RTC_NOTCLOCK;
    }

    std::array<unsigned char, 2> ram{};  // year within the century, century
    status = ReadRun(select, kRegYearLow, ram);
    if (status != I2C_OK) {
        return status;
    }
    const int year_low = ram[0];
    const int century = ram[1];

    const int day_read = FromBcd(year_date & kDateBcdMask);
    const int month_read = FromBcd(weekday_month & kMonthBcdMask);
    const int stored = century * kYearsPerCentury + year_low;
    if (year_low >= kYearsPerCentury || century >= kYearsPerCentury || stored < kYearFirst) {
        *day = day_read;
        *month = month_read;
        return RTC_NOYEAR;
    }
    const int full = stored + YearsSince(stored, year_date >> kYearShift);
    if (full != stored) {
        status = WriteRun(select, kRegYearLow, YearRun(full));
        if (status != I2C_OK) {
            return status;
        }
    }
    *day = day_read;
    *month = month_read;
    *year = full;
    return I2C_OK;
}

// The weekday shares its register with the month, so it is read first and
// written back unchanged. The RAM year goes before the chip's date: a write
// that fails halfway leaves the chip counting the date it had.
extern "C" int RTC_SetDate(int select, int day, int month, int year) {
    constexpr int kMonthTop = 12;
    const int full_year = std::clamp(year, kYearFirst, kYearLast);
    const int month_set = std::clamp(month, 1, kMonthTop);
    const int day_set = std::clamp(day, 1, DaysInMonth(month_set, full_year));

    std::array<unsigned char, 1> weekday_month{};
    int status = ReadRun(select, kRegWeekdayMonth, weekday_month);
    if (status != I2C_OK) {
        return status;
    }
    status = WriteRun(select, kRegYearLow, YearRun(full_year));
    if (status != I2C_OK) {
        return status;
    }
    return WriteRun(select, kRegYearDate,
                    std::array<unsigned char, 2>{
                        static_cast<unsigned char>(((full_year & kYearCounterMask) << kYearShift) | ToBcd(day_set)),
                        static_cast<unsigned char>((weekday_month[0] & kWeekdayMask) | ToBcd(month_set))});
}
