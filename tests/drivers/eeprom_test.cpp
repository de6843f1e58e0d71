// Serial EEPROM driver against the simulated 24C16-style chip.
//
// The kind-set flag is global to the process: every test sets the kind it needs.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i2c/eeprom.h"
#include "i2c/link.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using simbus::ClearObservations;
using simbus::kLinesAtRest;
using simbus::Lines;
using simbus::LogLines;

// The cells are reached through eleven address bits, 0x000 to 0x7FF; the scan for changed cells
// walks all of them.
constexpr int kSize = 2048;
// A cell never written reads back as this value, as the read of 0x000 at the end of the deadline
// test shows.
constexpr int kErased = 0xFF;

// Each test gets one EEPROM model on the simulated bus. The fixture sets kind 1 again every time
// because the kind flag lives for the whole process, and a test such as the kind test can leave it
// at a kind that disables the driver.
class EepromDriverTest : public SimBusTest {
protected:
    void SetUpBus() override {
        // Without this, a test run after one that ended on kind 0 or 0x101 would get
        // I2C_NOTCONFIGURED for every call.
        EEP_SetKind(1);
        // A negative index means the model refused the chip; the ASSERT stops the set-up there.
        chip_ = FTSIM_AddEeprom();
        ASSERT_GE(chip_, 0);
        // Ready at the first poll unless a test says otherwise: logs stay short.
        FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_POLLS, 1);
    }

    int chip_ = -1;
};

// ---- Round trips through the chip model --------------------------------

TEST_F(EepromDriverTest, BytesWrittenReadBackInEveryBlockAndLandWhereAddressed) {
    // The chip's own write-cycle timing, polled for real.
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_MICROS, 5000);

    // Three addresses per 256-byte block, the first, a middle and the last byte, so 24 in all;
    // block 7 gives 0x700, 0x75A and 0x7FF.
    std::vector<int> addresses;
    for (int block = 0; block < 8; ++block) {
        for (const int offset : {0x00, 0x5A, 0xFF}) {
            addresses.push_back(block * 0x100 + offset);
        }
    }
    // A distinct byte per index: i = 0 gives 0x10, i = 1 gives 0x17, i = 23 gives 0xB1. 7i + 16 =
    // 255 has no whole solution, so no written value equals the erased 0xFF, which the count of
    // changed cells below depends on.
    const auto value_for = [](size_t i) { return static_cast<int>(0x10 + 7 * i) & 0xFF; };

    // All writes come before any read, so a write that lands on an earlier address shows up as a
    // wrong value rather than being overwritten back.
    for (size_t i = 0; i < addresses.size(); ++i) {
        ASSERT_EQ(EEP_WriteByte(addresses[i], value_for(i)), I2C_OK) << std::hex << addresses[i];
    }
    for (size_t i = 0; i < addresses.size(); ++i) {
        int value = -1;
        EXPECT_EQ(EEP_ReadByte(addresses[i], &value), I2C_OK);
        EXPECT_EQ(value, value_for(i)) << "read back at 0x" << std::hex << addresses[i];
        EXPECT_EQ(FTSIM_EepromPeek(chip_, addresses[i]), value_for(i)) << "chip at 0x" << std::hex << addresses[i];
    }

    // Nothing else in the chip changed.
    int written = 0;
    for (int address = 0; address < kSize; ++address) {
        // Counts cells that differ from erased: exactly the 24 written ones must.
        written += FTSIM_EepromPeek(chip_, address) != kErased;
    }
    EXPECT_EQ(written, static_cast<int>(addresses.size()));
}

TEST_F(EepromDriverTest, BytesPutIntoTheChipReadBackInEveryBlock) {
    for (int block = 0; block < 8; ++block) {
        // Block 3, for example, gives address 0x383 and the stored byte 0xA0 ^ 0x33 = 0x93.
        const int address = block * 0x100 + 0x80 + block;
        const int stored = 0xA0 ^ (block * 0x11);
        // Put straight into the model, so only the driver's read path is under test.
        FTSIM_EepromPoke(chip_, address, stored);
        int value = -1;
        EXPECT_EQ(EEP_ReadByte(address, &value), I2C_OK);
        EXPECT_EQ(value, stored) << "at 0x" << std::hex << address;
    }
}

// ---- Address and data bytes on the wire ---------------------------------

struct AddressCase {
    // The int may be negative or wider than eleven bits; only its low eleven bits count.
    int address;        // as the caller passes it
    int cell;           // where it lands in the chip
    const char *read;   // transaction log of a read of the byte 0x5A
    // Checked together with the one-poll acknowledge line that follows it.
    const char *write;  // data phase of a write of 0xC3
};

