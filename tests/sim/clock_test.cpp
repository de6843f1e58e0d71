// The PCF8583-style clock model: register pointer and BCD counting.
#include "chip_helpers.h"

using namespace rawbus;

namespace {

// Adds one clock at select 0, which answers at 0xA0.
class ClockModelTest : public RawBusTest {
protected:
    void SetUp() override {
        RawBusTest::SetUp();
        chip_ = FTSIM_AddClock(0);
    }
    // Pokes the values into registers 0, 1, 2… in order; a shorter vector leaves the later
    // registers as they were.
    void SetRegisters(std::vector<int> values) {
        for (size_t i = 0; i < values.size(); ++i) {
            FTSIM_ClockPoke(chip_, static_cast<int>(i), values[i]);
        }
    }
    // Peeks registers 0x00..0x06, the bank every case compares; register 5 holds year and day,
    // register 6 weekday and month.
    std::vector<int> Registers() {
        std::vector<int> values;
        for (int reg = 0; reg <= 6; ++reg) {
            values.push_back(FTSIM_ClockPeek(chip_, reg));
        }
        return values;
    }
    int chip_ = -1;
};

TEST_F(ClockModelTest, SelectAndPowerUpState) {
    EXPECT_TRUE(WriteTransaction(0xA0, {}));
    EXPECT_FALSE(WriteTransaction(0xA2, {}));
    EXPECT_EQ(FTSIM_AddClock(3), 1) << "select 3 is the chip at 0xA2";
    EXPECT_TRUE(WriteTransaction(0xA2, {}));
    // At power-up every register is zero except day 1 and month 1.
    EXPECT_EQ(Registers(), (std::vector<int>{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}));
}

TEST_F(ClockModelTest, PointerAutoIncrementsOnWritesAndReads) {
    ASSERT_TRUE(WriteTransaction(0xA0, {0x00, 0x80, 0x00, 0x45, 0x07, 0x14, 0x01, 0x60}));
    EXPECT_EQ(Registers(), (std::vector<int>{0x80, 0x00, 0x45, 0x07, 0x14, 0x01, 0x60}));
    EXPECT_EQ(ReadAfter(0xA0, {0x02}, 5), (std::vector<uint8_t>{0x45, 0x07, 0x14, 0x01, 0x60}));
    ASSERT_TRUE(WriteTransaction(0xA0, {0xFF, 0xAB, 0xCD}));
    EXPECT_EQ(FTSIM_ClockPeek(chip_, 0xFF), 0xAB);
    // The 8-bit pointer goes from 0xFF to 0x00, so the second data byte overwrites the control
    // register.
    EXPECT_EQ(FTSIM_ClockPeek(chip_, 0x00), 0xCD) << "the pointer wraps after 0xFF";
}

TEST_F(ClockModelTest, CountsInBcdWithCarries) {
    struct Case {
        const char *name;
        std::vector<int> before;
        long hundredths;
        std::vector<int> after;
    };
    // Steps are in hundredths: 100 a second, 360000 an hour, 8640000 a day. End of April: 23:00 on
    // day 0x30, with weekday 6 and month 4 in 0xC4; one hour on gives midnight, day 1, weekday 0
    // and month 5 (0x05). Register 5's top two bits count the year, so 0x68 is year 1, day 28, and
    // the next day is 0x41 in March.
    const Case cases[] = {
        {"hundredths", {0x00, 0x98, 0x00, 0x00, 0x00, 0x01, 0x01}, 1, {0x00, 0x99, 0x00, 0x00, 0x00, 0x01, 0x01}},
        {"into seconds", {0x00, 0x99, 0x09, 0x00, 0x00, 0x01, 0x01}, 1, {0x00, 0x00, 0x10, 0x00, 0x00, 0x01, 0x01}},
        {"to midnight", {0x00, 0x99, 0x59, 0x59, 0x23, 0x01, 0x01}, 1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x21}},
        {"end of April",
         {0x00, 0x00, 0x00, 0x00, 0x23, 0x30, 0xC4},
         360000,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x05}},
        {"leap February",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x02},
         8640000,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x22}},
        {"February, year 1",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x68, 0x02},
         8640000,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x23}},
        {"new year", {0x00, 0x00, 0x00, 0x00, 0x00, 0xF1, 0x12}, 8640000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x21}},
        {"12-hour 11 PM", {0x00, 0x00, 0x59, 0x59, 0xD1, 0x01, 0x01}, 100, {0x00, 0x00, 0x00, 0x00, 0x92, 0x02, 0x21}},
        {"12-hour 11 AM", {0x00, 0x00, 0x59, 0x59, 0x91, 0x01, 0x01}, 100, {0x00, 0x00, 0x00, 0x00, 0xD2, 0x01, 0x01}},
        {"12-hour 12 PM", {0x00, 0x00, 0x59, 0x59, 0xD2, 0x01, 0x01}, 100, {0x00, 0x00, 0x00, 0x00, 0xC1, 0x01, 0x01}},
        {"stopped", {0x80, 0x00, 0x10, 0x00, 0x00, 0x01, 0x01}, 500, {0x80, 0x00, 0x10, 0x00, 0x00, 0x01, 0x01}},
        {"one hour", {0x00, 0x00, 0x00, 0x30, 0x14, 0x01, 0x01}, 360000, {0x00, 0x00, 0x00, 0x30, 0x15, 0x01, 0x01}},
    };
    // In the 12-hour cases, going by their names, 0x80 marks 12-hour mode and 0x40 PM: 11 PM
    // (0xD1) becomes 12 AM (0x92) and carries the day, while 11 AM (0x91) becomes 12 PM (0xD2)
    // with no carry.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetRegisters(c.before);
        // With 0x80 set in the control register, as in the stopped case, the bank stays unchanged.
        FTSIM_ClockAdvance(chip_, c.hundredths);
        EXPECT_EQ(Registers(), c.after);
    }
}

