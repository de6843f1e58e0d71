// The link on the H chips' MPSSE, in-process against the simulated FT232H
// (open drain) and FT2232H (SDA let go as an input): a page write and its
// polls in one USB write and one read, a refused byte named with the rest of
// the transaction clocked out, a read longer than the chip's FIFO, the scan,
// and replies that come short or out of step.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "i2c/link.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kBlock0 = 0xA0;
constexpr long kPollMicros = 5000;  // the 24C16's longest write cycle
constexpr int kPage = 16;

struct Case {
    int chip;
    long speed;
    const char *name;
    unsigned long writes_for_2k;  // runs a 2 KB read is cut into: the FIFO toward the host (1 KB, 4 KB)
};

class Mpsse : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // The EEPROM alone on the bus, device 0.
#ifdef _WIN32
        _putenv_s("FTSIM_DEVICES", "eeprom");
#else
        setenv("FTSIM_DEVICES", "eeprom", 1);
#endif
        FTSIM_Reset();
        ASSERT_EQ(FTSIM_ConfigureFromEnvironment(), 0);
        ASSERT_EQ(FTSIM_SetChip(GetParam().chip), 0);
        ASSERT_EQ(I2C_SetSpeed(GetParam().speed), I2C_OK);
        ASSERT_EQ(I2C_Open(), I2C_OK);
        ASSERT_EQ(I2C_EngineRuns(I2C_ENGINE_MPSSE), 1);
        FTSIM_SetLatencyMicros(0);
        FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_POLLS, 2);
        simbus::ClearObservations();
    }
    void TearDown() override { FTSIM_ClearFaults(); }

    static unsigned long UsbTransfers() { return FTSIM_GetCounter(FTSIM_COUNT_USB_TRANSFERS); }

    // `count` bytes from word address `from` of block 0.
    int ReadBack(int from, unsigned char *into, int count) {
        unsigned char word = static_cast<unsigned char>(from);
        const std::array<I2C_Message, 2> messages = {{{kBlock0, 0, 1, &word}, {kBlock0, I2C_MSG_READ, count, into}}};
        return I2C_Transfer(messages.data(), 2, nullptr);
    }

    int eeprom_ = 0;
};

TEST_P(Mpsse, APageWriteAndItsPollsTakeOneUsbWriteAndOneRead) {
    std::array<unsigned char, 1 + kPage> page{};
    page[0] = 0x40;
    for (int i = 1; i <= kPage; ++i) {
        page[static_cast<std::size_t>(i)] = static_cast<unsigned char>(0x30 + i);
    }
    const I2C_Message write = {kBlock0, 0, 1 + kPage, page.data()};
    int ready = 0;
    ASSERT_EQ(I2C_WriteThenPoll(&write, kPollMicros, &ready, nullptr), I2C_OK);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(UsbTransfers(), 2u);
    for (int i = 0; i < kPage; ++i) {
        EXPECT_EQ(FTSIM_EepromPeek(eeprom_, 0x40 + i), 0x31 + i) << i;
    }
    // The write, then the polls until the write cycle ends: two refused.
    const simbus::Lines runs = simbus::Runs(simbus::LogLines());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1], "S A0- P");
    EXPECT_EQ(runs[2], "S A0+ P");
}

// The third byte written is refused: the status names it (message 0, byte
// 1), and the byte after it still goes out before the stop.
TEST_P(Mpsse, ARefusedByteIsNamedAndTheTransactionClockedOut) {
    FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, 3);
    std::array<unsigned char, 3> bytes = {0x10, 0x55, 0x66};
    const I2C_Message write = {kBlock0, 0, 3, bytes.data()};
    I2C_TransferResult result = {5, 5};
    EXPECT_EQ(I2C_Transfer(&write, 1, &result), I2C_NOACK);
    EXPECT_EQ(result.message, 0);
    EXPECT_EQ(result.byte, 1);
    EXPECT_EQ(simbus::LogLines().at(0), "S A0+ 10+ 55- 66+ P");
    FTSIM_ClearFaults();
    // Not acknowledged at the address: the address byte named.
    const I2C_Message nobody = {0x50, 0, 3, bytes.data()};
    EXPECT_EQ(I2C_Transfer(&nobody, 1, &result), I2C_NOACK);
    EXPECT_EQ(result.message, 0);
    EXPECT_EQ(result.byte, I2C_ADDRESS_BYTE);
}

