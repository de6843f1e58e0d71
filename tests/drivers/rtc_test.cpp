// Clock/calendar driver against the simulated PCF8583-style chip. The model's
// clock is frozen unless a test says otherwise, so what is set reads back.

#include <climits>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i2c/link.h"
#include "i2c/rtc.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using simbus::ClearObservations;
using simbus::kLinesAtRest;
using simbus::Lines;
using simbus::LogLines;

// Model registers.
constexpr int kControl = 0x00;
// Register numbers of the clock model as the driver addresses them; 0x00 above is the control
// register, whose 0x80 holds the clock stopped.
constexpr int kHundredths = 0x01;
constexpr int kSeconds = 0x02;
constexpr int kMinutes = 0x03;
constexpr int kHours = 0x04;
constexpr int kYearDate = 0x05;
constexpr int kWeekdayMonth = 0x06;

// Fields in the argument order of RTC_SetTime and RTC_GetTime after the select.
struct Time {
    int weekday, hours, minutes, seconds;
    bool operator==(const Time &) const = default;
};

// Lets gtest print a Time in failure messages and traces.
std::ostream &operator<<(std::ostream &out, const Time &t) {
    return out << "day " << t.weekday << ' ' << t.hours << ':' << t.minutes << ':' << t.seconds;
}

class ClockDriverTest : public SimBusTest {
protected:
    void SetUpBus() override {
        // Clock 0 answers at 0xA0/0xA1 in the logs; a second clock added with 1 answers at 0xA2,
        // as the select test shows.
        clock_ = FTSIM_AddClock(0);
        ASSERT_GE(clock_, 0);
        // Frozen, so registers set by one call are still there for the next read.
        FTSIM_ClockFreeze(clock_, 1);
    }

    // Reads the model directly, without a bus transaction, so logs stay untouched.
    int Register(int reg) const { return FTSIM_ClockPeek(clock_, reg); }

    int clock_ = -1;
};

// ---- Setting the time -------------------------------------------------------

TEST_F(ClockDriverTest, SetTimeStopsWritesAllTimeRegistersThenRestartsInASecondTransaction) {
    FTSIM_ClockPoke(clock_, kControl, 0x00);
    ClearObservations();

    // Select 0, weekday 3, 14:07:45.
    EXPECT_EQ(RTC_SetTime(0, 3, 14, 7, 45), I2C_OK);
    // The first transaction writes from register 0: 0x80 stops the clock, hundredths 0, then BCD
    // seconds, minutes and hours, 0x01 for day 1, and 0x60 for weekday 3 in bits 5 to 7; the
    // second writes 0x00 to the control register to run the clock again.
    EXPECT_EQ(LogLines(), (Lines{"S A0+ 00+ 80+ 00+ 45+ 07+ 14+ 01+ 60+ P", "S A0+ 00+ 00+ P"}));
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_STARTS), 2u) << "two transactions, no repeated start";

    const struct {
        int reg, value;
    } expected[] = {{kControl, 0x00}, {kHundredths, 0x00}, {kSeconds, 0x45},     {kMinutes, 0x07},
                    {kHours, 0x14},   {kYearDate, 0x01},   {kWeekdayMonth, 0x60}};
    for (const auto &e : expected) {
        EXPECT_EQ(Register(e.reg), e.value) << "register " << e.reg;
    }
}

