// Runs of bytes as whole transactions: EEP_Read / EEP_Write and the clock's
// RTC_ReadRegisters / RTC_ReadTime, against the simulated chips. Built twice,
// like the link's transfer table: with the adapter's FT_Read (synchronous
// bursts) and without it (one adapter call per condition). The bytes, the
// statuses and the transactions the chips see must be the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "i2c/eeprom.h"
#include "i2c/link.h"
#include "i2c/rtc.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using simbus::Lines;
using Bytes = std::vector<unsigned char>;

constexpr int kSize = EEP_SIZE;
constexpr unsigned char kUntouched = 0xEE;  // what a buffer held before the call

// EEPROM contents: byte at address a is (a * 7 + 3) & 0xFF.
unsigned char Pattern(int address) { return static_cast<unsigned char>(address * 7 + 3); }

// "S A0+ F8+ Sr A1+ " and then each byte as the log shows a byte read.
std::string ReadLine(int address, const Bytes &bytes) {
    char head[32];
    std::snprintf(head, sizeof head, "S %02X+ %02X+ Sr %02X+", 0xA0 | ((address >> 7) & 0x0E), address & 0xFF,
                  0xA1 | ((address >> 7) & 0x0E));
    std::string line = head;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char byte[8];
        std::snprintf(byte, sizeof byte, " %02X%c", bytes[i], i + 1 == bytes.size() ? '-' : '+');
        line += byte;
    }
    return line + " P";
}

class EepromRunTest : public SimBusTest {
protected:
    void SetUpBus() override {
        EEP_SetKind(1);
        chip_ = FTSIM_AddEeprom();
        ASSERT_GE(chip_, 0);
        for (int a = 0; a < kSize; ++a) {
            FTSIM_EepromPoke(chip_, a, Pattern(a));
        }
        // Ready at the first poll unless a test says otherwise.
        FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_POLLS, 1);
    }
    int chip_ = -1;
};

TEST_F(EepromRunTest, ReadRunsOnAcrossBlocksInOneTransaction) {
    struct Case {
        int address;
        int length;
    };
    for (const Case c : {Case{0x0F8, 16}, Case{0x7FF, 1}, Case{0x000, kSize}, Case{0x3A5, 0x300}}) {
        SCOPED_TRACE(c.address);
        simbus::ClearObservations();
        Bytes buffer(static_cast<size_t>(c.length), kUntouched);
        ASSERT_EQ(EEP_Read(c.address, buffer.data(), c.length), I2C_OK);
        Bytes expected;
        for (int i = 0; i < c.length; ++i) {
            expected.push_back(Pattern(c.address + i));
        }
        EXPECT_EQ(buffer, expected);
        // The chip's address alone first, then one sequential read.
        char probe[16];
        std::snprintf(probe, sizeof probe, "S %02X+ P", 0xA0 | ((c.address >> 7) & 0x0E));
        EXPECT_EQ(simbus::LogLines(), (Lines{probe, ReadLine(c.address, expected)}));
        EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest);
    }
}

TEST_F(EepromRunTest, WriteGoesPageByPageAndPollsEachWriteCycle) {
    // 0x0FE..0x111: two bytes of one page, a whole page in the next block,
    // two bytes of the page after it.
    Bytes data;
    for (int i = 0; i < 20; ++i) {
        data.push_back(static_cast<unsigned char>(0xC0 + i));
    }
    ASSERT_EQ(EEP_Write(0x0FE, data.data(), static_cast<int>(data.size())), I2C_OK);
    // With bursts, the polls that fill the write cycle go out after the page
    // in the same round trip: all acknowledged here, shown once.
    EXPECT_EQ(simbus::Runs(simbus::LogLines()),
              (Lines{"S A0+ P",                         // the chip is there
                     "S A0+ FE+ C0+ C1+ P", "S A0+ P",  // page 0x0F0, polled
                     "S A2+ 00+ C2+ C3+ C4+ C5+ C6+ C7+ C8+ C9+ CA+ CB+ CC+ CD+ CE+ CF+ D0+ D1+ P",
                     "S A2+ P",                            // page 0x100
                     "S A2+ 10+ D2+ D3+ P", "S A2+ P"}));  // page 0x110
    for (int a = 0x0F0; a < 0x120; ++a) {
        const bool written = a >= 0x0FE && a < 0x0FE + 20;
        EXPECT_EQ(FTSIM_EepromPeek(chip_, a), written ? 0xC0 + (a - 0x0FE) : Pattern(a)) << std::hex << a;
    }
}

