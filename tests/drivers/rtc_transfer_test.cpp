// The clock's whole-transaction operations against the simulated chip: the
// same bytes on the wire as the fixed-waveform operations they stand for,
// and every failure of the bus reported as it happened, with nothing written
// that was not acknowledged. Built twice, like the runs test: with the
// adapter's FT_Read (synchronous bursts) and without it (one adapter call per
// condition).

#include <array>
#include <functional>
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
using Registers = std::array<int, 256>;

constexpr int kControl = 0x00;
constexpr int kHours = 0x04;
constexpr int kWeekdayMonth = 0x06;
constexpr int kYearLow = 0xC0;
constexpr int kYearHigh = 0xC1;

class ClockTransferTest : public SimBusTest {
protected:
    void SetUpBus() override {
        clock_ = FTSIM_AddClock(0);
        ASSERT_GE(clock_, 0);
        ASSERT_EQ(FTSIM_ClockSetDateTime(clock_, 2027, 6, 5, 14, 7, 45), 0);
        FTSIM_ClockFreeze(clock_, 1);
        FTSIM_ClockPoke(clock_, kYearLow, 27);
        FTSIM_ClockPoke(clock_, kYearHigh, 20);
        ClearObservations();
    }

    Registers Chip() const {
        Registers registers{};
        for (int reg = 0; reg < 256; ++reg) {
            registers[static_cast<size_t>(reg)] = FTSIM_ClockPeek(clock_, reg);
        }
        return registers;
    }

    int clock_ = -1;
};

// ---- The same transactions as the fixed waveforms ---------------------------

// Each pair runs on a freshly set chip: first the fixed-waveform operation,
// then its whole-transaction counterpart. Both must send the same bytes and
// leave the chip the same.
TEST_F(ClockTransferTest, EachOperationSendsWhatItsFixedWaveformCounterpartSends) {
    const unsigned char value = 0xAB;
    const struct {
        const char *name;
        std::function<int()> fixed, transfer;
        Lines log;
    } cases[] = {
        {"set time",
         [] { return RTC_SetTime(0, 3, 14, 7, 45); },
         [] { return RTC_WriteTime(0, 3, 14, 7, 45); },
         {"S A0+ 00+ 80+ 00+ 45+ 07+ 14+ 01+ 60+ P", "S A0+ 00+ 00+ P"}},
        {"set time, clamped",
         [] { return RTC_SetTime(2, 9, 30, -3, 75); },
         [] { return RTC_WriteTime(2, 9, 30, -3, 75); },
         {"S A0+ 00+ 80+ 00+ 59+ 00+ 23+ 01+ C0+ P", "S A0+ 00+ 00+ P"}},
        {"start", [] { return RTC_Start(0); }, [] { return RTC_StartCounting(0); }, {"S A0+ 00+ 00+ P"}},
        {"one register",
         [] { return RTC_WriteRegister(0, 0x10, 0xAB); },
         [&value] { return RTC_WriteRegisters(0, 0x10, &value, 1); },
         {"S A0+ 10+ AB+ P"}},
    };
    const auto fresh = [this] {
        ASSERT_EQ(FTSIM_ClockSetDateTime(clock_, 2027, 6, 5, 14, 7, 45), 0);
        FTSIM_ClockPoke(clock_, kControl, 0x80);  // stopped
        ClearObservations();
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        const int fixed_status = c.fixed();
        const Lines fixed_log = LogLines();
        const Registers fixed_chip = Chip();

        fresh();
        EXPECT_EQ(c.transfer(), fixed_status);
        EXPECT_EQ(LogLines(), c.log);
        EXPECT_EQ(fixed_log, c.log);
        EXPECT_EQ(Chip(), fixed_chip);
        EXPECT_EQ(FTSIM_GetLines(), kLinesAtRest);
    }
}

