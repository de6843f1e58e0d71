// The driver's read requests sized to each burst: with FT_SetUSBParameters
// no read of a page write, a sequential read, a clock read or a scan waits for
// the chip's latency timer (the simulator counts the requests only its short
// packet ended). Built twice: the second time against an adapter library
// without FT_SetUSBParameters, where the same work is done right and its
// reads wait for the timer, as with the vendor's older libraries.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "i2c/eeprom.h"
#include "i2c/link.h"
#include "i2c/rtc.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

class RequestSizeTest : public SimBusTest {
protected:
    void SetUpBus() override {
        eeprom_ = FTSIM_AddEeprom();
        FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_POLLS, 3);
        EEP_SetKind(1);
    }
    int eeprom_ = -1;
};

unsigned long TimerWaits() { return FTSIM_GetCounter(FTSIM_COUNT_TIMER_WAITS); }

// None with requests sized to the bursts; without, every read that its
// packets do not fill (at least one). The chip's latency timer keeps its own
// rhythm from its last packet, so a host held between a request's set-up and
// the write that follows (a loaded machine, a sanitizer build) can meet it
// even with the request sized: the sized request shows no wait in one of a
// few tries, where without the sizing every try waits.
template <typename Work>
void ExpectTimerWaits(const char *what, Work work) {
    constexpr int kTries = 3;
    unsigned long waits = 0;
    for (int i = 0; i < kTries; ++i) {
        simbus::ClearObservations();
        work();
        waits = TimerWaits();
#ifdef REQUEST_SIZE_FIXED
        EXPECT_GT(waits, 0u) << what;
#else
        if (waits == 0) {
            return;
        }
#endif
    }
#ifndef REQUEST_SIZE_FIXED
    ADD_FAILURE() << what << ": " << waits << " latency-timer waits in each of " << kTries << " tries";
#endif
}

// Every kind of burst bustool sends, the bytes right, and the latency timer's
// waits.
TEST_F(RequestSizeTest, BurstsEndWithTheirLastPacketNotTheLatencyTimer) {
    std::array<unsigned char, 16> page{};
    for (size_t i = 0; i < page.size(); ++i) {
        page[i] = static_cast<unsigned char>(0x30 + i);
    }
    ExpectTimerWaits("page write",
                     [&] { ASSERT_EQ(EEP_Write(0x120, page.data(), static_cast<int>(page.size())), I2C_OK); });

    std::vector<unsigned char> image(EEP_SIZE);
    ExpectTimerWaits("sequential read", [&] {
        ASSERT_EQ(EEP_Read(0, image.data(), EEP_SIZE), I2C_OK);
        for (size_t i = 0; i < page.size(); ++i) {
            EXPECT_EQ(image[0x120 + i], page[i]);
        }
    });

    ExpectTimerWaits("scan", [] {
        std::array<unsigned char, I2C_ADDRESS_COUNT> present{};
        ASSERT_EQ(I2C_Scan(present.data()), I2C_OK);
        EXPECT_EQ(present[0x50], 1);
    });
}

TEST_F(RequestSizeTest, AClockReadEndsWithItsLastPacket) {
    FTSIM_Reset();
    const int clock = FTSIM_AddClock(0);
    FTSIM_ClockSetDateTime(clock, 2026, 12, 13, 4, 5, 6);
    ExpectTimerWaits("clock read", [] {
        int weekday = 0;
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        ASSERT_EQ(RTC_ReadTime(0, &weekday, &hours, &minutes, &seconds), I2C_OK);
        EXPECT_EQ(hours * 10000 + minutes * 100 + seconds, 40506);
    });
}

}  // namespace
