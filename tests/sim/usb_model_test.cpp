// The chip as the driver reaches it: read requests of the driver's transfer
// size completed when full or by the latency timer's short packet, the
// request size FT_SetUSBParameters sets, the engine that stalls when nothing
// takes its samples, and the pacing option.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raw_master.h"

using namespace rawbus;

namespace {

constexpr unsigned char kSyncBitBang = 0x04;
constexpr size_t kPacketData = 62;  // a 64-byte USB packet less its 2 status bytes

class UsbModelTest : public RawBusTest {
protected:
    void SetUp() override {
        RawBusTest::SetUp();
        ASSERT_EQ(FT_SetBitMode(Adapter(), kMask, kSyncBitBang), 0u);
        ASSERT_EQ(FT_SetTimeouts(Adapter(), 500, 500), 0u);
    }
    void TearDown() override {
        FT_SetUSBParameters(Adapter(), 4096, 4096);
        FT_SetBitMode(Adapter(), kMask, kAsyncBitBang);
        FTSIM_Reset();
    }

    // `states` bus-at-rest states out and their samples back; the latency
    // timer's waits this took.
    static unsigned long Burst(size_t states) {
        const std::vector<uint8_t> rest(states, kSda);
        std::vector<uint8_t> samples(states);
        uint32_t written = 0;
        uint32_t got = 0;
        const unsigned long before = FTSIM_GetCounter(FTSIM_COUNT_TIMER_WAITS);
        EXPECT_EQ(FT_Write(Adapter(), const_cast<uint8_t *>(rest.data()), static_cast<uint32_t>(states), &written), 0u);
        EXPECT_EQ(FT_Read(Adapter(), samples.data(), static_cast<uint32_t>(states), &got), 0u);
        EXPECT_EQ(got, states);
        return FTSIM_GetCounter(FTSIM_COUNT_TIMER_WAITS) - before;
    }
};

// A request completes when its packets fill it; otherwise only the latency
// timer's short packet ends it, padded or not.
TEST_F(UsbModelTest, ARequestTheSamplesDoNotFillWaitsForTheLatencyTimer) {
    const struct {
        uint32_t request;  // bytes, 2 status bytes in every 64
        size_t states;
        unsigned long timer_waits;
    } cases[] = {
        {4096, 5 * kPacketData, 1},   // whole packets, request part-filled
        {4096, 64 * kPacketData, 0},  // 64 packets fill 4096 bytes
        {4096, 65 * kPacketData, 1},  // the 65th packet opens a second request
        {320, 5 * kPacketData, 0},    // request sized to the 5 packets
        {320, 307, 1},                // the last packet part-filled
        {64, 10 * kPacketData, 0},    // one request a packet
        {64, 1, 1},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(FT_SetUSBParameters(Adapter(), c.request, c.request), 0u);
        EXPECT_EQ(Burst(c.states), c.timer_waits) << c.states << " states, requests of " << c.request;
    }
}

TEST_F(UsbModelTest, RequestSizesAreWholePacketsUpTo64K) {
    for (const uint32_t bad : {0u, 32u, 100u, 65536u + 64u}) {
        EXPECT_EQ(FT_SetUSBParameters(Adapter(), bad, 4096), 6u) << bad;
    }
    for (const uint32_t good : {64u, 4096u, 65536u}) {
        EXPECT_EQ(FT_SetUSBParameters(Adapter(), good, 4096), 0u) << good;
    }
    int not_a_handle = 0;
    EXPECT_EQ(FT_SetUSBParameters(&not_a_handle, 64, 64), 1u);
}

// Nothing read: the driver's buffer and the chip's FIFO fill, the engine
// stops, and FT_Write takes only what the chip's own FIFO holds. A read makes
// room and the held states go out.
TEST_F(UsbModelTest, TheEngineStallsWhenNoRoomIsLeftForItsSamples) {
    constexpr uint32_t kDriverBuffer = 65536;
    constexpr uint32_t kChipToHost = 256;  // FT232R's FIFO toward the host
    constexpr uint32_t kChipFromHost = 128;
    const std::vector<uint8_t> rest(kDriverBuffer + 1000, kSda);
    uint32_t written = 0;
    ASSERT_EQ(FT_Write(Adapter(), const_cast<uint8_t *>(rest.data()), static_cast<uint32_t>(rest.size()), &written),
              0u);
    EXPECT_EQ(written, kDriverBuffer + kChipToHost + kChipFromHost);
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_PIN_STATES), written);
    std::vector<uint8_t> samples(kDriverBuffer);
    uint32_t got = 0;
    ASSERT_EQ(FT_Read(Adapter(), samples.data(), kDriverBuffer, &got), 0u);
    EXPECT_EQ(got, kDriverBuffer);
    // The 128 held states ran after the read: their samples are queued.
    uint32_t queued = 0;
    ASSERT_EQ(FT_GetQueueStatus(Adapter(), &queued), 0u);
    EXPECT_EQ(queued, kChipToHost + kChipFromHost);
}

std::vector<long long> Gaps(const std::filesystem::path &vcd) {
    std::ifstream in(vcd);
    std::vector<long long> stamps;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '#') {
            stamps.push_back(std::stoll(line.substr(1)));
        }
    }
    std::vector<long long> gaps;
    for (size_t i = 1; i + 1 < stamps.size(); ++i) {  // the opening state and the closing stamp left out
        gaps.push_back(stamps[i + 1] - stamps[i]);
    }
    return gaps;
}

// Irregular pacing: every state at least its nominal length and at most the
// bound, not all alike, and the same lengths again from the same setting.
TEST_F(UsbModelTest, IrregularPacingRunsLongWithinItsBoundsAndRepeats) {
    constexpr double kStateNs = 1e9 / (16.0 * 57600);
    ASSERT_EQ(FT_SetBitMode(Adapter(), kMask, kAsyncBitBang), 0u);
    const auto vcd = std::filesystem::temp_directory_path() / ("ftsim_pacing_" + std::to_string(::getpid()) + ".vcd");
    const auto capture = [&] {
        Write({kSda});  // the lines at rest before the capture starts
        EXPECT_EQ(FTSIM_SetPacing(100, 150), 0);
        EXPECT_EQ(FTSIM_CaptureStart(vcd.string().c_str()), 0);
        std::vector<uint8_t> toggles;
        for (int i = 0; i < 200; ++i) {
            toggles.push_back(static_cast<uint8_t>(kSda | (i & 1)));
        }
        Write(toggles);
        FTSIM_CaptureStop();
        return Gaps(vcd);
    };
    const std::vector<long long> first = capture();
    ASSERT_EQ(first.size(), 199u);  // the first state leaves the lines as they were
    long long shortest = first[0];
    long long longest = first[0];
    for (const long long gap : first) {
        shortest = std::min(shortest, gap);
        longest = std::max(longest, gap);
    }
    EXPECT_GE(shortest, std::llround(kStateNs) - 1);
    EXPECT_LE(longest, std::llround(1.5 * kStateNs) + 1);
    EXPECT_GT(longest - shortest, std::llround(0.3 * kStateNs));
    EXPECT_EQ(capture(), first);
    std::filesystem::remove(vcd);

    EXPECT_EQ(FTSIM_SetPacing(99, 150), -1);   // never short
    EXPECT_EQ(FTSIM_SetPacing(150, 120), -1);  // bounds the wrong way round
}

}  // namespace
