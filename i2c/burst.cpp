// Transfers as synchronous bit-bang bursts: a whole transaction compiled into
// pin states, sent in chunks, each chunk's samples read back before the next
// goes out; acknowledges and read bits are decoded from the samples.
//
// In synchronous mode the adapter samples the pins just before it applies
// each state, so the level of SDA during a clock pulse is in the sample of
// the state that follows the pulse's last high state.
#include "i2c/burst.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "i2c/adapter.h"
#include "i2c/bus_timing.h"
#include "i2c/engine.h"
#include "i2c/transfer_plan.h"
#include "i2c/waveform_shape.h"
#include "i2c/waveforms.h"

namespace burst {

namespace {

using pins::State;
using plan::Outcome;

// ---- Waveforms at the bus speed -----------------------------------------
// Four states per clock: SCL low, high, high, low, with SDA set in the first
// and held to the last, so SDA only moves while SCL is low. Two states make
// each half period, and each of the start's and stop's times (bus_timing.h).
// Standard mode, baud 20000 (divisor 150: 320 000 states/s, 3.125 us each):
// 6.25 us high and low, an 80 kHz clock. Fast mode, baud 75000 (divisor 40:
// 1.2 M states/s, 0.833 us each): 1.67 us high and low, a 300 kHz clock.
constexpr State L0 = pins::kSclLowSdaLow;
constexpr State H0 = pins::kSclHighSdaLow;
constexpr State L1 = pins::kSclLowSdaReleased;
constexpr State H1 = pins::kSclHighSdaReleased;

// A bit: SDA set with SCL low, held through the pulse. The sample of the
// fourth state shows SDA as it was at the end of the high time.
constexpr std::array<State, 4> kBitOne = {L1, H1, H1, L1};
constexpr std::array<State, 4> kBitZero = {L0, H0, H0, L0};
constexpr std::size_t kSampleOffset = 3;

// Start or repeated start, from SCL low: SDA released, SCL up (set-up time),
// SDA falls (hold time), SCL down. Leaves SCL low, SDA low.
constexpr std::array<State, 6> kStart = {L1, H1, H1, H0, H0, L0};
// Stop: SDA low, SCL up (set-up time), SDA rises, SCL back to the rest level.
// Leaves the bus at rest: SCL low, SDA released.
constexpr std::array<State, 6> kStop = {L0, H0, H0, H1, H1, L1};

// The waveforms one after another, with every join between them: a stop and
// a start, bits 1 and 0 both ways, a repeated start and a stop after either bit. Counted from
// these states, they hold SCL high and low two states each; the start's
// set-up and hold and the stop's set-up two; from a stop's SDA rise to the
// next start's SDA fall six (H1 H1 L1, then L1 H1 H1 of the start); SDA set
// one state before SCL rises and one after it fell.
constexpr auto kEveryJoin = pins::Join(kStop, kStart, kBitOne, kBitZero, kBitOne, kBitOne, kBitZero, kBitZero, kStart,
                                       kBitOne, kStart, kBitZero, kBitOne, kStop, kStart);
constexpr timing::Pacing kPacing = {.shape = pins::ShapeOf(kEveryJoin), .standard_baud = 20000, .fast_baud = 75000};
static_assert(timing::ExactOnChip(kPacing.standard_baud) && timing::ExactOnChip(kPacing.fast_baud));
static_assert(timing::Paces(kPacing));

// ---- The burst being built --------------------------------------------------
// States collect in a chunk; the chunk goes out when the next piece does not
// fit, so a bit and its sample are never split between chunks. Chunks are
// whole USB packets of samples (62 bytes each): the last is padded with the
// bus at rest, so that its last packet fills the driver's read request that
// the adapter sizes to the chunk, and the read ends without waiting for the
// latency timer. A full chunk is 256 packets (15872 states, 63 ms at 100
// kHz): four of the driver's default 4096-byte requests, filled without
// sizing, and few round trips for a long read; well inside the driver's
// 64 KB receive buffer.
constexpr std::size_t kPacket = 62;
constexpr std::size_t kChunk = kPacket * 256;
constexpr std::size_t kLargestPiece = kStart.size() + 9 * kBitOne.size() + kStop.size();

// Where the transaction stands after the states put so far: what a link that
// fails there must do to close it.
enum class Left : std::uint8_t {
    kAtRest,     // after the stop: nothing
    kListening,  // after a start or a byte written: a device takes bytes (a page write
                 // in progress: a repeated start abandons it, then a stop)
    kSending,    // after a read address or a byte read and acknowledged: a device is
                 // about to drive its next byte (clock it out, not-acknowledge, stop)
    kDone,       // after the last byte read, not acknowledged: a stop
};

// What a sample means to the transfer.
enum class Meaning : std::uint8_t {
    kAcknowledge,  // the device's acknowledge of a byte written
    kDataBit,      // one bit of a byte read, most significant first
    kAtRest,       // the bus after the final stop: SDA must be high
    kPoll,         // a probe of a busy device's address: acknowledged once it is ready
    kNextWrite,    // the address byte of a write after one that started a write cycle: both
                   // its acknowledge and a probe of the one before
    kPresence,     // a scan's probe of an address
};

struct Probe {
    std::uint16_t at;  // state index in the chunk
    Meaning meaning;
    std::uint8_t bit;       // kDataBit: 7..0
    int message;            // of the transaction, or the write polled
    int byte;               // index in the message, or I2C_ADDRESS_BYTE
    unsigned char *target;  // kDataBit: the byte read; kPresence: the address's flag
};

struct Chunk {
    std::array<State, kChunk> states{};
    std::array<State, kChunk> samples{};
    std::array<Probe, kChunk / kBitOne.size() + 1> probes{};
    std::size_t count = 0;
    std::size_t probe_count = 0;
    Left left = Left::kAtRest;  // after its last state
};
Chunk g_chunk;

// The transfer's state while it is sent.
struct Run {
    engine::Result result;
    bool rest_high = false;
    Left applied = Left::kAtRest;  // after the last chunk that reached the pins
};
Run g_run;

void Decode() {
    engine::Result &result = g_run.result;
    for (std::size_t i = 0; i < g_chunk.probe_count; ++i) {
        const Probe &probe = g_chunk.probes[i];
        const bool high = (g_chunk.samples[probe.at] & pins::kSdaIn) != 0;
        switch (probe.meaning) {
        case Meaning::kNextWrite:
            if (!high) {
                result.ready[static_cast<std::size_t>(probe.message - 1)] = true;
            }
            [[fallthrough]];
        case Meaning::kAcknowledge:
            if (high && result.outcome == Outcome::kDone) {
                result.refused = {probe.message, probe.byte};
                result.outcome = Outcome::kRefused;
            }
            break;
        case Meaning::kPresence: *probe.target = high ? 0 : 1; break;
        case Meaning::kDataBit: {
            unsigned char &byte = *probe.target;
            const auto mask = static_cast<unsigned char>(1u << probe.bit);
            byte = static_cast<unsigned char>(high ? (byte | mask) : (byte & ~mask));
            break;
        }
        case Meaning::kAtRest: g_run.rest_high = high; break;
        case Meaning::kPoll:
            if (!high) {
                result.ready[static_cast<std::size_t>(probe.message)] = true;
            }
            break;
        }
    }
}

// Sends the chunk, padded to whole packets with its last state, and decodes
// its samples. A failed link is final.
void Flush() {
    if (g_chunk.count == 0 || g_run.result.outcome == Outcome::kLinkFailed) {
        g_chunk.count = g_chunk.probe_count = 0;
        return;
    }
    const State last = g_chunk.states[g_chunk.count - 1];
    while (g_chunk.count % kPacket != 0) {
        g_chunk.states[g_chunk.count++] = last;
    }
    switch (adapter::Burst(g_chunk.states.data(), g_chunk.count, g_chunk.samples.data())) {
    case adapter::BurstResult::kDone:
        Decode();
        g_run.applied = g_chunk.left;
        break;
    case adapter::BurstResult::kSamplesLost:
        g_run.applied = g_chunk.left;
        g_run.result.outcome = Outcome::kLinkFailed;
        break;
    case adapter::BurstResult::kNotSent: g_run.result.outcome = Outcome::kLinkFailed; break;
    }
    g_chunk.count = g_chunk.probe_count = 0;
}

void Room(std::size_t states) {
    if (g_chunk.count + states > kChunk) {
        Flush();
    }
}

template <std::size_t N>
void Put(const std::array<State, N> &states) {
    for (const State state : states) {
        g_chunk.states[g_chunk.count++] = state;
    }
}

void Mark(Meaning meaning, int message, int byte, int bit, unsigned char *target = nullptr) {
    const auto at = static_cast<std::uint16_t>(g_chunk.count - kBitOne.size() + kSampleOffset);
    g_chunk.probes[g_chunk.probe_count++] = {at, meaning, static_cast<std::uint8_t>(bit), message, byte, target};
}

void Condition(const std::array<State, 6> &states) {
    Room(states.size());
    Put(states);
    g_chunk.left = &states == &kStop ? Left::kAtRest : Left::kListening;
}

// A byte out and the acknowledge clock, whose sample is marked.
void ByteOut(int value, int message, int byte, Meaning acknowledge, unsigned char *target = nullptr) {
    Room(9 * kBitOne.size());
    for (int bit = pins::kBitsPerByte - 1; bit >= 0; --bit) {
        Put(((value >> bit) & 1) != 0 ? kBitOne : kBitZero);
    }
    Put(kBitOne);
    Mark(acknowledge, message, byte, 0, target);
    g_chunk.left = Left::kListening;
}

// A byte in, each bit's sample marked, then A, or N for the last byte.
void ByteIn(unsigned char *into, bool last) {
    Room(9 * kBitOne.size());
    for (int bit = pins::kBitsPerByte - 1; bit >= 0; --bit) {
        Put(kBitOne);
        Mark(Meaning::kDataBit, 0, 0, bit, into);
    }
    Put(last ? kBitOne : kBitZero);
    g_chunk.left = last ? Left::kDone : Left::kSending;
}

// One state more after the final stop: its sample shows SDA with the bus at rest.
void LookAtRest() {
    Room(1);
    g_chunk.states[g_chunk.count++] = L1;
    g_chunk.probes[g_chunk.probe_count++] = {
        static_cast<std::uint16_t>(g_chunk.count - 1), Meaning::kAtRest, 0, 0, 0, nullptr};
}

// After a link failure part-way through, the chunks after it never went out
// and the bus is left where the last chunk that reached the pins left it
// (chunks end between conditions and bytes). Closed with the burst's own
// waveforms at its pace, where the adapter still writes:
//   a device taking bytes        Sr P: a page write is abandoned, not programmed
//   a device about to send       eight clocks and a not-acknowledge, then P
//   the last byte read           P
// If that fails too, the bus check before the next transfer clocks it free.
void Close(Left left) {
    constexpr std::size_t kLongest = (pins::kBitsPerByte + 1) * kBitOne.size() + kStop.size();
    std::array<State, kLongest> states{};
    std::size_t count = 0;
    const auto put = [&](const auto &waveform) {
        for (const State state : waveform) {
            states[count++] = state;
        }
    };
    switch (left) {
    case Left::kAtRest: return;
    case Left::kListening: put(kStart); break;
    case Left::kSending:
        for (int bit = 0; bit <= pins::kBitsPerByte; ++bit) {
            put(kBitOne);
        }
        break;
    case Left::kDone: break;
    }
    put(kStop);
    static_cast<void>(adapter::Write(states.data(), count));
}

// The end of every burst: the last chunk out, and the bus closed if the link
// failed before the final stop reached it.
void Finish() {
    Flush();
    if (g_run.result.outcome == Outcome::kLinkFailed) {
        Close(g_run.applied);
    }
}

void Begin() {
    static_assert(kLargestPiece < kChunk);
    g_chunk.count = g_chunk.probe_count = 0;
    g_chunk.left = Left::kAtRest;
    g_run = Run{};
}

}  // namespace

std::uint32_t Baud(long speed) { return speed == I2C_SPEED_FAST ? kPacing.fast_baud : kPacing.standard_baud; }

namespace {

// Probes of one address (S aw P) that fill `microseconds` of bus time at
// this speed, and one more.
int ProbesFor(long microseconds, long speed) {
    constexpr long long kMicrosPerSecond = 1000000;
    constexpr long long kProbeStates = std::ssize(kStart) + 9 * std::ssize(kBitOne) + std::ssize(kStop);
    const long long states = microseconds * timing::kStatesPerBaud * Baud(speed) / kMicrosPerSecond;
    return static_cast<int>(states / kProbeStates) + 1;
}

// Every step is compiled into the chunk as it comes, and chunks go out as
// they fill. After a refusal the rest of the transaction is clocked out all
// the same (it was on its way), and its stop ends it; the refusal found
// first is the one reported.
class BurstEngine final : public engine::Engine {
public:
    int Begin(long speed) override {
        if (!adapter::BusKnownFree()) {
            const int free = engine::BusFree(speed);
            if (free != I2C_OK) {
                return free;
            }
        }
        speed_ = speed;
        burst::Begin();
        return adapter::Pace(Baud(speed)) ? I2C_OK : I2C_ERROR;
    }