TEST_F(EepromRunTest, WholeChipWrittenWithTheChipsOwnWriteCycleReadsBack) {
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_MICROS, 5000);
    Bytes image(kSize);
    for (int a = 0; a < kSize; ++a) {
        image[static_cast<size_t>(a)] = static_cast<unsigned char>(a ^ (a >> 8));
    }
    ASSERT_EQ(EEP_Write(0, image.data(), kSize), I2C_OK);
    Bytes back(kSize, kUntouched);
    ASSERT_EQ(EEP_Read(0, back.data(), kSize), I2C_OK);
    EXPECT_EQ(back, image);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x7FF), image[0x7FF]);
}

// Each argument fault has its own status, found before anything is sent.
TEST_F(EepromRunTest, BadArgumentsAreNamedByTheirStatusAndNeverReachTheBus) {
    struct Case {
        const char *name;
        int address;
        bool buffer;
        int length;
        int status;
    };
    const Case cases[] = {
        {"null buffer", 0, false, 1, EEP_NOBUFFER},
        {"negative length", 0, true, -1, EEP_BADLENGTH},
        {"address below 0", -1, true, 1, EEP_BADADDRESS},
        {"address past the chip", 0x800, true, 1, EEP_BADADDRESS},
        {"run past the end", 0x7FF, true, 2, EEP_PASTEND},
        {"whole chip from 1", 1, true, kSize, EEP_PASTEND},
        {"nothing to do", 0x7FF, true, 0, I2C_OK},
        {"nothing to do, no buffer", 0, false, 0, I2C_OK},
        {"nothing to do at no address", 0x800, true, 0, EEP_BADADDRESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        simbus::ClearObservations();
        Bytes buffer(4, kUntouched);
        unsigned char *const bytes = c.buffer ? buffer.data() : nullptr;
        EXPECT_EQ(EEP_Read(c.address, bytes, c.length), c.status);
        EXPECT_EQ(EEP_Write(c.address, bytes, c.length), c.status);
        EXPECT_EQ(buffer, Bytes(4, kUntouched));
        EXPECT_EQ(simbus::Calls(), "");
    }
    EEP_SetKind(0);
    Bytes buffer(1, kUntouched);
    EXPECT_EQ(EEP_Read(0, buffer.data(), 1), I2C_NOTCONFIGURED);
    EXPECT_EQ(EEP_Write(0, buffer.data(), 1), I2C_NOTCONFIGURED);
    EXPECT_EQ(buffer, Bytes(1, kUntouched));
    EXPECT_EQ(simbus::Calls(), "");
}

// A failed read passes no byte on: the buffer comes back zero.
TEST_F(EepromRunTest, FailuresLeaveAZeroBufferAndTheBusAtRest) {
    struct Case {
        const char *name;
        int fault;
        long arg;
        int status;
        Lines log;  // empty: not compared (it depends on where the link failed)
    };
    const Case cases[] = {
        {"chip absent or busy", FTSIM_FAULT_NACK_BYTE, 1, I2C_NOACK, {"S A2- P"}},
        {"word address refused", FTSIM_FAULT_NACK_BYTE, 2, I2C_NOACK, {}},
        {"every adapter write fails", FTSIM_FAULT_WRITE_FROM, 1, I2C_ERROR, {}},
        {"data line held low", FTSIM_FAULT_SDA_HELD_LOW, 0, I2C_BUSSTUCK, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FTSIM_ClearFaults();
        I2C_Stop();  // a bus the link has to look at again
        simbus::ClearObservations();
        FTSIM_SetFault(c.fault, c.arg);
        Bytes buffer(8, kUntouched);
        EXPECT_EQ(EEP_Read(0x123, buffer.data(), 8), c.status);
        EXPECT_EQ(buffer, Bytes(8, 0));
        if (!c.log.empty()) {
            EXPECT_EQ(simbus::LogLines(), c.log);
        }
    }
    FTSIM_ClearFaults();
    I2C_Stop();
    Bytes buffer(8, kUntouched);
    ASSERT_EQ(EEP_Read(0x123, buffer.data(), 8), I2C_OK) << "the link works again";
    EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest);
}

TEST_F(EepromRunTest, WriteCycleThatNeverEndsFailsThatPageWithinItsDeadline) {
    FTSIM_SetFault(FTSIM_FAULT_EEPROM_BUSY_FOREVER, 0);
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_NEVER, 0);
    Bytes data(40, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(EEP_Write(0x010, data.data(), 40), EEP_WRITECYCLE) << "the page was taken: not a refusal";
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(50)) << "the poll gives the chip its 50 ms";
    // The first page was taken by the chip; the pages after it went out in
    // the same burst, each after the polls of the one before, and the busy
    // chip refused their address: it took none of them.
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x010), 0x5A);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x020), Pattern(0x020));
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x030), Pattern(0x030));
    const Lines log = simbus::LogLines();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], "S A0+ 10+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ 5A+ P");
    for (size_t i = 2; i < log.size(); ++i) {
        EXPECT_EQ(log[i].rfind("S A0- ", 0), 0u) << log[i];
    }
}

