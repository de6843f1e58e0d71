// Transfers through the MPSSE of the H chips (bit mode 0x02, FTDI AN_108):
// each transaction written as one run of commands, its acknowledge bits and
// read bytes read back in one go after a send-immediate.
//
// Pins: AD0 SCL, AD1 SDA out, AD2 SDA in, as the bit-bang engines have them.
// On the FT232H both lines are open drain (drive-zero: a 1 floats and the
// pull-up lifts the line). Without drive-zero (FT2232H, FT4232H) SCL is
// driven both ways and SDA is let go by making it an input; it is an output
// only while the master sends.
//
// A byte out: 0x11 and the byte, SDA let go, one bit in (0x22) for the
// acknowledge. A byte in: 0x20, then the master's acknowledge or not as one
// bit out (0x13). Starts and stops: runs of 0x80 (the low byte's levels),
// each repeated to hold its lines as long as the bus needs.
#include "i2c/mpsse.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "i2c/adapter.h"
#include "i2c/bus_timing.h"
#include "i2c/engine.h"
#include "i2c/transfer_plan.h"

namespace mpsse {

namespace {

using plan::Outcome;

// ---- Commands ----------------------------------------------------------------
constexpr std::uint8_t kSetLow = 0x80;         // the low byte's levels, then directions (1 = output)
constexpr std::uint8_t kGetLow = 0x81;         // the low byte's pins: one reply byte
constexpr std::uint8_t kBytesOut = 0x11;       // bytes out, MSB first, on the falling edge; count - 1 (16 bits)
constexpr std::uint8_t kBitsOut = 0x13;        // bits out, MSB first, on the falling edge; count - 1
constexpr std::uint8_t kBytesIn = 0x20;        // bytes in, MSB first, on the rising edge; count - 1 (16 bits)
constexpr std::uint8_t kBitsIn = 0x22;         // bits in on the rising edge; count - 1: the bits end in bit 0 up
constexpr std::uint8_t kClockBits = 0x8E;      // clock pulses, no data; count - 1 (up to 8)
constexpr std::uint8_t kDivisor = 0x86;        // clock divisor, low byte first
constexpr std::uint8_t kDivideBy5Off = 0x8A;   // the 60 MHz clock undivided
constexpr std::uint8_t kThreePhaseOn = 0x8C;   // data held a half period more after each falling edge
constexpr std::uint8_t kAdaptiveOff = 0x97;    // the clock waits for no return signal
constexpr std::uint8_t kDriveZero = 0x9E;      // low byte's, high byte's open-drain pins
constexpr std::uint8_t kSendImmediate = 0x87;  // the replies queued go to the host now
constexpr std::uint8_t kBadCommand = 0xAA;     // not a command: answered kBadCommandEcho, then itself
constexpr std::uint8_t kBadCommandEcho = 0xFA;

constexpr std::uint8_t kScl = 0x01;      // AD0
constexpr std::uint8_t kSdaOut = 0x02;   // AD1
constexpr std::uint8_t kSdaIn = 0x04;    // AD2
constexpr std::uint8_t kAckBit = 0x01;   // where 0x22 puts a single bit read
constexpr std::uint8_t kNackOut = 0x80;  // 0x13's one bit, most significant first
constexpr std::uint8_t kAckOut = 0x00;
constexpr std::uint8_t kBitsBeforeLast = 7;

// ---- Timing ------------------------------------------------------------------
// With divide-by-5 off the clock runs at 60 MHz / ((1 + divisor) x 2): half
// a period is (1 + divisor) / 60 MHz. Three-phase clocking gives each bit
// three halves: SDA set, SCL high, SDA held with SCL low. So tSU;DAT, tHIGH
// and tHD;DAT are one half, tLOW two (the hold and the next bit's set-up),
// a clock three. A 0x80 holds its lines for one period, two halves (taken
// as the engine carries it out on its clock: AN_108 gives no time); each is
// repeated `repeats` times.
constexpr long long kClockHz = 60000000;
constexpr long long kBitHalves = 3;
constexpr long long kLowHalves = 2;
constexpr long long kHighHalves = 1;
constexpr long long kDataHalves = 1;  // set-up and hold
constexpr long long kPinCommandHalves = 2;

// True if `halves` half periods at this divisor last `limit_ns` with the
// link's margin.
constexpr bool Covers(long long halves, long long divisor, long long limit_ns) {
    return halves * (1 + divisor) * timing::kNsPerSecond * timing::kMarginDen >=
           limit_ns * timing::kMarginNum * kClockHz;
}

struct Clocking {
    std::uint16_t divisor;
    int repeats;  // of each 0x80
    long long half_ns;
};

// The fastest clock whose bits keep every limit, and the fewest repeats of
// the 0x80 that give the starts and stops theirs.
constexpr Clocking ClockingFor(const timing::Limits &limits) {
    long long divisor = 0;
    while (!(Covers(kBitHalves, divisor, timing::kNsPerSecond / limits.scl_hz) &&
             Covers(kLowHalves, divisor, limits.low) && Covers(kHighHalves, divisor, limits.high) &&
             Covers(kDataHalves, divisor, limits.su_dat) && Covers(kDataHalves, divisor, limits.hd_dat))) {
        ++divisor;
    }
    int repeats = 1;
    const auto held = [&](long long limit) { return Covers(repeats * kPinCommandHalves, divisor, limit); };
    while (!(held(limits.su_sta) && held(limits.hd_sta) && held(limits.su_sto) && held(limits.buf) &&
             held(limits.low) && held(limits.high))) {
        ++repeats;
    }
    return {static_cast<std::uint16_t>(divisor), repeats, (1 + divisor) * timing::kNsPerSecond / kClockHz};
}

// Standard mode: tHIGH, one half, is the bound: divisor 299, 5 us halves, a
// bit every 15 us (66.7 kHz). Fast mode: the clock period, three halves, is
// the bound: divisor 62, 1.05 us halves, a bit every 3.15 us (317 kHz).
constexpr Clocking kStandard = ClockingFor(timing::kStandardMode);
constexpr Clocking kFast = ClockingFor(timing::kFastMode);
static_assert(kStandard.divisor == 299 && kStandard.repeats == 1);
static_assert(kFast.divisor == 62 && kFast.repeats == 1);

constexpr const Clocking &ClockingOf(long speed) { return speed == I2C_SPEED_FAST ? kFast : kStandard; }

// ---- The chip ----------------------------------------------------------------
// Its FIFO toward the host: no run of commands asks for more replies than it
// holds, so the engine never waits for the host in the middle of one
// (DS_FT232H, DS_FT2232H, DS_FT4232H section 4.2: TX buffer 1, 4 and 2 KB).
struct ChipTraits {
    bool drive_zero;
    std::size_t to_host_fifo;
};

ChipTraits TraitsOf(adapter::Chip chip) {
    switch (chip) {
    case adapter::Chip::kFt2232h: return {false, 4096};
    case adapter::Chip::kFt4232h: return {false, 2048};
    case adapter::Chip::kFt232h:
    case adapter::Chip::kBitBangOnly: break;
    }
    return {true, 1024};
}

// ---- The run of commands being built -------------------------------------
// Commands collect until the next piece would not fit (bytes, or replies
// the chip's FIFO holds); the run then goes out with the bad command and a
// send-immediate, and its replies are read back: the echo at their end
// shows them in step.
constexpr std::size_t kCommandsMax = 32768;
constexpr std::size_t kEchoBytes = 2;

// What a reply byte is: the acknowledge bit of a byte out (what it tells
// in `meaning`), of a probe of a busy device, a byte in, or the pins read
// after the final stop.
enum class Reply : std::uint8_t { kAcknowledge, kPoll, kByte, kAtRest };

struct Probe {
    Reply reply;
    int message;
    int byte;
    unsigned char *target;
    engine::Meaning meaning = engine::Meaning::kAcknowledge;
};

struct Run {
    std::array<std::uint8_t, kCommandsMax> commands{};
    std::size_t count = 0;
    std::array<Probe, kCommandsMax / 4> probes{};
    std::array<std::uint8_t, kCommandsMax / 4 + kEchoBytes> replies{};
    std::size_t probe_count = 0;
};
Run g_run;

class MpsseEngine final : public engine::Engine {
public:
    int Begin(long speed) override {
        if (!Prepare(speed)) {
            return I2C_ERROR;
        }
        return adapter::BusKnownFree() ? I2C_OK : BusFree();
    }

