// Writes to a device with a write cycle, each followed by its acknowledge
// polling (I2C_WritesThenPoll), and the EEPROM's page writes on it. Built
// twice: with bursts the writes go out together, each after the polls of the
// one before, the next write's address byte one more poll; without them one
// by one, none after one that failed or was not found ready.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "i2c/eeprom.h"
#include "i2c/link.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kBlock0 = 0xA0;
constexpr long kPollMicros = 5000;  // the 24C16's longest write cycle

#ifdef TRANSFER_BY_CONDITIONS
constexpr bool kBursts = false;
#else
constexpr bool kBursts = true;
#endif

class WritesThenPoll : public SimBusTest {
protected:
    void SetUpBus() override {
        chip_ = FTSIM_AddEeprom();
        EEP_SetKind(1);
        I2C_Stop();  // the link looks at the bus before its next transfer
        simbus::ClearObservations();
    }

    // Three one-byte page writes at word addresses 0x00, 0x10, 0x20.
    struct Pages {
        std::array<std::array<unsigned char, 2>, 3> bytes = {{{0x00, 0x11}, {0x10, 0x22}, {0x20, 0x33}}};
        std::array<I2C_Message, 3> writes = {
            {{kBlock0, 0, 2, bytes[0].data()}, {kBlock0, 0, 2, bytes[1].data()}, {kBlock0, 0, 2, bytes[2].data()}}};
    };

    int chip_ = -1;
};

TEST_F(WritesThenPoll, EachWriteIsFoundReadyBeforeTheNextIsTaken) {
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_POLLS, 2);
    Pages pages;
    int done = -1;
    I2C_TransferResult result = {5, 5};
    ASSERT_EQ(I2C_WritesThenPoll(pages.writes.data(), 3, kPollMicros, &done, &result), I2C_OK);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(result.message, -1);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x00), 0x11);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x10), 0x22);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x20), 0x33);
    // With bursts: one USB write for the three pages and their polls.
    if (kBursts) {
        EXPECT_EQ(simbus::Writes(), 1u);
    }
}

// A write cycle that never ends: the first write is taken and never found
// ready; no later write is taken (with bursts they went out and the busy chip
// refused their address).
TEST_F(WritesThenPoll, ABusyDeviceTakesNoLaterWrite) {
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_NEVER, 0);
    Pages pages;
    int done = -1;
    I2C_TransferResult result = {5, 5};
    const int status = I2C_WritesThenPoll(pages.writes.data(), 3, kPollMicros, &done, &result);
    EXPECT_EQ(done, 0);
    if (kBursts) {
        EXPECT_EQ(status, I2C_NOACK);
        EXPECT_EQ(result.message, 1);
        EXPECT_EQ(result.byte, I2C_ADDRESS_BYTE);
    } else {
        EXPECT_EQ(status, I2C_OK);
    }
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x00), 0x11);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x10), 0xFF);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x20), 0xFF);
}

TEST_F(WritesThenPoll, ARefusedByteIsNamedByItsWrite) {
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_POLLS, 1);
    FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, 3);  // the data byte of every write
    Pages pages;
    int done = -1;
    I2C_TransferResult result = {5, 5};
    EXPECT_EQ(I2C_WritesThenPoll(pages.writes.data(), 3, kPollMicros, &done, &result), I2C_NOACK);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(result.message, 0);
    EXPECT_EQ(result.byte, 1);
}

TEST_F(WritesThenPoll, ArgumentsOutsideTheirRangesSendNothing) {
    Pages pages;
    int done = -1;
    EXPECT_EQ(I2C_WritesThenPoll(pages.writes.data(), 0, kPollMicros, &done, nullptr), I2C_BADARGUMENT);
    EXPECT_EQ(I2C_WritesThenPoll(pages.writes.data(), I2C_WRITES_MAX + 1, kPollMicros, &done, nullptr),
              I2C_BADARGUMENT);
    EXPECT_EQ(I2C_WritesThenPoll(pages.writes.data(), 3, -1, &done, nullptr), I2C_BADARGUMENT);
    EXPECT_EQ(I2C_WritesThenPoll(pages.writes.data(), 3, kPollMicros, nullptr, nullptr), I2C_BADARGUMENT);
    unsigned char read_byte = 0;
    const I2C_Message read = {kBlock0, I2C_MSG_READ, 1, &read_byte};
    EXPECT_EQ(I2C_WritesThenPoll(&read, 1, kPollMicros, &done, nullptr), I2C_BADARGUMENT);
    EXPECT_EQ(simbus::Log(), "");
}

// A write cycle longer than the polls after a page (here until the 40th
// address byte after its stop: 34 polls, the next page's refused address and
// five of its polls): the page after it is not taken, the one after that is;
// the driver polls on and writes again from the page not taken, and every
// byte of the run lands where addressed.
TEST_F(WritesThenPoll, EepromPagesNotTakenDuringALongWriteCycleAreWrittenAgain) {
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_POLLS, 40);
    Bytes data(64);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(0x40 + i);
    }
    ASSERT_EQ(EEP_Write(0x100, data.data(), 64), I2C_OK);
    for (int a = 0; a < 64; ++a) {
        EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x100 + a), 0x40 + a) << a;
    }
}

// The same with the timing model on and a write cycle of 10 ms (the 24C16's
// longest at low supply voltage), twice what the polls after a page cover:
// the pages' burst lasts longer than the driver's 50 ms deadline, and the
// chip may be programming a later page when it comes back. The deadline runs
// from then, and the run is written whole.
TEST_F(WritesThenPoll, EepromRunWithSlowWriteCyclesLongerThanTheDeadlineIsWrittenWhole) {
    FTSIM_SetLatencyMicros(10);
    FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_MICROS, 10000);
    Bytes data(256);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<unsigned char>(i ^ 0x5A);
    }
    ASSERT_EQ(EEP_Write(0x200, data.data(), 256), I2C_OK);
    for (int a = 0; a < 256; ++a) {
        EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x200 + a), a ^ 0x5A) << a;
    }
}

}  // namespace