TEST_F(ClockTransferTest, RegisterRunWrapsThroughTheAutoIncrementingPointer) {
    const std::vector<unsigned char> run = {0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(RTC_WriteRegisters(0, 0xFE, run.data(), 4), I2C_OK);
    EXPECT_EQ(LogLines(), Lines{"S A0+ FE+ 11+ 22+ 33+ 44+ P"});
    EXPECT_EQ(FTSIM_ClockPeek(clock_, 0xFE), 0x11);
    EXPECT_EQ(FTSIM_ClockPeek(clock_, 0xFF), 0x22);
    EXPECT_EQ(FTSIM_ClockPeek(clock_, 0x00), 0x33);
    EXPECT_EQ(FTSIM_ClockPeek(clock_, 0x01), 0x44);

    std::vector<unsigned char> back(4, 0xEE);
    EXPECT_EQ(RTC_ReadRegisters(0, 0xFE, back.data(), 4), I2C_OK);
    EXPECT_EQ(back, run);
}

TEST_F(ClockTransferTest, WriteOfABadRunSendsNothing) {
    const Registers before = Chip();
    const std::vector<unsigned char> bytes(RTC_REGISTER_COUNT + 1, 0x55);
    const struct {
        const unsigned char *values;
        int first, count;
    } cases[] = {
        {nullptr, 0, 1},
        {bytes.data(), -1, 1},
        {bytes.data(), 0x100, 1},
        {bytes.data(), 0, 0},
        {bytes.data(), 0, RTC_REGISTER_COUNT + 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << ", count " << c.count);
        EXPECT_EQ(RTC_WriteRegisters(0, c.first, c.values, c.count), I2C_BADARGUMENT);
    }
    EXPECT_EQ(simbus::Calls(), "");
    EXPECT_EQ(Chip(), before);

    EXPECT_EQ(RTC_WriteRegisters(0, 0, bytes.data(), RTC_REGISTER_COUNT), I2C_OK) << "the whole chip in one run";
    EXPECT_EQ(FTSIM_ClockPeek(clock_, 0xFF), 0x55);
}

TEST_F(ClockTransferTest, TimeFromRegistersIsTheCheckOfTheReadTime) {
    const struct {
        std::array<unsigned char, RTC_TIME_REGISTER_COUNT> registers;
        int status;
        std::array<int, 4> time;  // weekday, hours, minutes, seconds
    } cases[] = {
        {{0x59, 0x07, 0x14, 0x01, 0xC5}, I2C_OK, {6, 14, 7, 59}},
        {{0x00, 0x00, 0x00, 0x01, 0x01}, I2C_OK, {0, 0, 0, 0}},  // a chip at power-on
        {{0x30, 0x15, 0xD1, 0xFF, 0xFF}, I2C_OK, {7, 23, 15, 30}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, RTC_NOTCLOCK, {0, 0, 0, 0}},  // an erased EEPROM
        {{0x00, 0x00, 0x24, 0x01, 0x01}, RTC_NOTCLOCK, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        std::array<int, 4> time = {-1, -1, -1, -1};
        EXPECT_EQ(RTC_TimeFromRegisters(c.registers.data(), &time[0], &time[1], &time[2], &time[3]), c.status);
        EXPECT_EQ(time, c.time);
    }
    EXPECT_EQ(simbus::Calls(), "");
}

// ---- Failures of the bus ------------------------------------------------------

// A clock operation; a read one starts with every out-parameter at -1 and
// says whether it left them all at 0.
struct Operation {
    const char *name;
    std::function<int(bool *outs_zero)> run;
};

const Operation kOperations[] = {
    {"RTC_WriteTime", [](bool *) { return RTC_WriteTime(0, 3, 9, 30, 0); }},
    {"RTC_StartCounting", [](bool *) { return RTC_StartCounting(0); }},
    {"RTC_WriteRegisters",
     [](bool *) {
         const unsigned char bytes[] = {0x12, 0x34};
         return RTC_WriteRegisters(0, kYearLow, bytes, 2);
     }},
    {"RTC_SetDate", [](bool *) { return RTC_SetDate(0, 31, 12, 2030); }},
    {"RTC_GetDate",
     [](bool *zero) {
         int day = -1, month = -1, year = -1;
         const int status = RTC_GetDate(0, &day, &month, &year);
         *zero = day == 0 && month == 0 && year == 0;
         return status;
     }},
    {"RTC_ReadTime",
     [](bool *zero) {
         int t[4] = {-1, -1, -1, -1};
         const int status = RTC_ReadTime(0, &t[0], &t[1], &t[2], &t[3]);
         *zero = t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0;
         return status;
     }},
    {"RTC_ReadRegisters",
     [](bool *zero) {
         unsigned char byte = 0xEE;
         const int status = RTC_ReadRegisters(0, kHours, &byte, 1);
         *zero = byte == 0;
         return status;
     }},
};

// A held data line, or an adapter that stops answering at its first call:
// the chip sees nothing and keeps every register, the status says which.
TEST_F(ClockTransferTest, FailedBusOrAdapterIsReportedAndWritesNothing) {
    const struct {
        const char *name;
        int fault;
        long arg;
        int status;
    } faults[] = {
        {"sda-low", FTSIM_FAULT_SDA_HELD_LOW, 0, I2C_BUSSTUCK},
        {"write-from:1", FTSIM_FAULT_WRITE_FROM, 1, I2C_ERROR},
        {"getbitmode-from:1", FTSIM_FAULT_GETBITMODE_FROM, 1, I2C_ERROR},
    };
    const Registers before = Chip();
    for (const Operation &op : kOperations) {
        for (const auto &f : faults) {
            SCOPED_TRACE(std::string(op.name) + ", " + f.name);
            FTSIM_ClearFaults();
            I2C_Stop();  // the link looks at the bus again before its next transfer
            FTSIM_SetFault(f.fault, f.arg);
            ClearObservations();

            bool outs_zero = true;
            EXPECT_EQ(op.run(&outs_zero), f.status);
            EXPECT_TRUE(outs_zero);
            EXPECT_EQ(LogLines(), Lines{}) << "no byte reached the chip";
            EXPECT_EQ(Chip(), before);
        }
    }
}

// A transaction as far as its first refused byte ("S A0+ 05-"). Past it, the
// transfers' two paths differ: one condition at a time stops there, a burst
// has already clocked out the rest of the transaction.
std::string UpToRefusal(const std::string &line) {
    const size_t refused = line.find('-');
    return refused == std::string::npos ? line : line.substr(0, refused + 1);
}

Lines UpToRefusal(const Lines &lines) {
    Lines cut;
    for (const std::string &line : lines) {
        cut.push_back(UpToRefusal(line));
    }
    return cut;
}

// A refused byte ends its transaction with a stop and the operation goes no
// further: no transaction after it.
TEST_F(ClockTransferTest, RefusedByteEndsTheOperationWithNoAck) {
    const struct {
        const char *name;
        int position;
        Lines log;
    } cases[] = {
        {"RTC_WriteTime", 1, {"S A0-"}},
        {"RTC_WriteTime", 3, {"S A0+ 00+ 80-"}},
        {"RTC_WriteTime", 9, {"S A0+ 00+ 80+ 00+ 00+ 30+ 09+ 01+ 60-"}},
        {"RTC_StartCounting", 1, {"S A0-"}},
        {"RTC_StartCounting", 3, {"S A0+ 00+ 00-"}},
        {"RTC_WriteRegisters", 2, {"S A0+ C0-"}},
        {"RTC_WriteRegisters", 4, {"S A0+ C0+ 12+ 34-"}},
        {"RTC_SetDate", 1, {"S A0-"}},
        {"RTC_SetDate", 2, {"S A0+ 06-"}},
        {"RTC_SetDate", 3, {"S A0+ 06+ Sr A1-"}},
        {"RTC_SetDate", 4, {"S A0+ 06+ Sr A1+ C6-", "S A0+ C0+ 1E+ 14-"}},
        {"RTC_GetDate", 1, {"S A0-"}},
        {"RTC_GetDate", 2, {"S A0+ 05-"}},
        {"RTC_GetDate", 3, {"S A0+ 05+ Sr A1-"}},
        {"RTC_ReadTime", 3, {"S A0+ 02+ Sr A1-"}},
        {"RTC_ReadRegisters", 3, {"S A0+ 04+ Sr A1-"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", byte " << c.position);
        ASSERT_EQ(FTSIM_ClockSetDateTime(clock_, 2027, 6, 5, 14, 7, 45), 0);
        FTSIM_ClockPoke(clock_, kYearLow, 27);
        FTSIM_ClockPoke(clock_, kYearHigh, 20);
        FTSIM_ClearFaults();
        FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, c.position);
        ClearObservations();

        const Operation *op = nullptr;
        for (const Operation &candidate : kOperations) {
            if (std::string(candidate.name) == c.name) {
                op = &candidate;
            }
        }
        ASSERT_NE(op, nullptr);
        bool outs_zero = true;
        EXPECT_EQ(op->run(&outs_zero), I2C_NOACK);
        EXPECT_TRUE(outs_zero);
        const Lines log = LogLines();
        EXPECT_EQ(UpToRefusal(log), c.log);
        for (const std::string &line : log) {
            EXPECT_EQ(line.substr(line.size() - 2), " P") << "each transaction ended by a stop";
        }
        EXPECT_EQ(FTSIM_GetLines(), kLinesAtRest);
        if (std::string(c.name) == "RTC_WriteTime" && c.position > 3) {
            EXPECT_EQ(FTSIM_ClockPeek(clock_, kControl), 0x80) << "left stopped, as RTC_SetTime leaves it";
        }
        if (std::string(c.name) == "RTC_SetDate") {
            EXPECT_EQ(FTSIM_ClockPeek(clock_, kWeekdayMonth), 0xC6) << "the chip's date untouched";
        }
    }
}

}  // namespace