    // A new run: the chip set up if it is not (or for another speed).
    bool Prepare(long speed) {
        result_ = engine::Result{};
        rest_high_ = false;
        g_run.count = g_run.probe_count = 0;
        if (!adapter::HasMpsse()) {
            return false;
        }
        traits_ = TraitsOf(adapter::ChipOf());
        if (!adapter::InMpsse() || !set_up_ || speed != speed_) {
            SetUp(speed);
        }
        return true;
    }

    void Start() override {
        Room(StartBytes(), 0);
        PutStart();
    }

    void Out(const engine::ByteOut &byte) override {
        Room(ByteOutBytes(), 1);
        PutByteOut(byte.value, {Reply::kAcknowledge, byte.message, byte.byte, byte.present, byte.meaning});
    }

    void In(const engine::ByteIn &byte) override {
        Room(ByteInBytes(), 1);
        Put({kBytesIn, 0, 0});
        Mark({Reply::kByte, 0, 0, byte.into});
        if (traits_.drive_zero) {
            Put({kBitsOut, 0, byte.last ? kNackOut : kAckOut});
        } else if (byte.last) {
            Put({kClockBits, 0});  // SDA let go: the device's last bit may still hold it
        } else {
            Lines(0, 0);
            Put({kBitsOut, 0, kAckOut});
        }
        Lines(0, 1);
    }

