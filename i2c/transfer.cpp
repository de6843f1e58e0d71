// Whole transactions: the bus check before them, then either a synchronous
// burst (burst.cpp) or, for an adapter library without FT_Read, the transfer
// run one condition at a time through the adapter calls of the conditions.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "i2c/adapter.h"
#include "i2c/burst.h"
#include "i2c/bus_timing.h"
#include "i2c/link.h"
#include "i2c/open_at_speed.h"
#include "i2c/transfer_plan.h"
#include "i2c/waveforms.h"

namespace {

using plan::Outcome;

// ---- Bus speed -----------------------------------------------------------

long g_speed = I2C_SPEED_STANDARD;
bool g_speed_chosen = false;  // I2C_SetSpeed called

// The conditions' waveforms (waveforms.h) hold SCL high for one state and
// low for two within a byte; the start's set-up and hold and the stop's
// set-up are one state each; a stop's SDA rise to the next start's SDA fall
// four (H1 L1, then L1 H1 of the start); SDA is set one state before SCL
// rises and one after it fell. Between adapter calls the lines hold longer.
constexpr timing::Shape kConditionShape = {
    .period = 3, .low = 2, .high = 1, .su_sta = 1, .hd_sta = 1, .su_sto = 1, .buf = 4, .su_dat = 1, .hd_dat = 1};
// Standard mode: baud 10000 (divisor 300: 160 000 states/s, 6.25 us each),
// a 53 kHz clock; the start's set-up (4.7 us) is what sets it. Fast mode: the
// conditions' own 57600 (the chip's divisor 52.125 gives 57554 baud, 1.086 us
// a state), a 307 kHz clock.
constexpr std::uint32_t kConditionBaudStandard = 10000;
constexpr std::uint32_t kConditionBaudFast = 57600;
static_assert(timing::ExactOnChip(kConditionBaudStandard));
static_assert(timing::Paces(kConditionShape, kConditionBaudStandard, timing::kStandardMode));
static_assert(timing::Paces(kConditionShape, kConditionBaudFast, timing::kFastMode));

std::uint32_t ConditionBaud() { return g_speed == I2C_SPEED_FAST ? kConditionBaudFast : kConditionBaudStandard; }

// ---- One condition at a time ------------------------------------------------

template <std::size_t N>
[[nodiscard]] bool Drive(const std::array<pins::State, N> &states) {
    return adapter::Write(states.data(), N);
}

// The level of SDA on the bus now. False if the pins could not be read.
[[nodiscard]] bool SdaHigh(bool &high) {
    pins::State levels = 0;
    if (!adapter::Sample(levels)) {
        return false;
    }
    high = (levels & pins::kSdaIn) != 0;
    return true;
}

// One bit clocked in with SDA released, sampled while SCL is high. SCL goes
// low again even when the sample failed, so that a stop can follow.
[[nodiscard]] bool ClockIn(int &bit) {
    if (!Drive(pins::kSampleRise)) {
        return false;
    }
    bool high = false;
    const bool sampled = SdaHigh(high);
    if (!Drive(pins::kSampleFall) || !sampled) {
        return false;
    }
    bit = high ? 1 : 0;
    return true;
}

// A byte out and the acknowledge clock.
[[nodiscard]] Outcome ByteOut(int value, bool &acknowledged) {
    int bit = 1;
    if (!Drive(pins::kByteWaveforms[static_cast<std::size_t>(value & 0xFF)]) || !ClockIn(bit)) {
        return Outcome::kLinkFailed;
    }
    acknowledged = bit == 0;
    return Outcome::kDone;
}

[[nodiscard]] Outcome ByteIn(unsigned char &value, bool last) {
    int byte = 0;
    for (int i = 0; i < pins::kBitsPerByte; ++i) {
        int bit = 0;
        if (!ClockIn(bit)) {
            return Outcome::kLinkFailed;
        }
        byte = byte * 2 + bit;
    }
    if (!(last ? Drive(pins::kBitOne) : Drive(pins::kBitZero))) {
        return Outcome::kLinkFailed;
    }
    value = static_cast<unsigned char>(byte);
    return Outcome::kDone;
}

// SDA must be high with the bus idle. A device cut off in the middle of a
// byte it sends holds SDA low until it has clocked the byte out: clocks, up
// to nine, each sampled while SCL is high, until SDA reads high (on the
// acknowledge clock that is a not-acknowledge, and the device lets go), then
// a stop puts every device back to waiting for a start.
[[nodiscard]] int BusFree() {
    bool high = false;
    if (!SdaHigh(high)) {
        return I2C_ERROR;
    }
    if (high) {
        return I2C_OK;
    }
    // The clocks and the stop are the conditions' waveforms: at their pace.
    if (!adapter::Pace(ConditionBaud())) {
        return I2C_ERROR;
    }
    for (int clock = 0; !high && clock < plan::kRecoveryClocks; ++clock) {
        int bit = 0;
        if (!ClockIn(bit)) {
            static_cast<void>(Drive(pins::kStop));  // where the link still writes
            return I2C_ERROR;
        }
        high = bit != 0;
    }
    if (!Drive(pins::kStop) || !SdaHigh(high)) {
        return I2C_ERROR;
    }
    return high ? I2C_OK : I2C_BUSSTUCK;
}

// The messages of one transaction, condition by condition. One exit: the
// stop goes out after a refusal or a failed call too.
int TransferByConditions(const I2C_Message *messages, int count, I2C_TransferResult &result) {
    Outcome outcome = Outcome::kDone;
    for (int m = 0; m < count && outcome == Outcome::kDone; ++m) {
        const I2C_Message &message = messages[m];
        const bool reading = (message.flags & I2C_MSG_READ) != 0;
        bool acknowledged = false;
        if (!Drive(pins::kStart)) {  // a repeated start after the first message
            outcome = Outcome::kLinkFailed;
            break;
        }
        outcome = ByteOut(plan::AddressByte(message), acknowledged);
        if (outcome == Outcome::kDone && !acknowledged) {
            result = {m, I2C_ADDRESS_BYTE};
            outcome = Outcome::kRefused;
        }
        for (int i = 0; i < message.length && outcome == Outcome::kDone; ++i) {
            if (reading) {
                outcome = ByteIn(message.buffer[i], i + 1 == message.length);
            } else {
                outcome = ByteOut(message.buffer[i], acknowledged);
                if (outcome == Outcome::kDone && !acknowledged) {
                    result = {m, i};
                    outcome = Outcome::kRefused;
                }
            }
        }
    }
    const bool stopped = Drive(pins::kStop);
    if (outcome == Outcome::kLinkFailed || !stopped) {
        return I2C_ERROR;
    }
    return outcome == Outcome::kRefused ? I2C_NOACK : I2C_OK;
}

// One probe: S aw, its acknowledge clock, P.
[[nodiscard]] Outcome Probe(int address_byte, bool &acknowledged) {
    if (!Drive(pins::kStart)) {
        return Outcome::kLinkFailed;
    }
    const Outcome outcome = ByteOut(address_byte, acknowledged);
    if (!Drive(pins::kStop)) {
        return Outcome::kLinkFailed;
    }
    return outcome;
}

// Probes one by one, each a few adapter calls long, until one is
// acknowledged or `poll_us` have passed since the first.
[[nodiscard]] int PollByConditions(int address_byte, long poll_us, bool &ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(poll_us);
    do {
        if (Probe(address_byte, ready) != Outcome::kDone) {
            return I2C_ERROR;
        }
    } while (!ready && std::chrono::steady_clock::now() < end);
    return I2C_OK;
}

int ScanByConditions(unsigned char present[I2C_ADDRESS_COUNT]) {
    for (int address7 = 0; address7 < I2C_ADDRESS_COUNT; ++address7) {
        bool acknowledged = false;
        if (Probe(address7 << 1, acknowledged) != Outcome::kDone) {
            return I2C_ERROR;
        }
        present[address7] = acknowledged ? 1 : 0;
    }
    return I2C_OK;
}

// The bus free, and paced for the path the transfer takes.
[[nodiscard]] int Prepare() {
    const bool bursts = adapter::HasBursts();
    if (!(bursts && adapter::BusKnownFree())) {
        const int free = BusFree();
        if (free != I2C_OK) {
            return free;
        }
    }
    return adapter::Pace(bursts ? burst::Baud(g_speed) : ConditionBaud()) ? I2C_OK : I2C_ERROR;
}

int Status(Outcome outcome) {
    switch (outcome) {
    case Outcome::kDone: return I2C_OK;
    case Outcome::kRefused: return I2C_NOACK;
    case Outcome::kLinkFailed: break;
    }
    return I2C_ERROR;
}

}  // namespace

