/*
 * Models a clock/calendar chip on the bus: a 256-byte register array reached through a pointer
 * that each read, and each data write after the pointer byte, steps on. Time is counted lazily.
 * Tick is called on each address, Peek, Poke, Freeze and SetDateTime; it turns the steady-clock
 * time since last_tick_ into whole hundredths and hands them to Advance, which carries them
 * through the BCD time and date registers. Nothing counts while frozen_ is set, and the clock
 * starts frozen until Freeze(false) or SetFromLocalTime.
 */
#include "sim/calendar_clock.h"

#include <ctime>

namespace ftsim {

namespace {

constexpr uint8_t kAddressBase = 0xA0;  // 1010 00 A0 R/W

// Register map.
constexpr uint8_t kRegControl = 0x00;
constexpr uint8_t kRegHundredths = 0x01;
constexpr uint8_t kRegSeconds = 0x02;
constexpr uint8_t kRegMinutes = 0x03;
constexpr uint8_t kRegHours = 0x04;
constexpr uint8_t kRegYearDate = 0x05;
constexpr uint8_t kRegWeekdayMonth = 0x06;

constexpr uint8_t kStopCounting = 0x80;  // control
constexpr uint8_t kFunctionMask = 0x30;  // control: 00 = clock mode
constexpr uint8_t kTwelveHour = 0x80;    // hours
constexpr uint8_t kPm = 0x40;            // hours
constexpr uint8_t kHours24Mask = 0x3F;
constexpr uint8_t kHours12Mask = 0x1F;
constexpr uint8_t kDateMask = 0x3F;
constexpr uint8_t kMonthMask = 0x1F;

// Each nibble is taken as a decimal digit: 0x59 gives 59. ToBcd takes 0..99: 47 gives 0x47.
int FromBcd(unsigned value) { return static_cast<int>((value >> 4) * 10 + (value & 0x0F)); }
uint8_t ToBcd(int value) { return static_cast<uint8_t>((value / 10) << 4 | (value % 10)); }

int DaysInMonth(int month, int year) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 31;
    }
    // An out-of-range month gives 31. February has 29 days only when the 2-bit year counter is 0.
    return month == 2 && year == 0 ? 29 : kDays[month - 1];
}

// 0 = Sunday, for a Gregorian date (Sakamoto's method).
int Weekday(int year, int month, int day) {
    constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count as months of the previous year, as the offset table expects.
    if (month < 3) {
        --year;
    }
    return (year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + day) % 7;
}

}  // namespace

// Only the low bit of select counts: 1 gives 0xA2, 0 or 2 gives 0xA0.
CalendarClock::CalendarClock(int select)
    : address_(static_cast<uint8_t>(kAddressBase + 2 * (select & 1))), last_tick_(std::chrono::steady_clock::now()) {
    registers_[kRegYearDate] = 0x01;      // date 1, year 0
    registers_[kRegWeekdayMonth] = 0x01;  // month 1, weekday 0
}

bool CalendarClock::Responds(uint8_t address_byte) const { return (address_byte & 0xFE) == address_; }

bool CalendarClock::OnAddress(uint8_t address_byte) {
    // The counters are brought up to date before a read can see them.
    Tick();
    // Only a write address makes the next byte the register pointer; a read goes on from where the
    // pointer stands.
    if ((address_byte & 1) == 0) {
        expect_pointer_ = true;
    }
    return true;
}

bool CalendarClock::OnWrite(uint8_t byte) {
    if (expect_pointer_) {
        expect_pointer_ = false;
        pointer_ = byte;
    } else {
        // pointer_ is a uint8_t, so it wraps from 0xFF to 0x00 across all 256 registers.
        registers_[pointer_++] = byte;
    }
    return true;
}

uint8_t CalendarClock::OnRead() { return registers_[pointer_++]; }

int CalendarClock::Peek(int reg) {
    Tick();
    // The cast maps any int onto 0..255, e.g. 257 reads register 1.
    return registers_[static_cast<uint8_t>(reg)];
}

void CalendarClock::Poke(int reg, int value) {
    Tick();
    registers_[static_cast<uint8_t>(reg)] = static_cast<uint8_t>(value);
}

void CalendarClock::Freeze(bool frozen) {
    // Counts up to now in the old state before switching, and restarts the reference so time spent
    // frozen is never counted after unfreezing.
    Tick();
    frozen_ = frozen;
    last_tick_ = std::chrono::steady_clock::now();
}

void CalendarClock::Tick() {
    if (frozen_) {
        return;
    }
    using Hundredths = std::chrono::duration<long, std::ratio<1, 100>>;
    const auto now = std::chrono::steady_clock::now();
    const long elapsed = std::chrono::duration_cast<Hundredths>(now - last_tick_).count();
    if (elapsed <= 0) {
        return;
    }
    // Only the whole hundredths used move last_tick_, so the leftover fraction carries into the
    // next Tick instead of being lost.
    last_tick_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(Hundredths(elapsed));
    Advance(elapsed);
}