    void Stop() override {
        Room(StopBytes(), 0);
        PutStop();
    }

    void Poll(const engine::Poll &poll) override {
        for (int probe = ProbesFor(poll.window_us); probe > 0; --probe) {
            Room(ProbeBytes(), 1);
            PutStart();
            PutByteOut(poll.address_byte, {Reply::kPoll, poll.write, I2C_ADDRESS_BYTE, nullptr});
            PutStop();
        }
    }

    // A write and its polls in one run where they fit: the write cycle
    // runs its course inside one USB write.
    void Together(const engine::WriteAndPolls &piece) override {
        const auto probes = static_cast<std::size_t>(ProbesFor(piece.window_us));
        const std::size_t bytes =
            StartBytes() + StopBytes() + static_cast<std::size_t>(piece.bytes) * ByteOutBytes() + probes * ProbeBytes();
        const std::size_t replies = static_cast<std::size_t>(piece.bytes) + probes;
        if (bytes + kRunEnd <= kCommandsMax && replies <= ReplyRoom()) {
            Room(bytes, replies);
        }
    }

    // SDA read after the final stop: the next transaction skips its bus
    // check if it was high.
    engine::Result End() override {
        Room(kLinesBytes + 1, 1);
        Put({kGetLow});
        Mark({Reply::kAtRest, 0, 0, nullptr});
        Flush();
        adapter::SetBusKnownFree(result_.outcome != Outcome::kLinkFailed && rest_high_);
        return result_;
    }

    // The open's line test with SCL low: D1 pulled low and read back; then
    // a stop, and SDA read with the bus at rest. The replies coming back in
    // step with the echo show the chip in MPSSE mode.
    Outcome LineTest(long speed, bool &d1_follows, bool &at_rest) {
        d1_follows = at_rest = false;
        if (!Prepare(speed)) {
            return Outcome::kLinkFailed;
        }
        std::uint8_t low = 0;
        Lines(0, 1);  // SCL down first: no line moves with SDA
        Lines(0, 0, true);
        Put({kGetLow});
        Mark({Reply::kByte, 0, 0, &low});
        PutStop();
        const engine::Result result = End();
        // AD1 reads the line itself: let go, it may read low with the line
        // held by a chip or a short, which the bus check before the first
        // transaction reports. Driven low, it must read low.
        d1_follows = result.outcome == Outcome::kDone && (low & kSdaOut) == 0;
        at_rest = rest_high_;
        return result.outcome;
    }

private:
    static constexpr std::size_t kLinesBytes = 3;
    static constexpr std::size_t kRunEnd = kEchoBytes;  // the bad command and the send-immediate