extern "C" int I2C_SetSpeed(long hz) {
    if (hz != I2C_SPEED_STANDARD && hz != I2C_SPEED_FAST) {
        return I2C_BADARGUMENT;
    }
    g_speed = hz;
    g_speed_chosen = true;
    return I2C_OK;
}

namespace at_speed {

bool Chosen() { return g_speed_chosen; }

std::uint32_t BurstBaud() { return burst::Baud(g_speed); }

bool LineTestAndStop() {
    bool d1_follows = false;
    bool at_rest = false;
    const Outcome outcome = burst::LineTest(d1_follows, at_rest);
    adapter::SetBusKnownFree(outcome == Outcome::kDone && at_rest);
    return d1_follows;
}

void Stop() {
    if (adapter::Pace(ConditionBaud())) {
        static_cast<void>(Drive(pins::kStop));
    }
}

}  // namespace at_speed

extern "C" int I2C_Transfer(const I2C_Message *messages, int count, I2C_TransferResult *result) {
    I2C_TransferResult refused = {-1, 0};
    if (result != nullptr) {
        *result = refused;
    }
    if (!plan::Valid(messages, count)) {
        return I2C_BADARGUMENT;
    }
    const int ready = Prepare();
    if (ready != I2C_OK) {
        return ready;
    }
    int status = I2C_OK;
    if (adapter::HasBursts()) {
        bool at_rest = false;
        status = Status(burst::Transfer(messages, count, refused, at_rest));
        adapter::SetBusKnownFree(status != I2C_ERROR && at_rest);
    } else {
        status = TransferByConditions(messages, count, refused);
    }
    if (status == I2C_NOACK && result != nullptr) {
        *result = refused;
    }
    return status;
}