void CalendarClock::Advance(long hundredths) {
    const uint8_t control = registers_[kRegControl];
    // A set stop bit or a function mode other than 00 leaves every register as it is.
    if (hundredths <= 0 || (control & kStopCounting) != 0 || (control & kFunctionMask) != 0) {
        return;
    }

    // Example: hundredths 0x95 plus 10 gives 105, so the register becomes 0x05 and one second
    // carries.
    long carry = FromBcd(registers_[kRegHundredths]) + hundredths;
    registers_[kRegHundredths] = ToBcd(static_cast<int>(carry % 100));
    carry /= 100;
    long seconds = FromBcd(registers_[kRegSeconds]) + carry;
    registers_[kRegSeconds] = ToBcd(static_cast<int>(seconds % 60));
    long minutes = FromBcd(registers_[kRegMinutes]) + seconds / 60;
    registers_[kRegMinutes] = ToBcd(static_cast<int>(minutes % 60));

    const uint8_t hours_reg = registers_[kRegHours];
    long hours = 0;
    // 12-hour values go to 0..23 first: 12 AM gives 0, 12 PM gives 12, 3 PM gives 15.
    if ((hours_reg & kTwelveHour) != 0) {
        const int h12 = FromBcd(hours_reg & kHours12Mask);
        hours = h12 % 12 + ((hours_reg & kPm) != 0 ? 12 : 0);
    } else {
        hours = FromBcd(hours_reg & kHours24Mask);
    }
    hours += minutes / 60;
    long days = hours / 24;
    const int h24 = static_cast<int>(hours % 24);
    if ((hours_reg & kTwelveHour) != 0) {
        // Back to 12-hour form: h24 0 gives 12 with PM clear, 13 gives 1 with PM set.
        const int h12 = h24 % 12 == 0 ? 12 : h24 % 12;
        registers_[kRegHours] = static_cast<uint8_t>(kTwelveHour | (h24 >= 12 ? kPm : 0) | ToBcd(h12));
    } else {
        // Bits 7..6 of the old value are kept; only the BCD hours change.
        registers_[kRegHours] = static_cast<uint8_t>((hours_reg & ~kHours24Mask) | ToBcd(h24));
    }

    int date = FromBcd(registers_[kRegYearDate] & kDateMask);
    int year = registers_[kRegYearDate] >> 6;
    int month = FromBcd(registers_[kRegWeekdayMonth] & kMonthMask);
    int weekday = registers_[kRegWeekdayMonth] >> 5;
    // Whole days are stepped one at a time. Each moves the weekday mod 7 and the date; past the
    // month's length the month moves on, and past December so does the 2-bit year counter (3 wraps
    // to 0).
    for (; days > 0; --days) {
        weekday = (weekday + 1) % 7;
        if (++date > DaysInMonth(month, year)) {
            date = 1;
            if (++month > 12) {
                month = 1;
                year = (year + 1) & 3;
            }
        }
    }
    registers_[kRegYearDate] = static_cast<uint8_t>(year << 6 | ToBcd(date));
    registers_[kRegWeekdayMonth] = static_cast<uint8_t>(weekday << 5 | ToBcd(month));
}

void CalendarClock::SetFromLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    // tm_sec can be 60 at a leap second; % 60 keeps it in 0..59.
    SetDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec % 60);
    // Unlike SetDateTime, this also unfreezes and restarts the reference time.
    frozen_ = false;
    last_tick_ = std::chrono::steady_clock::now();
}

bool CalendarClock::IsDateTime(int year, int month, int day, int hours, int minutes, int seconds) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    // The full Gregorian leap rule, unlike the chip's year counter.
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const int days = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= days && hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59 && seconds >= 0 && seconds <= 59;
}

void CalendarClock::SetDateTime(int year, int month, int day, int hours, int minutes, int seconds) {
    // Ticking first makes last_tick_ current, so time already elapsed is not added to the new
    // values.
    Tick();
    registers_[kRegControl] = 0;
    registers_[kRegHundredths] = 0;
    registers_[kRegSeconds] = ToBcd(seconds);
    registers_[kRegMinutes] = ToBcd(minutes);
    // Written in 24-hour form, with bits 7 and 6 clear.
    registers_[kRegHours] = ToBcd(hours);
    // Only year % 4 is kept: 2024 is stored as counter 0, the leap year.
    registers_[kRegYearDate] = static_cast<uint8_t>((year % 4) << 6 | ToBcd(day));
    registers_[kRegWeekdayMonth] = static_cast<uint8_t>(Weekday(year, month, day) << 5 | ToBcd(month));
}

}  // namespace ftsim
