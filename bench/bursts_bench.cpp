// Whole transactions on the simulated adapter at its default timing (1 ms per
// adapter call, pin states at 16 x the baud setting, a driver read request
// that its packets do not fill held for the latency timer): the bus time of
// what bustool's commands do,
// without the process start and I2C_Open that bench/bustool_times.sh also
// counts.
//
//   bus/...           one command's library calls, timed end to end
//   samples_back/...  one burst of states and its samples straight through
//                     the adapter's entry points, with the burst padded to
//                     whole 62-sample packets or not, the driver's read
//                     request at its default 4096 bytes or sized to the
//                     burst's packets, and the chip's latency timer at its
//                     default 16 ms or the 2 ms minimum
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "adapters/d2xx_api.h"
#include "i2c/eeprom.h"
#include "i2c/link.h"
#include "i2c/rtc.h"
#include "sim/ftsim.h"

namespace {

constexpr long kUsbLatencyMicros = 1000;  // the simulated adapter's default
constexpr int kEepromSize = EEP_SIZE;

// The link opened once, on the bus the commands find: a thermometer, an
// EEPROM or a clock, at the default timing.
bool OpenOn(bool clock) {
    static const bool open = [] {
        FTSIM_Reset();
        return I2C_Open() == I2C_OK;
    }();
    FTSIM_Reset();
    FTSIM_AddThermometer(0);
    if (clock) {
        FTSIM_AddClock(0);
    } else {
        FTSIM_AddEeprom();  // the chip's own 5 ms write cycle
    }
    FTSIM_SetLatencyMicros(kUsbLatencyMicros);
    EEP_SetKind(1);
    return open;
}

void Check(benchmark::State &state, int status) {
    if (status != I2C_OK) {
        state.SkipWithError("the operation failed");
    }
}

// The USB round trips the adapter calls were charged, per iteration.
void CountRoundTrips(benchmark::State &state) {
    state.counters["usb_round_trips"] = benchmark::Counter(
        static_cast<double>(FTSIM_GetCounter(FTSIM_COUNT_USB_TRANSFERS)), benchmark::Counter::kAvgIterations);
}

// bustool scan.
void Scan(benchmark::State &state) {
    if (!OpenOn(false)) {
        return state.SkipWithError("I2C_Open failed");
    }
    std::array<unsigned char, I2C_ADDRESS_COUNT> present{};
    for (auto _ : state) {
        Check(state, I2C_Scan(present.data()));
    }
    CountRoundTrips(state);
}

// bustool rtc get.
void RtcGet(benchmark::State &state) {
    if (!OpenOn(true)) {
        return state.SkipWithError("I2C_Open failed");
    }
    int w = 0, h = 0, m = 0, s = 0;
    for (auto _ : state) {
        Check(state, RTC_ReadTime(0, &w, &h, &m, &s));
    }
    CountRoundTrips(state);
}

// bustool eeprom save: the whole chip in one sequential read.
void EepromSave(benchmark::State &state) {
    if (!OpenOn(false)) {
        return state.SkipWithError("I2C_Open failed");
    }
    std::vector<unsigned char> image(kEepromSize);
    for (auto _ : state) {
        Check(state, EEP_Read(0, image.data(), kEepromSize));
    }
    CountRoundTrips(state);
}

// bustool eeprom load: page writes, a block at a time, then the whole chip
// read back.
void EepromLoad(benchmark::State &state) {
    if (!OpenOn(false)) {
        return state.SkipWithError("I2C_Open failed");
    }
    constexpr int kBlock = 256;
    std::vector<unsigned char> image(kEepromSize);
    std::vector<unsigned char> back(kEepromSize);
    for (int a = 0; a < kEepromSize; ++a) {
        image[static_cast<size_t>(a)] = static_cast<unsigned char>(a * 7);
    }
    for (auto _ : state) {
        for (int a = 0; a < kEepromSize; a += kBlock) {
            Check(state, EEP_Write(a, image.data() + a, kBlock));
        }
        Check(state, EEP_Read(0, back.data(), kEepromSize));
        if (back != image) {
            state.SkipWithError("read back differs");
        }
    }
    CountRoundTrips(state);
}

// One burst of `states` states (bus at rest) and its samples, through the
// adapter's entry points: FT_Write, then FT_Read of as many samples.
void SamplesBack(benchmark::State &state) {
    const auto states = static_cast<uint32_t>(state.range(0));
    const auto timer = static_cast<unsigned char>(state.range(1));
    const auto request = static_cast<uint32_t>(state.range(2));
    FTSIM_Reset();
    FT_HANDLE handle = nullptr;
    if (FT_Open(0, &handle) != D2XX_OK || FT_SetBaudRate(handle, 25000) != D2XX_OK ||
        FT_SetBitMode(handle, 0x03, D2XX_MODE_SYNC_BITBANG) != D2XX_OK || FT_SetTimeouts(handle, 500, 500) != D2XX_OK ||
        FT_SetLatencyTimer(handle, timer) != D2XX_OK || FT_SetUSBParameters(handle, request, request) != D2XX_OK) {
        return state.SkipWithError("the simulated adapter refused the set-up");
    }
    FTSIM_SetLatencyMicros(kUsbLatencyMicros);
    std::vector<unsigned char> out(states, 0x06);
    std::vector<unsigned char> in(states);
    for (auto _ : state) {
        uint32_t done = 0;
        if (FT_Write(handle, out.data(), states, &done) != D2XX_OK || done != states ||
            FT_Read(handle, in.data(), states, &done) != D2XX_OK || done != states) {
            state.SkipWithError("the burst failed");
        }
    }
}

}  // namespace

BENCHMARK(Scan)->Name("bus/scan")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(RtcGet)->Name("bus/rtc get")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(EepromSave)->Name("bus/eeprom save")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(EepromLoad)->Name("bus/eeprom load")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// rtc get's burst is 307 states: padded to 310 (5 packets) or not; the
// driver's request at 4096 bytes or sized to 5 packets (320 bytes); the
// latency timer at the chip's default 16 ms, and at the 2 ms the link sets.
BENCHMARK(SamplesBack)
    ->Name("samples_back")
    ->ArgNames({"states", "timer_ms", "request"})
    ->Args({307, 16, 4096})
    ->Args({310, 16, 4096})
    ->Args({310, 16, 320})
    ->Args({307, 2, 4096})
    ->Args({310, 2, 4096})
    ->Args({307, 2, 320})
    ->Args({310, 2, 320})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);

BENCHMARK_MAIN();
