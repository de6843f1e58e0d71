// What each adapter call costs in USB round trips (FTSIM_COUNT_USB_TRANSFERS),
// as the vendor's driver makes them: a control request per chip setting, one
// per buffer a purge resets, none for what the driver keeps in the host; and
// the chip's latency timer with the timing model off, where no wall-clock
// time passes between calls.
#include <chrono>
#include <thread>
#include <vector>

#include "raw_master.h"

using namespace rawbus;

namespace {

constexpr unsigned char kSyncBitBang = 0x04;

class UsbCostsTest : public RawBusTest {
protected:
    void TearDown() override {
        FT_SetUSBParameters(Adapter(), 4096, 4096);
        FT_SetBitMode(Adapter(), kMask, kAsyncBitBang);
        FTSIM_Reset();
    }

    // Round trips one call costs.
    template <typename Call>
    static unsigned long Cost(Call call) {
        const unsigned long before = FTSIM_GetCounter(FTSIM_COUNT_USB_TRANSFERS);
        EXPECT_EQ(call(), 0u);
        return FTSIM_GetCounter(FTSIM_COUNT_USB_TRANSFERS) - before;
    }
};

TEST_F(UsbCostsTest, EachCallCostsTheRequestsTheDriverSends) {
    FT_HANDLE h = Adapter();
    uint32_t queued = 0;
    unsigned char pins = 0;
    uint8_t state = kSda;
    uint32_t written = 0;
    EXPECT_EQ(Cost([&] { return FT_SetBaudRate(h, 20000); }), 1u);
    EXPECT_EQ(Cost([&] { return FT_SetBitMode(h, kMask, kAsyncBitBang); }), 1u);
    EXPECT_EQ(Cost([&] { return FT_SetLatencyTimer(h, 16); }), 1u);
    EXPECT_EQ(Cost([&] { return FT_Write(h, &state, 1, &written); }), 1u);
    EXPECT_EQ(Cost([&] { return FT_GetBitMode(h, &pins); }), 1u);
    // Reset RX and reset TX are two requests.
    EXPECT_EQ(Cost([&] { return FT_Purge(h, 1); }), 1u);
    EXPECT_EQ(Cost([&] { return FT_Purge(h, 2); }), 1u);
    EXPECT_EQ(Cost([&] { return FT_Purge(h, 3); }), 2u);
    // Kept or counted by the driver in the host.
    EXPECT_EQ(Cost([&] { return FT_SetTimeouts(h, 500, 500); }), 0u);
    EXPECT_EQ(Cost([&] { return FT_GetQueueStatus(h, &queued); }), 0u);
    EXPECT_EQ(Cost([&] { return FT_SetUSBParameters(h, 320, 320); }), 0u);
}

// With the timing model off (no FTSIM_LATENCY_US) time stands still between
// calls: however long the host takes between two writes, the latency timer
// does not run out in between. Only the read that waits for it ends the one
// part-filled request, and it hands over every sample at once.
TEST_F(UsbCostsTest, UntimedLatencyTimerDoesNotRunOnTheWallClock) {
    FT_HANDLE h = Adapter();
    ASSERT_EQ(FT_SetBitMode(h, kMask, kSyncBitBang), 0u);
    ASSERT_EQ(FT_SetLatencyTimer(h, 2), 0u);
    ASSERT_EQ(FT_SetTimeouts(h, 500, 500), 0u);
    FTSIM_ClearCounters();
    std::vector<uint8_t> states(10, kSda);
    uint32_t written = 0;
    ASSERT_EQ(FT_Write(h, states.data(), 10, &written), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // five times the timer
    ASSERT_EQ(FT_Write(h, states.data(), 10, &written), 0u);
    std::vector<uint8_t> samples(20);
    uint32_t got = 0;
    ASSERT_EQ(FT_Read(h, samples.data(), 20, &got), 0u);
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_TIMER_WAITS), 1u);
}

}  // namespace