TEST_F(ClockDriverTest, SetTimeClampsEachFieldWithSignedComparisons) {
    const struct {
        Time in;
        // Weekday byte is the clamped weekday times 0x20.
        int seconds, minutes, hours, weekday;  // register bytes
    } cases[] = {
        {{9, 30, -3, 75}, 0x59, 0x00, 0x23, 0xC0},
        {{-1, -1, 60, -1}, 0x00, 0x59, 0x00, 0x00},
        {{7, 24, 59, 60}, 0x59, 0x59, 0x23, 0xC0},
        {{6, 23, 0, 59}, 0x59, 0x00, 0x23, 0xC0},
        {{INT_MIN, INT_MIN, INT_MIN, INT_MIN}, 0x00, 0x00, 0x00, 0x00},
        {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 0x59, 0x59, 0x23, 0xC0},
        {{0, 9, 10, 19}, 0x19, 0x10, 0x09, 0x00},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in);
        EXPECT_EQ(RTC_SetTime(0, c.in.weekday, c.in.hours, c.in.minutes, c.in.seconds), I2C_OK);
        EXPECT_EQ(Register(kSeconds), c.seconds);
        EXPECT_EQ(Register(kMinutes), c.minutes);
        EXPECT_EQ(Register(kHours), c.hours);
        EXPECT_EQ(Register(kWeekdayMonth), c.weekday);
    }
}

TEST_F(ClockDriverTest, WeekdayTravelsInTheTopThreeBitsBothWays) {
    for (int weekday = 0; weekday <= 6; ++weekday) {
        SCOPED_TRACE(testing::Message() << "weekday " << weekday);
        // Weekday 6 gives 0xC0.
        const int byte = weekday * 0x20;
        EXPECT_EQ(RTC_SetTime(0, weekday, 0, 0, 0), I2C_OK);
        EXPECT_EQ(Register(kWeekdayMonth), byte);

        // Month 12 in the low bits must not leak into the decoded weekday.
        FTSIM_ClockPoke(clock_, kWeekdayMonth, byte | 0x12);  // month bits do not count
        Time t{-1, -1, -1, -1};
        EXPECT_EQ(RTC_GetTime(0, &t.weekday, &t.hours, &t.minutes, &t.seconds), I2C_OK);
        EXPECT_EQ(t.weekday, weekday);
    }
}

TEST_F(ClockDriverTest, TimeSetReadsBackWhileTheClockStandsStill) {
    // Covers both ends of each field and values whose BCD differs from binary.
    const Time times[] = {{3, 14, 7, 45}, {0, 0, 0, 0}, {6, 23, 59, 59}, {1, 12, 30, 5}, {5, 9, 10, 19}};
    for (const Time &set : times) {
        EXPECT_EQ(RTC_SetTime(0, set.weekday, set.hours, set.minutes, set.seconds), I2C_OK);
        Time got{-1, -1, -1, -1};
        EXPECT_EQ(RTC_GetTime(0, &got.weekday, &got.hours, &got.minutes, &got.seconds), I2C_OK);
        EXPECT_EQ(got, set);
    }
}

// ---- Reading the time ---------------------------------------------------