// The whole chip in one transaction: more replies than the FT232H's 1 KB
// FIFO toward the host, so the run is cut there, each piece a write and a
// read; the FT2232H's 4 KB take it in one.
TEST_P(Mpsse, AReadLongerThanTheChipsFifoComesWhole) {
    constexpr int kChip = 2048;
    for (int i = 0; i < kChip; ++i) {
        FTSIM_EepromPoke(eeprom_, i, (i * 7 + i / 256) & 0xFF);
    }
    std::vector<unsigned char> image(kChip, 0);
    std::array<unsigned char, 1> word = {0};
    const std::array<I2C_Message, 2> messages = {
        {{kBlock0, 0, 1, word.data()}, {kBlock0, I2C_MSG_READ, kChip, image.data()}}};
    ASSERT_EQ(I2C_Transfer(messages.data(), 2, nullptr), I2C_OK);
    for (int i = 0; i < kChip; ++i) {
        ASSERT_EQ(image[static_cast<std::size_t>(i)], (i * 7 + i / 256) & 0xFF) << i;
    }
    EXPECT_EQ(simbus::LogLines().size(), 1u);
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_WRITES), GetParam().writes_for_2k);
}

TEST_P(Mpsse, TheScanFindsTheEepromsEightBlocks) {
    std::array<unsigned char, I2C_ADDRESS_COUNT> present{};
    ASSERT_EQ(I2C_Scan(present.data()), I2C_OK);
    for (int address7 = 0; address7 < I2C_ADDRESS_COUNT; ++address7) {
        EXPECT_EQ(present[static_cast<std::size_t>(address7)], address7 >= 0x50 && address7 <= 0x57 ? 1 : 0)
            << address7;
    }
    EXPECT_EQ(UsbTransfers(), 2u);
}

// Replies that come short, or out of step: I2C_ERROR, no byte read, and the
// next transaction sets the chip up again and runs.
TEST_P(Mpsse, RepliesShortOrOutOfStepFailTheTransactionAndTheNextRuns) {
    for (const int fault : {FTSIM_FAULT_READ_SHORT, FTSIM_FAULT_OUT_OF_STEP}) {
        SCOPED_TRACE(fault);
        FTSIM_EepromPoke(eeprom_, 0x20, 0x5A);
        FTSIM_EepromPoke(eeprom_, 0x21, 0xA5);
        FTSIM_SetFault(fault, 0);
        std::array<unsigned char, 2> got = {0x11, 0x11};
        EXPECT_EQ(ReadBack(0x20, got.data(), 2), I2C_ERROR);
        EXPECT_EQ(got, (std::array<unsigned char, 2>{0x11, 0x11}));
        FTSIM_ClearFaults();
        ASSERT_EQ(ReadBack(0x20, got.data(), 2), I2C_OK);
        EXPECT_EQ(got, (std::array<unsigned char, 2>{0x5A, 0xA5}));
    }
}

INSTANTIATE_TEST_SUITE_P(Chips, Mpsse,
                         ::testing::Values(Case{FTSIM_CHIP_FT232H, I2C_SPEED_STANDARD, "Ft232h100k", 3},
                                           Case{FTSIM_CHIP_FT232H, I2C_SPEED_FAST, "Ft232h400k", 3},
                                           Case{FTSIM_CHIP_FT2232H, I2C_SPEED_STANDARD, "Ft2232h100k", 1},
                                           Case{FTSIM_CHIP_FT2232H, I2C_SPEED_FAST, "Ft2232h400k", 1}),
                         [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

}  // namespace