extern "C" int I2C_WritesThenPoll(const I2C_Message *writes, int count, long poll_us, int *done,
                                  I2C_TransferResult *result) {
    I2C_TransferResult refused = {-1, 0};
    if (result != nullptr) {
        *result = refused;
    }
    if (done != nullptr) {
        *done = 0;
    }
    if (count < 1 || count > I2C_WRITES_MAX || poll_us < 0 || poll_us > I2C_POLL_MAX_US || done == nullptr) {
        return I2C_BADARGUMENT;
    }
    for (int w = 0; w < count; ++w) {
        if (!plan::Valid(&writes[w], 1) || (writes[w].flags & I2C_MSG_READ) != 0) {
            return I2C_BADARGUMENT;
        }
    }
    const int prepared = Prepare();
    if (prepared != I2C_OK) {
        return prepared;
    }
    int status = I2C_OK;
    int found_ready = 0;
    if (adapter::HasBursts()) {
        const int attempts = burst::ProbesFor(poll_us, g_speed);
        bool at_rest = false;
        status = Status(burst::TransferThenPoll(writes, count, attempts, refused, at_rest, found_ready));
        adapter::SetBusKnownFree(status != I2C_ERROR && at_rest);
    } else {
        // One at a time: none goes out after one that failed or was not found ready.
        for (bool ready = true; status == I2C_OK && ready && found_ready < count;) {
            status = TransferByConditions(&writes[found_ready], 1, refused);
            if (status == I2C_OK) {
                status = PollByConditions(plan::AddressByte(writes[found_ready]), poll_us, ready);
            }
            if (status == I2C_NOACK) {
                refused.message = found_ready;
            } else if (status == I2C_OK && ready) {
                ++found_ready;
            }
        }
    }
    if (status == I2C_NOACK && result != nullptr) {
        *result = refused;
    }
    if (status == I2C_OK || status == I2C_NOACK) {
        *done = found_ready;
    }
    return status;
}

extern "C" int I2C_WriteThenPoll(const I2C_Message *write, long poll_us, int *ready, I2C_TransferResult *result) {
    if (ready != nullptr) {
        *ready = 0;
    }
    if (write == nullptr || ready == nullptr) {
        if (result != nullptr) {
            *result = {-1, 0};
        }
        return I2C_BADARGUMENT;
    }
    int done = 0;
    const int status = I2C_WritesThenPoll(write, 1, poll_us, &done, result);
    if (status == I2C_OK) {
        *ready = done;
    }
    return status;
}

extern "C" int I2C_Scan(unsigned char present[I2C_ADDRESS_COUNT]) {
    for (int address7 = 0; address7 < I2C_ADDRESS_COUNT; ++address7) {
        present[address7] = 0;
    }
    const int ready = Prepare();
    if (ready != I2C_OK) {
        return ready;
    }
    int status = I2C_OK;
    if (adapter::HasBursts()) {
        bool at_rest = false;
        status = Status(burst::Scan(present, at_rest));
        adapter::SetBusKnownFree(status == I2C_OK && at_rest);
    } else {
        status = ScanByConditions(present);
    }
    if (status != I2C_OK) {
        for (int address7 = 0; address7 < I2C_ADDRESS_COUNT; ++address7) {
            present[address7] = 0;
        }
    }
    return status;
}
