// The engine that runs a transaction one condition at a time: each start,
// stop, byte out and bit out one adapter write of its fixed waveform
// (waveforms.h), each bit in a write, a pin read while SCL is high, and a
// write. It needs no more of the adapter library than the console's
// primitives do, and the bus check before every transaction runs on it.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "i2c/adapter.h"
#include "i2c/bus_timing.h"
#include "i2c/engine.h"
#include "i2c/link.h"
#include "i2c/transfer_plan.h"
#include "i2c/waveform_shape.h"
#include "i2c/waveforms.h"

namespace engine {

namespace {

using plan::Outcome;

// ---- Pacing ------------------------------------------------------------------
// The conditions' waveforms (waveforms.h) as the console's primitives and
// this engine send them, one after another, with every join between them:
// a stop and a start, bits 1 and 0 both ways, an acknowledge clocked in and
// one sent, a repeated start after a byte. Counted from these states, they
// hold SCL high for one state and low for two within a byte; the start's
// set-up and hold and the stop's set-up are one state each; a stop's SDA rise
// to the next start's SDA fall four (H1 L1, then L1 H1 of the start); SDA is
// set one state before SCL rises and one after it fell. Between adapter
// calls the lines hold longer.
constexpr auto kEveryJoin =
    pins::Join(pins::kStop, pins::kStart, pins::kByteWaveforms[0xA5], pins::kSampleRise, pins::kSampleFall,
               pins::kBitZero, pins::kBitOne, pins::kStart, pins::kByteWaveforms[0x5A], pins::kSampleRise,
               pins::kSampleFall, pins::kStop, pins::kStart);
// Standard mode: baud 10000 (divisor 300: 160 000 states/s, 6.25 us each),
// a 53 kHz clock; the start's set-up (4.7 us) is what sets it. Fast mode: the
// conditions' own 57600 (the chip's divisor 52.125 gives 57554 baud, 1.086 us
// a state), a 307 kHz clock.
constexpr timing::Pacing kPacing = {.shape = pins::ShapeOf(kEveryJoin), .standard_baud = 10000, .fast_baud = 57600};
static_assert(timing::ExactOnChip(kPacing.standard_baud));
static_assert(timing::Paces(kPacing));

std::uint32_t ConditionBaud(long speed) { return speed == I2C_SPEED_FAST ? kPacing.fast_baud : kPacing.standard_baud; }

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
[[nodiscard]] Outcome WriteByte(int value, bool &acknowledged) {
    int bit = 1;
    if (!Drive(pins::kByteWaveforms[static_cast<std::size_t>(value & 0xFF)]) || !ClockIn(bit)) {
        return Outcome::kLinkFailed;
    }
    acknowledged = bit == 0;
    return Outcome::kDone;
}

[[nodiscard]] Outcome ReadByte(unsigned char &value, bool last) {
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

// One probe: S aw, its acknowledge clock, P.
[[nodiscard]] Outcome Probe(int address_byte, bool &acknowledged) {
    if (!Drive(pins::kStart)) {
        return Outcome::kLinkFailed;
    }
    const Outcome outcome = WriteByte(address_byte, acknowledged);
    if (!Drive(pins::kStop)) {
        return Outcome::kLinkFailed;
    }
    return outcome;
}

// Every step goes out as it comes, until a byte is refused or an adapter
// call fails: then the steps up to the transaction's stop are dropped, and
// the stop goes out (the one exit of a transaction, after a failed call
// too); nothing after it. A write not found ready by its polls ends the
// sequence too: no later write goes out while the device is busy.
class ByConditionsEngine final : public Engine {
public:
    int Begin(long speed) override {
        result_ = Result{};
        skipping_ = over_ = false;
        const int free = BusFree(speed);
        if (free != I2C_OK) {
            return free;
        }
        return adapter::Pace(ConditionBaud(speed)) ? I2C_OK : I2C_ERROR;
    }

    void Start() override {
        if (Going() && !Drive(pins::kStart)) {
            Fail();
        }
    }

    void Out(const ByteOut &byte) override {
        if (!Going()) {
            return;
        }
        bool acknowledged = false;
        if (WriteByte(byte.value, acknowledged) != Outcome::kDone) {
            Fail();
        } else if (byte.meaning == Meaning::kPresence) {
            *byte.present = acknowledged ? 1 : 0;
        } else if (!acknowledged) {
            // kNextWrite is a plain acknowledge here: its write went out
            // only after the polls found the one before it ready.
            result_.refused = {byte.message, byte.byte};
            result_.outcome = Outcome::kRefused;
            skipping_ = true;
        }
    }

    void In(const ByteIn &byte) override {
        if (Going() && ReadByte(*byte.into, byte.last) != Outcome::kDone) {
            Fail();
        }
    }

    void Stop() override {
        if (over_) {
            return;
        }
        if (!Drive(pins::kStop)) {
            result_.outcome = Outcome::kLinkFailed;
        }
        skipping_ = false;
        over_ = result_.outcome != Outcome::kDone;
    }

    // Probes one by one, each a few adapter calls long, until one is
    // acknowledged or `window_us` have passed since the first.
    void Poll(const engine::Poll &poll) override {
        if (!Going()) {
            return;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(poll.window_us);
        bool ready = false;
        do {
            if (Probe(poll.address_byte, ready) != Outcome::kDone) {
                result_.outcome = Outcome::kLinkFailed;
                over_ = true;
                return;
            }
        } while (!ready && std::chrono::steady_clock::now() < end);
        result_.ready[static_cast<std::size_t>(poll.write)] = ready;
        over_ = !ready;
    }

    void Together(const WriteAndPolls & /*piece*/) override {}  // every step is its own write

    Result End() override { return result_; }

private:
    [[nodiscard]] bool Going() const { return !skipping_ && !over_; }
    void Fail() {
        result_.outcome = Outcome::kLinkFailed;
        skipping_ = true;
    }

    Result result_;
    bool skipping_ = false;  // up to the transaction's stop
    bool over_ = false;      // everything after it
};

ByConditionsEngine g_engine;

}  // namespace

Engine &ByConditions() { return g_engine; }

// A device cut off in the middle of a byte it sends holds SDA low until it
// has clocked the byte out: clocks, up to nine, each sampled while SCL is
// high, until SDA reads high (on the acknowledge clock that is a
// not-acknowledge, and the device lets go), then a stop puts every device
// back to waiting for a start.
int BusFree(long speed) {
    bool high = false;
    if (!SdaHigh(high)) {
        return I2C_ERROR;
    }
    if (high) {
        return I2C_OK;
    }
    // The clocks and the stop are the conditions' waveforms: at their pace.
    if (!adapter::Pace(ConditionBaud(speed))) {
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

void StopAtPace(long speed) {
    if (adapter::Pace(ConditionBaud(speed))) {
        static_cast<void>(Drive(pins::kStop));
    }
}

}  // namespace engine