// Started at a date: the year counter holds the year modulo 4, and a day's
// carry runs through the month into the year, with 29 days in February of
// counter year 0 only (the leap year the chip knows). Weekday 0 is Sunday.
TEST_F(ClockModelTest, StartedAtADateCarriesThroughMonthAndYear) {
    constexpr long kDay = 8640000;  // hundredths
    struct Case {
        const char *name;
        int year, month, day;
        int days;                        // whole days counted after the first second
        std::vector<int> before, after;  // registers 0x00..0x06
    };
    // Each case sets 23:59:59, checks the bank, then advances one second and the given number of
    // whole days. Last case: one second gives Saturday 1 January 2028 (0xC1); 2028 has 366 days,
    // so 365 more reach Sunday 31 December, still year 0 (0x31, 0x12).
    const Case cases[] = {
        {"New Year into counter year 0",
         2027,
         12,
         31,
         0,
         {0x00, 0x00, 0x59, 0x59, 0x23, 0xF1, 0xB2},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xC1}},
        {"leap February",
         2028,
         2,
         28,
         0,
         {0x00, 0x00, 0x59, 0x59, 0x23, 0x28, 0x22},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x42}},
        {"February 29 to March",
         2028,
         2,
         29,
         0,
         {0x00, 0x00, 0x59, 0x59, 0x23, 0x29, 0x42},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x63}},
        {"common February",
         2027,
         2,
         28,
         0,
         {0x00, 0x00, 0x59, 0x59, 0x23, 0xE8, 0x02},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0xC1, 0x23}},
        {"365 days into the leap year",
         2027,
         12,
         31,
         365,
         {0x00, 0x00, 0x59, 0x59, 0x23, 0xF1, 0xB2},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Freezing keeps real time from moving the bank before it is read; advances still count
        // while the clock is frozen.
        FTSIM_ClockFreeze(chip_, 1);
        ASSERT_EQ(FTSIM_ClockSetDateTime(chip_, c.year, c.month, c.day, 23, 59, 59), 0);
        EXPECT_EQ(Registers(), c.before);
        FTSIM_ClockAdvance(chip_, 100);
        for (int day = 0; day < c.days; ++day) {
            FTSIM_ClockAdvance(chip_, kDay);
        }
        EXPECT_EQ(Registers(), c.after);
    }
}

TEST_F(ClockModelTest, SetDateTimeRefusesWhatDoesNotExist) {
    struct Case {
        int dev, year, month, day, hours, minutes, seconds;
    };
    // Refused in turn: 29 February of 2027 and of 2100, month 13, 31 April, day 0, hour 24, minute
    // 60, second -1, and device 7, which has no clock.
    const Case cases[] = {
        {0, 2027, 2, 29, 0, 0, 0}, {0, 2100, 2, 29, 0, 0, 0}, {0, 2028, 13, 1, 0, 0, 0},
        {0, 2028, 4, 31, 0, 0, 0}, {0, 2028, 1, 0, 0, 0, 0},  {0, 2028, 1, 1, 24, 0, 0},
        {0, 2028, 1, 1, 0, 60, 0}, {0, 2028, 1, 1, 0, 0, -1}, {7, 2028, 1, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FTSIM_ClockSetDateTime(c.dev, c.year, c.month, c.day, c.hours, c.minutes, c.seconds), -1)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hours << ":" << c.minutes << ":" << c.seconds;
    }
    EXPECT_EQ(Registers(), (std::vector<int>{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}));
    EXPECT_EQ(FTSIM_ClockSetDateTime(0, 2000, 2, 29, 0, 0, 0), 0) << "2000 is a leap year";
}

TEST_F(ClockModelTest, FrozenUntilToldToRun) {
    ASSERT_TRUE(WriteTransaction(0xA0, {0x00, 0x00, 0x00, 0x30}));
    EXPECT_EQ(ReadAfter(0xA0, {0x02}, 1)[0], 0x30);
    FTSIM_ClockFreeze(chip_, 0);
    FTSIM_ClockFreeze(chip_, 1);
    // Seconds stood at 30; the moment spent unfrozen is far short of the 30 s that would carry
    // into the minutes.
    EXPECT_EQ(FTSIM_ClockPeek(chip_, 0x03), 0x00);
}

}  // namespace