TEST_F(ClockDriverTest, GetTimeDecodesBcdAndIgnoresTheHourModeBits) {
    const struct {
        int seconds, minutes, hours, year_date, weekday_month;  // register bytes
        Time decoded;
    } cases[] = {
        {0x59, 0x07, 0x94, 0x01, 0xC5, {6, 14, 7, 59}},
        {0x00, 0x00, 0x00, 0x00, 0x00, {0, 0, 0, 0}},
        {0x30, 0x59, 0x23, 0xFF, 0x1F, {0, 23, 59, 30}},
        {0x01, 0x10, 0xD2, 0x31, 0xE0, {7, 12, 10, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "expecting " << c.decoded);
        const int bytes[] = {c.seconds, c.minutes, c.hours, c.year_date, c.weekday_month};
        for (int i = 0; i < 5; ++i) {
            FTSIM_ClockPoke(clock_, kSeconds + i, bytes[i]);
        }
        ClearObservations();

        Time t{-1, -1, -1, -1};
        EXPECT_EQ(RTC_GetTime(0, &t.weekday, &t.hours, &t.minutes, &t.seconds), I2C_OK);
        EXPECT_EQ(t, c.decoded);
        char line[64];
        // One transaction from register 2 with a repeated start, five bytes read, the last marked
        // '-' as the end of the read.
        std::snprintf(line, sizeof line, "S A0+ 02+ Sr A1+ %02X+ %02X+ %02X+ %02X+ %02X- P", c.seconds, c.minutes,
                      c.hours, c.year_date, c.weekday_month);
        EXPECT_EQ(LogLines(), Lines{line});
    }
}

TEST_F(ClockDriverTest, CheckedGetTimeRefusesWhatIsNotBcdTime) {
    const struct {
        int seconds, minutes, hours;  // register bytes
        int status;
        Time decoded;
    } cases[] = {
        {0x59, 0x07, 0x14, I2C_OK, {6, 14, 7, 59}},
        {0x00, 0x00, 0x23, I2C_OK, {6, 23, 0, 0}},
        {0x30, 0x15, 0x92, I2C_OK, {6, 0, 15, 30}},      // 12 h mode, 12 AM
        {0x30, 0x15, 0xD2, I2C_OK, {6, 12, 15, 30}},     // 12 PM
        {0x30, 0x15, 0xD1, I2C_OK, {6, 23, 15, 30}},     // 11 PM
        {0x30, 0x15, 0x54, I2C_OK, {6, 14, 15, 30}},     // 24 h mode: the PM flag means nothing
        {0xFF, 0xFF, 0xFF, RTC_NOTCLOCK, {0, 0, 0, 0}},  // an erased EEPROM
        {0x1A, 0x00, 0x00, RTC_NOTCLOCK, {0, 0, 0, 0}},  // a seconds digit over 9
        {0x60, 0x00, 0x00, RTC_NOTCLOCK, {0, 0, 0, 0}},
        {0x00, 0x60, 0x00, RTC_NOTCLOCK, {0, 0, 0, 0}},  // minutes over 59
        {0x00, 0x0A, 0x00, RTC_NOTCLOCK, {0, 0, 0, 0}},
        {0x00, 0x00, 0x24, RTC_NOTCLOCK, {0, 0, 0, 0}},
        {0x00, 0x00, 0x1F, RTC_NOTCLOCK, {0, 0, 0, 0}},
        {0x00, 0x00, 0x80, RTC_NOTCLOCK, {0, 0, 0, 0}},  // 12 h mode, hour 0
        {0x00, 0x00, 0x93, RTC_NOTCLOCK, {0, 0, 0, 0}},  // 12 h mode, hour 13
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.seconds << ' ' << c.minutes << ' ' << c.hours);
        // Year/date and weekday/month stay fixed at day 1 and weekday 6, so each decoded weekday
        // is 6.
        const int bytes[] = {c.seconds, c.minutes, c.hours, 0x01, 0xC1};
        for (int i = 0; i < 5; ++i) {
            FTSIM_ClockPoke(clock_, kSeconds + i, bytes[i]);
        }
        ClearObservations();

        Time t{-1, -1, -1, -1};
        EXPECT_EQ(RTC_GetTimeChecked(0, &t.weekday, &t.hours, &t.minutes, &t.seconds), c.status);
        // A refused time sets all four outs to 0.
        EXPECT_EQ(t, c.decoded);
        char line[64];
        std::snprintf(line, sizeof line, "S A0+ 02+ Sr A1+ %02X+ %02X+ %02X+ 01+ C1- P", c.seconds, c.minutes, c.hours);
        EXPECT_EQ(LogLines(), Lines{line}) << "the same transaction as RTC_GetTime";
    }
}

// ---- The date and the full year ---------------------------------------------