// ---- clock -------------------------------------------------------------------

class ClockRunTest : public SimBusTest {
protected:
    void SetUpBus() override {
        clock_ = FTSIM_AddClock(1);
        ASSERT_GE(clock_, 0);
        ASSERT_EQ(FTSIM_ClockSetDateTime(clock_, 2028, 2, 29, 21, 5, 9), 0);
        FTSIM_ClockFreeze(clock_, 1);
    }
    int clock_ = -1;
};

TEST_F(ClockRunTest, RegistersReadInOneTransactionWrappingAtTheTop) {
    for (int reg = 0; reg < RTC_REGISTER_COUNT; ++reg) {
        if (reg >= 0x10) {
            FTSIM_ClockPoke(clock_, reg, reg ^ 0x5A);
        }
    }
    Bytes all(RTC_REGISTER_COUNT, kUntouched);
    ASSERT_EQ(RTC_ReadRegisters(1, 0, all.data(), RTC_REGISTER_COUNT), I2C_OK);
    for (int reg = 0; reg < RTC_REGISTER_COUNT; ++reg) {
        EXPECT_EQ(all[static_cast<size_t>(reg)], FTSIM_ClockPeek(clock_, reg)) << std::hex << reg;
    }
    simbus::ClearObservations();
    Bytes wrapped(3, kUntouched);
    ASSERT_EQ(RTC_ReadRegisters(1, 0xFF, wrapped.data(), 3), I2C_OK);
    EXPECT_EQ(wrapped, (Bytes{0xFF ^ 0x5A, all[0], all[1]}));
    EXPECT_EQ(simbus::LogLines().size(), 1u);
}

TEST_F(ClockRunTest, ReadTimeGivesWhatTheCheckedReadGives) {
    int t[4] = {-1, -1, -1, -1};
    simbus::ClearObservations();
    ASSERT_EQ(RTC_ReadTime(1, &t[0], &t[1], &t[2], &t[3]), I2C_OK);
    const Lines burst = simbus::LogLines();
    int u[4] = {-1, -1, -1, -1};
    simbus::ClearObservations();
    ASSERT_EQ(RTC_GetTimeChecked(1, &u[0], &u[1], &u[2], &u[3]), I2C_OK);
    EXPECT_EQ(simbus::LogLines(), burst) << "the same transaction on the bus";
    EXPECT_EQ((std::vector<int>(t, t + 4)), (std::vector<int>{2, 21, 5, 9}));  // a Tuesday
    EXPECT_EQ((std::vector<int>(u, u + 4)), (std::vector<int>(t, t + 4)));
}

TEST_F(ClockRunTest, FailuresAndBadArguments) {
    int t[4] = {-1, -1, -1, -1};
    EXPECT_EQ(RTC_ReadTime(0, &t[0], &t[1], &t[2], &t[3]), I2C_NOACK) << "nothing at 0xA0";
    EXPECT_EQ((std::vector<int>(t, t + 4)), (std::vector<int>{0, 0, 0, 0}));

    FTSIM_ClockPoke(clock_, 0x03, 0x75);  // minutes that are no clock's
    t[0] = t[1] = t[2] = t[3] = -1;
    EXPECT_EQ(RTC_ReadTime(1, &t[0], &t[1], &t[2], &t[3]), RTC_NOTCLOCK);
    EXPECT_EQ((std::vector<int>(t, t + 4)), (std::vector<int>{0, 0, 0, 0}));

    Bytes values(4, kUntouched);
    FTSIM_SetFault(FTSIM_FAULT_WRITE_FROM, 1);
    EXPECT_EQ(RTC_ReadRegisters(1, 0x10, values.data(), 4), I2C_ERROR);
    EXPECT_EQ(values, Bytes(4, 0));
    FTSIM_ClearFaults();

    simbus::ClearObservations();
    values.assign(4, kUntouched);
    EXPECT_EQ(RTC_ReadRegisters(1, 0, nullptr, 1), I2C_BADARGUMENT);
    EXPECT_EQ(RTC_ReadRegisters(1, 0, values.data(), 0), I2C_BADARGUMENT);
    EXPECT_EQ(RTC_ReadRegisters(1, 0, values.data(), RTC_REGISTER_COUNT + 1), I2C_BADARGUMENT);
    EXPECT_EQ(RTC_ReadRegisters(1, 0x100, values.data(), 1), I2C_BADARGUMENT);
    EXPECT_EQ(RTC_ReadRegisters(1, -1, values.data(), 1), I2C_BADARGUMENT);
    EXPECT_EQ(values, Bytes(4, kUntouched));
    EXPECT_EQ(simbus::Calls(), "");
}

}  // namespace