TEST_F(EepromDriverTest, AddressIsCutToElevenBitsAndSplitIntoDeviceAndWordAddress) {
    // The device byte is 0xA0 with bits 8 to 10 of the cell shifted left by one: 0x3456 keeps
    // 0x456, block 4, so 0xA8 and word 0x56; -1 keeps 0x7FF, so 0xAE and 0xFF.
    const AddressCase cases[] = {
        {0x7FF, 0x7FF, "S AE+ FF+ Sr AF+ 5A- P", "S AE+ FF+ C3+ P"},
        {0x800, 0x000, "S A0+ 00+ Sr A1+ 5A- P", "S A0+ 00+ C3+ P"},
        {-1, 0x7FF, "S AE+ FF+ Sr AF+ 5A- P", "S AE+ FF+ C3+ P"},
        {0x123, 0x123, "S A2+ 23+ Sr A3+ 5A- P", "S A2+ 23+ C3+ P"},
        {0x3456, 0x456, "S A8+ 56+ Sr A9+ 5A- P", "S A8+ 56+ C3+ P"},
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "address 0x" << std::hex << c.address);
        FTSIM_EepromPoke(chip_, c.cell, 0x5A);

        // Cleared before each operation so each log holds only that operation's transactions.
        ClearObservations();
        int value = -1;
        EXPECT_EQ(EEP_ReadByte(c.address, &value), I2C_OK);
        EXPECT_EQ(value, 0x5A);
        EXPECT_EQ(LogLines(), Lines{c.read});

        ClearObservations();
        EXPECT_EQ(EEP_WriteByte(c.address, 0xC3), I2C_OK);
        // Characters 2 and 3 of the data-phase line are the device byte, e.g. "AE"; the write
        // cycle takes one poll, so the poll line is one start, that byte acknowledged, and a stop.
        const std::string device = std::string(c.write).substr(2, 2);
        EXPECT_EQ(LogLines(), (Lines{c.write, "S " + device + "+ P"}));
        EXPECT_EQ(FTSIM_EepromPeek(chip_, c.cell), 0xC3);
    }
}

TEST_F(EepromDriverTest, OnlyTheLowEightBitsOfTheValueAreWritten) {
    const struct {
        int value;
        int stored;
    } cases[] = {{0x1A5, 0xA5}, {-1, 0xFF}, {0x100, 0x00}, {-256, 0x00}};
    for (const auto &c : cases) {
        EXPECT_EQ(EEP_WriteByte(0x010, c.value), I2C_OK);
        EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x010), c.stored) << "value " << c.value;
    }
}

// ---- Device kind -------------------------------------------------------

TEST_F(EepromDriverTest, KindsOneAndTwoEnableAnythingElseDisables) {
    const struct {
        std::vector<int> kinds;  // EEP_SetKind calls, in order
        // Only the last EEP_SetKind call decides: {3, 2} enables again, and {1, 0x101} disables,
        // so the kind is not cut to its low byte.
        bool configured;
    } cases[] = {
        {{1}, true},      {{2}, true},    {{1, 3}, false}, {{2, 0}, false},
        {{1, -1}, false}, {{3, 2}, true}, {{2, 1}, true},  {{1, 0x101}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "last kind " << c.kinds.back());
        for (const int kind : c.kinds) {
            EEP_SetKind(kind);
        }
        // Reset to a known byte each case, since an enabled case overwrites it with 0x99.
        FTSIM_EepromPoke(chip_, 0x042, 0x24);
        ClearObservations();

        // A sentinel: a disabled driver must leave it untouched.
        int value = 1234;
        const int read = EEP_ReadByte(0x042, &value);
        const int write = EEP_WriteByte(0x042, 0x99);
        if (c.configured) {
            EXPECT_EQ(read, I2C_OK);
            EXPECT_EQ(value, 0x24);
            EXPECT_EQ(write, I2C_OK);
            EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x042), 0x99);
        } else {
            EXPECT_EQ(read, I2C_NOTCONFIGURED);
            EXPECT_EQ(value, 1234) << "out-parameter touched";
            EXPECT_EQ(write, I2C_NOTCONFIGURED);
            EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x042), 0x24);
            // Disabled calls return before any adapter call, so the call record and the
            // transaction log both stay empty.
            EXPECT_EQ(simbus::Calls(), "") << "adapter used while not configured";
            EXPECT_EQ(simbus::Log(), "");
        }
    }
}

// ---- Bytes not acknowledged -----------------------------------------------