struct Date {
    int day, month, year;
    bool operator==(const Date &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Date &d) { return out << d.day << '/' << d.month << '/' << d.year; }

// The driver keeps the full year in two binary bytes of the chip's RAM: 2027 is 27 (0x1B) at 0xC0
// and 20 (0x14) at 0xC1.
constexpr int kYearLow = 0xC0;
constexpr int kYearHigh = 0xC1;

TEST_F(ClockDriverTest, SetDateWritesTheRamYearThenTheDateAndKeepsWeekdayAndTime) {
    EXPECT_EQ(RTC_SetTime(0, 5, 23, 59, 59), I2C_OK);
    ClearObservations();

    EXPECT_EQ(RTC_SetDate(0, 31, 12, 2027), I2C_OK);
    // SetDate first reads register 6 to keep the weekday, then writes the RAM year, then day/year
    // and weekday/month: 0xF1 is year bits 3 (2027 mod 4) over BCD 31, and 0xB2 is weekday 5 over
    // month 12.
    EXPECT_EQ(LogLines(), (Lines{"S A0+ 06+ Sr A1+ A0- P",  // weekday 5, month 0
                                 "S A0+ C0+ 1B+ 14+ P",     // 27, century 20
                                 "S A0+ 05+ F1+ B2+ P"}));  // year 3, day 31; weekday 5, December
    // The date write leaves the time registers alone.
    EXPECT_EQ(Register(kSeconds), 0x59);
    EXPECT_EQ(Register(kHours), 0x23);

    ClearObservations();
    Date d{-1, -1, -1};
    EXPECT_EQ(RTC_GetDate(0, &d.day, &d.month, &d.year), I2C_OK);
    EXPECT_EQ(d, (Date{31, 12, 2027}));
    // GetDate reads registers 5 and 6, then the RAM year; the chip's year bits 3 match 2027 mod 4,
    // so nothing is written back.
    EXPECT_EQ(LogLines(), (Lines{"S A0+ 05+ Sr A1+ F1+ B2- P", "S A0+ C0+ Sr A1+ 1B+ 14- P"}))
        << "the year has not moved: nothing written";
}

// The chip counts on; the driver's RAM year follows its two-bit counter.
TEST_F(ClockDriverTest, DateCarriesOverNewYearAndLeapDay) {
    const struct {
        Date set;
        int days;  // whole days counted after the first second
        Date read;
    } cases[] = {
        {{31, 12, 2027}, 0, {1, 1, 2028}}, {{28, 2, 2028}, 0, {29, 2, 2028}},
        {{29, 2, 2028}, 0, {1, 3, 2028}},  {{28, 2, 2027}, 0, {1, 3, 2027}},
        {{31, 12, 2099}, 0, {1, 1, 2100}}, {{1, 1, 2027}, 3 * 365, {1, 1, 2030}},  // the counter moved on three times
    };
    // 24 h times 3600 s times 100 hundredths.
    constexpr long kDay = 8640000;  // hundredths
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.set << " 23:59:59 + 1 s + " << c.days << " days");
        // The time is set first so the one-second advance crosses midnight.
        EXPECT_EQ(RTC_SetTime(0, 0, 23, 59, 59), I2C_OK);
        EXPECT_EQ(RTC_SetDate(0, c.set.day, c.set.month, c.set.year), I2C_OK);
        FTSIM_ClockAdvance(clock_, 100);
        for (int day = 0; day < c.days; ++day) {
            FTSIM_ClockAdvance(clock_, kDay);
        }

        Date d{-1, -1, -1};
        EXPECT_EQ(RTC_GetDate(0, &d.day, &d.month, &d.year), I2C_OK);
        EXPECT_EQ(d, c.read);
        // The driver stores the advanced year back into the RAM bytes.
        EXPECT_EQ(Register(kYearHigh) * 100 + Register(kYearLow), c.read.year) << "written back";
    }
}