    [[nodiscard]] std::size_t LinesBytes() const {
        return kLinesBytes * static_cast<std::size_t>(ClockingOf(speed_).repeats);
    }
    [[nodiscard]] std::size_t StartBytes() const { return 4 * LinesBytes(); }
    [[nodiscard]] std::size_t StopBytes() const { return 3 * LinesBytes(); }
    [[nodiscard]] std::size_t ByteOutBytes() const { return 3 * LinesBytes() + 3 + 3 + 2; }
    [[nodiscard]] std::size_t ByteInBytes() const { return 2 * LinesBytes() + 3 + 3; }
    [[nodiscard]] std::size_t ProbeBytes() const { return StartBytes() + ByteOutBytes() + StopBytes(); }
    [[nodiscard]] std::size_t ReplyRoom() const { return traits_.to_host_fifo - kEchoBytes - 1; }

    // Probes of one address that fill `microseconds` of bus time, and one
    // more. A probe: its start (four pin commands), nine bits, its stop
    // (three), and the pin command that lets SDA go for the acknowledge;
    // without drive-zero one more sets SDA before the byte (a write
    // address ends in 0: its last bit is driven).
    [[nodiscard]] int ProbesFor(long microseconds) const {
        const Clocking &clocking = ClockingOf(speed_);
        const long long pin_commands = traits_.drive_zero ? 8 : 9;
        const long long pin_halves = pin_commands * clocking.repeats * kPinCommandHalves;
        const long long probe_ns = (pin_halves + 9 * kBitHalves) * clocking.half_ns;
        constexpr long long kNsPerUs = 1000;
        return static_cast<int>(microseconds * kNsPerUs / probe_ns) + 1;
    }

    void Put(std::initializer_list<std::uint8_t> bytes) {
        for (const std::uint8_t byte : bytes) {
            g_run.commands[g_run.count++] = byte;
        }
    }

    void Mark(const Probe &probe) { g_run.probes[g_run.probe_count++] = probe; }

    // SCL and SDA as given, held for the repeats of this speed. SDA is an
    // output only where it must be (or `sda_out`) on a chip without
    // drive-zero.
    void Lines(unsigned scl, unsigned sda, bool sda_out = false) {
        const bool sda_output = traits_.drive_zero || sda == 0 || sda_out;
        const auto levels = static_cast<std::uint8_t>((scl != 0 ? kScl : 0) | (sda != 0 ? kSdaOut : 0));
        const auto outputs = static_cast<std::uint8_t>(kScl | (sda_output ? kSdaOut : 0));
        for (int i = 0; i < ClockingOf(speed_).repeats; ++i) {
            Put({kSetLow, levels, outputs});
        }
    }

    // From SCL high or low: SDA let go with SCL low, SCL up (tSU;STA), SDA
    // down (tHD;STA), SCL down. Leaves SCL and SDA low.
    void PutStart() {
        Lines(0, 1);
        Lines(1, 1);
        Lines(1, 0);
        Lines(0, 0);
    }

    // SDA low with SCL low, SCL up (tSU;STO), SDA let go (tBUF): the bus
    // idle, both lines high.
    void PutStop() {
        Lines(0, 0);
        Lines(1, 0);
        Lines(1, 1);
    }

    // Without drive-zero a 1 on SDA is driven high: the last bit, on whose
    // falling edge the device may start its acknowledge, is a 0 driven or a
    // clock with SDA let go, never a 1 driven.
    void PutByteOut(int value, const Probe &acknowledge) {
        const auto byte = static_cast<std::uint8_t>(value & 0xFF);
        if (traits_.drive_zero) {
            Put({kBytesOut, 0, 0, byte});
        } else {
            Lines(0, byte >> 7, true);
            Put({kBitsOut, kBitsBeforeLast - 1, byte});
            if ((byte & 1) != 0) {
                Lines(0, 1);
                Put({kClockBits, 0});
            } else {
                Put({kBitsOut, 0, kAckOut});
            }
        }
        Lines(0, 1);
        Put({kBitsIn, 0});
        Mark(acknowledge);
    }

    // Room for `bytes` more commands and `replies` more replies in this run,
    // else the run goes out first.
    void Room(std::size_t bytes, std::size_t replies) {
        if (g_run.count + bytes + kRunEnd > kCommandsMax || g_run.probe_count + replies > ReplyRoom()) {
            Flush();
        }
    }