    void Start() override { Condition(kStart); }

    void Out(const engine::ByteOut &byte) override {
        ByteOut(byte.value, byte.message, byte.byte, Mean(byte.meaning), byte.present);
        if (byte.byte == I2C_ADDRESS_BYTE && (byte.value & plan::kReadBit) != 0) {
            g_chunk.left = Left::kSending;  // the device acknowledged its read address
        }
    }

    void In(const engine::ByteIn &byte) override { ByteIn(byte.into, byte.last); }

    void Stop() override { Condition(kStop); }

    void Poll(const engine::Poll &poll) override {
        for (int attempt = ProbesFor(poll.window_us, speed_); attempt > 0; --attempt) {
            Condition(kStart);
            ByteOut(poll.address_byte, poll.write, I2C_ADDRESS_BYTE, Meaning::kPoll);
            Condition(kStop);
        }
    }

    // A write and its polls in one chunk where they fit: the write cycle
    // runs its course between states of one USB write, whose times on the
    // wire follow each other whatever the host does in between.
    void Together(const engine::WriteAndPolls &piece) override {
        constexpr std::size_t kWriteEnds = kStart.size() + kStop.size();
        constexpr std::size_t kProbe = kWriteEnds + 9 * kBitOne.size();
        const std::size_t states = kWriteEnds + static_cast<std::size_t>(piece.bytes) * 9 * kBitOne.size() +
                                   kProbe * static_cast<std::size_t>(ProbesFor(piece.window_us, speed_));
        if (states <= kChunk) {
            Room(states);
        }
    }