TEST_F(ClockDriverTest, StoredYearIsBroughtForwardByTheCounterOnly) {
    const struct {
        int low, century, counter;  // RAM bytes, the chip's year bits
        int status;
        int year;
        const char *write_back;
    } cases[] = {
        {27, 20, 3, I2C_OK, 2027, nullptr},
        {27, 20, 0, I2C_OK, 2028, "S A0+ C0+ 1C+ 14+ P"},
        {27, 20, 2, I2C_OK, 2030, "S A0+ C0+ 1E+ 14+ P"},
        {99, 20, 1, I2C_OK, 2101, "S A0+ C0+ 01+ 15+ P"},
        {0, 21, 0, I2C_OK, 2100, nullptr},
        {0, 0, 0, RTC_NOYEAR, 0, nullptr},  // RAM never written
        {0xFF, 0xFF, 0, RTC_NOYEAR, 0, nullptr},
        {100, 20, 0, RTC_NOYEAR, 0, nullptr},
        {99, 19, 3, RTC_NOYEAR, 0, nullptr},  // before 2000
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "RAM " << c.low << ", " << c.century << ", counter " << c.counter);
        // The counter goes in bits 6 and 7 over BCD day 15.
        FTSIM_ClockPoke(clock_, kYearDate, c.counter << 6 | 0x15);
        // Weekday 3 over BCD month 6.
        FTSIM_ClockPoke(clock_, kWeekdayMonth, 0x66);
        FTSIM_ClockPoke(clock_, kYearLow, c.low);
        FTSIM_ClockPoke(clock_, kYearHigh, c.century);
        ClearObservations();

        Date d{-1, -1, -1};
        EXPECT_EQ(RTC_GetDate(0, &d.day, &d.month, &d.year), c.status);
        EXPECT_EQ(d, (Date{15, 6, c.year})) << "day and month even without a year";
        const Lines lines = LogLines();
        // Two reads, plus a third line only when the year was written back.
        ASSERT_EQ(lines.size(), c.write_back != nullptr ? 3u : 2u);
        if (c.write_back != nullptr) {
            EXPECT_EQ(lines[2], c.write_back);
        }
    }
}

TEST_F(ClockDriverTest, DateThatIsNotBcdIsNotAClock) {
    // Pairs of year/date and weekday/month bytes: day 0, day 32, a day digit over 9, month 0,
    // month 13, a month digit over 9.
    const int cases[][2] = {{0xFF, 0xFF}, {0x00, 0x01}, {0x32, 0x01}, {0x1A, 0x01},
                            {0x01, 0x00}, {0x01, 0x13}, {0x01, 0x0A}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c[0] << ' ' << c[1]);
        FTSIM_ClockPoke(clock_, kYearDate, c[0]);
        FTSIM_ClockPoke(clock_, kWeekdayMonth, c[1]);
        ClearObservations();
        Date d{-1, -1, -1};
        EXPECT_EQ(RTC_GetDate(0, &d.day, &d.month, &d.year), RTC_NOTCLOCK);
        EXPECT_EQ(d, (Date{0, 0, 0}));
        // A refused date stops after the first read and zeroes all three outs.
        EXPECT_EQ(LogLines().size(), 1u) << "the RAM year is not read";
    }
}

TEST_F(ClockDriverTest, SetDateClampsToADateThatExists) {
    const struct {
        Date in;
        int year_date, weekday_month, low, century;
    } cases[] = {
        {{29, 2, 2027}, 0xE8, 0x02, 27, 20},  {{31, 4, 2028}, 0x30, 0x04, 28, 20}, {{0, 0, 1999}, 0x01, 0x01, 0, 20},
        {{40, 13, 2100}, 0xF1, 0x12, 99, 20}, {{-5, -5, -5}, 0x01, 0x01, 0, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in);
        EXPECT_EQ(RTC_SetDate(0, c.in.day, c.in.month, c.in.year), I2C_OK);
        EXPECT_EQ(Register(kYearDate), c.year_date);
        // The weekday bits stay 0 here because no case sets a weekday.
        EXPECT_EQ(Register(kWeekdayMonth), c.weekday_month);
        EXPECT_EQ(Register(kYearLow), c.low);
        EXPECT_EQ(Register(kYearHigh), c.century);
    }
}