TEST_F(EepromDriverTest, ByteNotAcknowledgedEndsWithStopAndNoAck) {
    enum class Op { Read, Write };
    const struct {
        Op op;
        int position;  // byte of the transaction that is not acknowledged
        const char *log;
    } cases[] = {
        {Op::Read, 1, "S A2- P"},  {Op::Read, 2, "S A2+ 23- P"},  {Op::Read, 3, "S A2+ 23+ Sr A3- P"},
        {Op::Write, 1, "S A2- P"}, {Op::Write, 2, "S A2+ 23- P"}, {Op::Write, 3, "S A2+ 23+ 5A- P"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.op == Op::Read ? "read" : "write") << ", byte " << c.position);
        // Faults from the previous case are cleared first, so only this case's refused byte is
        // active.
        FTSIM_ClearFaults();
        FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, c.position);
        ClearObservations();

        if (c.op == Op::Read) {
            int value = 0x77;
            EXPECT_EQ(EEP_ReadByte(0x123, &value), I2C_NOACK);
            // On a refusal the read's out-parameter is set to 0, not left at 0x77.
            EXPECT_EQ(value, 0);
        } else {
            EXPECT_EQ(EEP_WriteByte(0x123, 0x5A), I2C_NOACK);
        }
        // A refused data byte on a write ends with one line: no acknowledge polling follows a
        // failed write.
        EXPECT_EQ(LogLines(), Lines{c.log});
        EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_STOPS), 1u);
        EXPECT_EQ(FTSIM_GetLines(), kLinesAtRest);
    }
}

TEST_F(EepromDriverTest, EmptyBusIsNoAck) {
    // The model is emptied, so the address 0xAE is refused by nobody answering.
    FTSIM_Reset();  // the chip is gone
    int value = 0x77;
    EXPECT_EQ(EEP_ReadByte(0x7FF, &value), I2C_NOACK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(EEP_WriteByte(0x7FF, 0), I2C_NOACK);
    // Each operation stops after the refused device byte; the write does not go on to poll.
    EXPECT_EQ(LogLines(), (Lines{"S AE- P", "S AE- P"}));
}

// ---- Acknowledge polling ------------------------------------------------

TEST_F(EepromDriverTest, PollingRepeatsStartAndAddressUntilTheChipAnswers) {
    // The chip refuses two polls and acknowledges the third.
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_POLLS, 3);
    EXPECT_EQ(EEP_WriteByte(0x123, 0x5A), I2C_OK);

    // Three starts after the data phase's stop (the later two repeated), then one stop.
    EXPECT_EQ(LogLines(), (Lines{"S A2+ 23+ 5A+ P", "S A2- Sr A2- Sr A2+ P"}));
    // One start for the data phase plus three for the polls; the polls are chained by repeated
    // starts, so only two stops are counted.
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_STARTS), 1u + 3u);
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_STOPS), 2u);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x123), 0x5A);
}

TEST_F(EepromDriverTest, WriteCycleThatNeverEndsGivesUpAfterTheDeadlineWithTheBusStopped) {
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_NEVER, 0);

    // The wall time around the call shows the driver kept polling up to its deadline before
    // returning I2C_NOACK.
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(EEP_WriteByte(0x7FF, 0x5A), I2C_NOACK);
    const auto waited = std::chrono::steady_clock::now() - begin;

    // Not a performance figure: the driver must not give up before its deadline.
    EXPECT_GE(waited, std::chrono::milliseconds(50));

    const Lines lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "S AE+ FF+ 5A+ P");
    const std::string &poll = lines[1];
    // The poll line starts with a refused address, ends with one refused repeated start and a
    // stop, and holds no '+', so no poll was ever acknowledged.
    EXPECT_EQ(poll.rfind("S AE- ", 0), 0u) << poll.substr(0, 40);
    EXPECT_EQ(poll.substr(poll.size() - 8), "Sr AE- P") << "poll ends with one stop";
    EXPECT_EQ(poll.find('+'), std::string::npos);
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_STOPS), 2u);
    EXPECT_EQ(FTSIM_GetLines(), kLinesAtRest);

    // Nothing is left open: the next operation starts on a clean bus.
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_POLLS, 1);
    FTSIM_ClearLog();
    int value = -1;
    EXPECT_EQ(EEP_ReadByte(0x000, &value), I2C_OK);
    // The read of the never-written cell 0x000 goes through with the usual start, proving the
    // failed poll left no transaction open.
    EXPECT_EQ(LogLines(), Lines{"S A0+ 00+ Sr A1+ FF- P"});
}

}  // namespace