    // Divide-by-5 off, three-phase clocking, adaptive clocking off, the
    // divisor; drive-zero on AD0..AD2 where the chip has it; the bus idle.
    // Checked by the echo at the end of the run it starts.
    void SetUp(long speed) {
        speed_ = speed;
        set_up_ = true;
        const Clocking &clocking = ClockingOf(speed);
        Put({kDivideBy5Off, kThreePhaseOn, kAdaptiveOff, kDivisor, static_cast<std::uint8_t>(clocking.divisor & 0xFF),
             static_cast<std::uint8_t>(clocking.divisor >> 8)});
        if (traits_.drive_zero) {
            Put({kDriveZero, kScl | kSdaOut | kSdaIn, 0});
        }
    }

    // Where SDA is low with the bus idle, a device cut off in the middle of
    // a byte it sends: clocked, nine times at most, with SDA let go, then a
    // stop. I2C_BUSSTUCK if SDA is still low. Where SDA reads high nothing
    // goes on the wire.
    int BusFree() {
        std::uint8_t pins = 0;
        Put({kGetLow});
        Mark({Reply::kByte, 0, 0, &pins});
        if (!Flush() || (pins & kSdaIn) != 0) {
            return result_.outcome == Outcome::kLinkFailed ? I2C_ERROR : I2C_OK;
        }
        Lines(0, 1);
        Put({kClockBits, plan::kRecoveryClocks - 2, kClockBits, 0});
        PutStop();
        Put({kGetLow});
        Mark({Reply::kByte, 0, 0, &pins});
        if (!Flush()) {
            return I2C_ERROR;
        }
        return (pins & kSdaIn) != 0 ? I2C_OK : I2C_BUSSTUCK;
    }

    // The run out, its replies read and decoded. After a failed call, or
    // replies out of step, nothing more goes out in this transaction, and
    // the next sets the chip up afresh. False if the link failed.
    bool Flush() {
        if (result_.outcome == Outcome::kLinkFailed) {
            g_run.count = g_run.probe_count = 0;
            return false;
        }
        if (g_run.count == 0) {
            return true;
        }
        Put({kBadCommand, kSendImmediate});
        const std::size_t replies = g_run.probe_count + kEchoBytes;
        const bool sent = adapter::MpsseWrite(g_run.commands.data(), g_run.count) &&
                          adapter::MpsseRead(g_run.replies.data(), replies) &&
                          g_run.replies[replies - 2] == kBadCommandEcho && g_run.replies[replies - 1] == kBadCommand;
        if (sent) {
            Decode();
        } else {
            result_.outcome = Outcome::kLinkFailed;
            set_up_ = false;
            adapter::MpsseLost();
        }
        g_run.count = g_run.probe_count = 0;
        return sent;
    }

    void Decode() {
        for (std::size_t i = 0; i < g_run.probe_count; ++i) {
            const Probe &probe = g_run.probes[i];
            const std::uint8_t reply = g_run.replies[i];
            const bool acknowledged = (reply & kAckBit) == 0;
            switch (probe.reply) {
            case Reply::kAcknowledge: Acknowledge(probe, acknowledged); break;
            case Reply::kPoll:
                if (acknowledged) {
                    result_.ready[static_cast<std::size_t>(probe.message)] = true;
                }
                break;
            case Reply::kByte: *probe.target = reply; break;
            case Reply::kAtRest: rest_high_ = (reply & kSdaIn) != 0; break;
            }
        }
    }

    // The first refusal is the one reported.
    void Acknowledge(const Probe &probe, bool acknowledged) {
        switch (probe.meaning) {
        case engine::Meaning::kPresence: *probe.target = acknowledged ? 1 : 0; return;
        case engine::Meaning::kNextWrite:
            if (acknowledged) {
                result_.ready[static_cast<std::size_t>(probe.message - 1)] = true;
            }
            break;
        case engine::Meaning::kAcknowledge: break;
        }
        if (!acknowledged && result_.outcome == Outcome::kDone) {
            result_.refused = {probe.message, probe.byte};
            result_.outcome = Outcome::kRefused;
        }
    }

    engine::Result result_;
    ChipTraits traits_ = {true, 1024};
    long speed_ = I2C_SPEED_STANDARD;
    bool set_up_ = false;
    bool rest_high_ = false;
};

MpsseEngine g_engine;

}  // namespace

Outcome LineTest(long speed, bool &d1_follows, bool &at_rest) { return g_engine.LineTest(speed, d1_follows, at_rest); }

}  // namespace mpsse

engine::Engine &engine::Mpsse() { return mpsse::g_engine; }