// ---- Start and single registers -------------------------------------------

TEST_F(ClockDriverTest, StartClearsTheControlRegister) {
    // 0x80 holds the clock stopped.
    FTSIM_ClockPoke(clock_, kControl, 0x80);
    ClearObservations();
    EXPECT_EQ(RTC_Start(0), I2C_OK);
    EXPECT_EQ(LogLines(), Lines{"S A0+ 00+ 00+ P"});
    EXPECT_EQ(Register(kControl), 0x00);
}

TEST_F(ClockDriverTest, RegisterAccessSendsTheLowEightBitsOfRegisterAndValue) {
    const struct {
        int reg, value;
        int cell, stored;
        const char *write, *read;
    } cases[] = {
        {0x10, 0xAB, 0x10, 0xAB, "S A0+ 10+ AB+ P", "S A0+ 10+ Sr A1+ AB- P"},
        {0x1FF, 0x1C3, 0xFF, 0xC3, "S A0+ FF+ C3+ P", "S A0+ FF+ Sr A1+ C3- P"},
        {-2, -1, 0xFE, 0xFF, "S A0+ FE+ FF+ P", "S A0+ FE+ Sr A1+ FF- P"},
        {0x02, 0x00, 0x02, 0x00, "S A0+ 02+ 00+ P", "S A0+ 02+ Sr A1+ 00- P"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "register " << c.reg << ", value " << c.value);
        ClearObservations();
        EXPECT_EQ(RTC_WriteRegister(0, c.reg, c.value), I2C_OK);
        EXPECT_EQ(Register(c.cell), c.stored);
        EXPECT_EQ(LogLines(), Lines{c.write});

        ClearObservations();
        int value = -1;
        EXPECT_EQ(RTC_ReadRegister(0, c.reg, &value), I2C_OK);
        EXPECT_EQ(value, c.stored);
        EXPECT_EQ(LogLines(), Lines{c.read});
    }
}

TEST_F(ClockDriverTest, OnlyBitZeroOfTheSelectCounts) {
    // A second clock at 0xA2 so the select can be seen picking one.
    const int other = FTSIM_AddClock(1);
    ASSERT_GE(other, 0);
    FTSIM_ClockPoke(clock_, 0x20, 0x11);
    FTSIM_ClockPoke(other, 0x20, 0x22);

    const struct {
        int select;
        int value;
        const char *log;
    } cases[] = {
        {0, 0x11, "S A0+ 20+ Sr A1+ 11- P"}, {1, 0x22, "S A2+ 20+ Sr A3+ 22- P"},  {2, 0x11, "S A0+ 20+ Sr A1+ 11- P"},
        {3, 0x22, "S A2+ 20+ Sr A3+ 22- P"}, {-1, 0x22, "S A2+ 20+ Sr A3+ 22- P"}, {-2, 0x11, "S A0+ 20+ Sr A1+ 11- P"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "select " << c.select);
        ClearObservations();
        int value = -1;
        EXPECT_EQ(RTC_ReadRegister(c.select, 0x20, &value), I2C_OK);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(LogLines(), Lines{c.log});
    }

    // Select 3 sets the time of the chip at 0xA2 and no other.
    EXPECT_EQ(RTC_SetTime(3, 2, 8, 30, 0), I2C_OK);
    EXPECT_EQ(FTSIM_ClockPeek(other, kHours), 0x08);
    // The first clock's hours stay 0.
    EXPECT_EQ(Register(kHours), 0x00);
    // Zeroed rather than -1, so only a successful read sets the fields compared below.
    Time t{};
    EXPECT_EQ(RTC_GetTime(3, &t.weekday, &t.hours, &t.minutes, &t.seconds), I2C_OK);
    EXPECT_EQ(t, (Time{2, 8, 30, 0}));
}

