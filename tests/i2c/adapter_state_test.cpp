// What the link remembers of the adapter (its bit mode, the driver's request
// size, the burst set-up, whether writes still go through) against what the
// adapter did: a mode switch cut short by a failed purge, a write that came
// back short, and a second I2C_Open. Each case opens the link itself.
#include <gtest/gtest.h>

#include <array>

#include "adapters/d2xx_api.h"
#include "i2c/link.h"
#include "sim/ftsim.h"

namespace {

constexpr int kEepromBlock0 = 0xA0;

class AdapterState : public ::testing::Test {
protected:
    void SetUp() override {
        FTSIM_Reset();
        // The simulated adapter has one handle; the link's open gets it too.
        ASSERT_EQ(FT_Open(0, &handle_), D2XX_OK);
        ASSERT_EQ(I2C_Open(), I2C_OK);
        FTSIM_Reset();
        FTSIM_AddEeprom();
        FTSIM_ClearCounters();
    }
    void TearDown() override { FTSIM_Reset(); }

    // S A0 00 Sr A1, four bytes, P.
    static int ReadFour(std::array<unsigned char, 4> &bytes) {
        unsigned char word = 0;
        I2C_Message read[2] = {{kEepromBlock0, 0, 1, &word}, {kEepromBlock0, I2C_MSG_READ, 4, bytes.data()}};
        return I2C_Transfer(read, 2, nullptr);
    }

    FT_HANDLE handle_ = nullptr;
};

// The chip switched to synchronous mode, then the purge after it failed: the
// link must not write the conditions as if the chip were still in
// asynchronous mode, or their states leave samples behind in the chip.
TEST_F(AdapterState, AModeSwitchCutShortLeavesTheModeUnknown) {
#ifdef TRANSFER_BY_CONDITIONS
    GTEST_SKIP() << "no bursts, no mode switch";
#endif
    FTSIM_SetFault(FTSIM_FAULT_PURGE, 0);
    std::array<unsigned char, 4> bytes{};
    EXPECT_EQ(ReadFour(bytes), I2C_ERROR);
    FTSIM_ClearFaults();
    I2C_Stop();
    uint32_t queued = 0;
    ASSERT_EQ(FT_GetQueueStatus(handle_, &queued), D2XX_OK);
    EXPECT_EQ(queued, 0u) << "the stop went out in synchronous mode";
    EXPECT_EQ(ReadFour(bytes), I2C_OK);
    EXPECT_EQ(bytes, (std::array<unsigned char, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// A write whose timeout passed with the states not taken: the transfer fails,
// and no further write is tried, by this transfer or the next, each of which
// would wait out the timeout again.
TEST_F(AdapterState, AShortWriteFailsTheTransferAndNoWriteFollowsIt) {
    FTSIM_SetFault(FTSIM_FAULT_WRITE_SHORT_FROM, 1);
    std::array<unsigned char, 4> bytes{};
    EXPECT_EQ(ReadFour(bytes), I2C_ERROR);
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_WRITES), 1u);
    std::array<unsigned char, I2C_ADDRESS_COUNT> present{};
    EXPECT_EQ(I2C_Scan(present.data()), I2C_ERROR);
    I2C_Stop();
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_WRITES), 1u);
}

// A second I2C_Open opens the chip afresh (bit-bang mode, request size and
// timeouts back to the driver's): the link sets up its bursts again, and
// writes go through again after a short one.
TEST_F(AdapterState, ASecondOpenStartsAfresh) {
    std::array<unsigned char, 4> bytes{};
    ASSERT_EQ(ReadFour(bytes), I2C_OK);
    FTSIM_SetFault(FTSIM_FAULT_WRITE_SHORT_FROM, 1);
    EXPECT_EQ(ReadFour(bytes), I2C_ERROR);
    FTSIM_ClearFaults();
    ASSERT_EQ(I2C_Open(), I2C_OK);
    FTSIM_ClearCounters();
    bytes.fill(0);
    EXPECT_EQ(ReadFour(bytes), I2C_OK);
    EXPECT_EQ(bytes, (std::array<unsigned char, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_TIMER_WAITS), 0u) << "the read request sized again";
}

}  // namespace