    // One state more after the final stop shows whether the bus is free;
    // the next transaction skips its bus check if it is.
    engine::Result End() override {
        LookAtRest();
        Finish();
        adapter::SetBusKnownFree(g_run.result.outcome != Outcome::kLinkFailed && g_run.rest_high);
        return g_run.result;
    }

private:
    static Meaning Mean(engine::Meaning meaning) {
        switch (meaning) {
        case engine::Meaning::kNextWrite: return Meaning::kNextWrite;
        case engine::Meaning::kPresence: return Meaning::kPresence;
        case engine::Meaning::kAcknowledge: break;
        }
        return Meaning::kAcknowledge;
    }

    long speed_ = I2C_SPEED_STANDARD;
};

BurstEngine g_engine;

}  // namespace

Outcome LineTest(bool &d1_follows, bool &at_rest) {
    Begin();
    // Each sample shows the pins as the state before it left them.
    constexpr std::array<State, 2> kLineTest = {L1, L0};
    Put(kLineTest);
    Condition(kStop);
    LookAtRest();
    Finish();  // one chunk: its samples stay where they were read
    const State released = g_chunk.samples[1];
    const State low = g_chunk.samples[2];
    d1_follows =
        g_run.result.outcome == Outcome::kDone && (released & pins::kSdaOut) != 0 && (low & pins::kSdaOut) == 0;
    at_rest = g_run.rest_high;
    return g_run.result.outcome;
}

}  // namespace burst

engine::Engine &engine::Bursts() { return burst::g_engine; }