// ---- Bytes not acknowledged -----------------------------------------------
// (The date operations run on whole transfers: their refusals are in
// rtc_transfer_test.cpp, on both paths of the link.)

// Runs one operation; read operations start with every out-parameter at -1
// and report whether they left all of them at 0.
struct Operation {
    const char *name;
    // Takes a flag that read operations set to whether every out came back 0.
    std::function<int(bool *outs_zero)> run;
};

TEST_F(ClockDriverTest, ByteNotAcknowledgedEndsWithStopNoAckAndZeroedOuts) {
    const Operation start{"RTC_Start", [](bool *) { return RTC_Start(0); }};
    const Operation write{"RTC_WriteRegister", [](bool *) { return RTC_WriteRegister(0, 0x10, 0xAB); }};
    const Operation read{"RTC_ReadRegister", [](bool *zero) {
                             int value = -1;
                             const int status = RTC_ReadRegister(0, 0x10, &value);
                             *zero = value == 0;
                             return status;
                         }};
    const Operation get{"RTC_GetTime", [](bool *zero) {
                            Time t{-1, -1, -1, -1};
                            const int status = RTC_GetTime(0, &t.weekday, &t.hours, &t.minutes, &t.seconds);
                            *zero = t == Time{0, 0, 0, 0};
                            return status;
                        }};
    const Operation set{"RTC_SetTime", [](bool *) { return RTC_SetTime(0, 3, 14, 7, 45); }};
    const Operation checked{"RTC_GetTimeChecked", [](bool *zero) {
                                Time t{-1, -1, -1, -1};
                                const int status = RTC_GetTimeChecked(0, &t.weekday, &t.hours, &t.minutes, &t.seconds);
                                *zero = t == Time{0, 0, 0, 0};
                                return status;
                            }};

    const struct {
        const Operation &op;
        int position;  // byte of the transaction that is not acknowledged
        const char *log;
    } cases[] = {
        {start, 1, "S A0- P"},
        {start, 2, "S A0+ 00- P"},
        {start, 3, "S A0+ 00+ 00- P"},
        {write, 1, "S A0- P"},
        {write, 2, "S A0+ 10- P"},
        {write, 3, "S A0+ 10+ AB- P"},
        {read, 1, "S A0- P"},
        {read, 2, "S A0+ 10- P"},
        {read, 3, "S A0+ 10+ Sr A1- P"},
        {get, 1, "S A0- P"},
        {get, 2, "S A0+ 02- P"},
        {get, 3, "S A0+ 02+ Sr A1- P"},
        {set, 1, "S A0- P"},
        {set, 2, "S A0+ 00- P"},
        {set, 3, "S A0+ 00+ 80- P"},
        {set, 4, "S A0+ 00+ 80+ 00- P"},
        {set, 5, "S A0+ 00+ 80+ 00+ 45- P"},
        {set, 6, "S A0+ 00+ 80+ 00+ 45+ 07- P"},
        {set, 7, "S A0+ 00+ 80+ 00+ 45+ 07+ 14- P"},
        {set, 8, "S A0+ 00+ 80+ 00+ 45+ 07+ 14+ 01- P"},
        {set, 9, "S A0+ 00+ 80+ 00+ 45+ 07+ 14+ 01+ 60- P"},
        {checked, 1, "S A0- P"},
        {checked, 2, "S A0+ 02- P"},
        {checked, 3, "S A0+ 02+ Sr A1- P"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.op.name << ", byte " << c.position);
        FTSIM_ClearFaults();
        // Control reset each case, so the 0x80 check below comes from this case's call.
        FTSIM_ClockPoke(clock_, kControl, 0x00);
        FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, c.position);
        ClearObservations();

        // Starts true so operations without outs pass.
        bool outs_zero = true;
        EXPECT_EQ(c.op.run(&outs_zero), I2C_NOACK);
        EXPECT_TRUE(outs_zero);
        EXPECT_EQ(LogLines(), Lines{c.log}) << "one transaction, ended by a stop";
        EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_STOPS), 1u);
        EXPECT_EQ(FTSIM_GetLines(), kLinesAtRest);
        // Once byte 3, the stop byte 0x80, is acknowledged, a failed set leaves the clock stopped:
        // the restart transaction is never sent.
        if (&c.op == &set && c.position > 3) {
            EXPECT_EQ(Register(kControl), 0x80) << "the clock must stay stopped";
        }
    }
}

// The fault refuses the fourth byte of every transaction: only the RAM year's
// write has one.
TEST_F(ClockDriverTest, FailedYearWriteLeavesTheChipsDateAndReportsNoAck) {
    // Year bits 0, day 15; the RAM holds 2027.
    FTSIM_ClockPoke(clock_, kYearDate, 0x15);  // year 0
    FTSIM_ClockPoke(clock_, kWeekdayMonth, 0x66);
    FTSIM_ClockPoke(clock_, kYearLow, 27);
    FTSIM_ClockPoke(clock_, kYearHigh, 20);
    FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, 4);
    ClearObservations();

    EXPECT_EQ(RTC_SetDate(0, 31, 12, 2030), I2C_NOACK);
    // The year write's fourth byte, the century, is refused, so the date registers are never
    // written.
    EXPECT_EQ(LogLines(), (Lines{"S A0+ 06+ Sr A1+ 66- P", "S A0+ C0+ 1E+ 14- P"}));
    EXPECT_EQ(Register(kYearDate), 0x15);
    EXPECT_EQ(Register(kWeekdayMonth), 0x66);

    FTSIM_ClockPoke(clock_, kYearLow, 27);  // the 30 went in before the refusal
    ClearObservations();
    int day = -1, month = -1, year = -1;
    // Counter 0 against 2027 mod 4 = 3 moves the year to 2028, and the write-back of 0x1C, 0x14 is
    // refused at its fourth byte: NOACK and all outs 0.
    EXPECT_EQ(RTC_GetDate(0, &day, &month, &year), I2C_NOACK) << "2028 could not be written back";
    // All three start at -1, so a sum of 0 needs every out to have been set.
    EXPECT_EQ(day + month + year, 0);
    EXPECT_EQ(LogLines().back(), "S A0+ C0+ 1C+ 14- P");
    EXPECT_EQ(FTSIM_GetLines(), kLinesAtRest);
}

TEST_F(ClockDriverTest, ClockLeftStoppedByAFailedSetTimeDoesNotCount) {
    // Unfrozen, so a running clock would count seconds.
    FTSIM_ClockFreeze(clock_, 0);
    FTSIM_ClockPoke(clock_, kControl, 0x00);
    // Byte 9 is the weekday byte; the stop and the seconds went in before it.
    FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, 9);  // the weekday byte
    EXPECT_EQ(RTC_SetTime(0, 3, 14, 7, 45), I2C_NOACK);

    // Five seconds pass, yet the stopped clock keeps 45 seconds.
    FTSIM_ClockAdvance(clock_, 500);
    EXPECT_EQ(Register(kControl), 0x80);
    EXPECT_EQ(Register(kSeconds), 0x45);
}

TEST_F(ClockDriverTest, EmptyBusIsNoAck) {
    FTSIM_Reset();  // the chip is gone
    Time t{-1, -1, -1, -1};
    // Select 1 goes to 0xA2, which nobody answers; the outs are zeroed.
    EXPECT_EQ(RTC_GetTime(1, &t.weekday, &t.hours, &t.minutes, &t.seconds), I2C_NOACK);
    EXPECT_EQ(t, (Time{0, 0, 0, 0}));
    EXPECT_EQ(RTC_SetTime(1, 0, 0, 0, 0), I2C_NOACK);
    EXPECT_EQ(LogLines(), (Lines{"S A2- P", "S A2- P"}));
}

}  // namespace
