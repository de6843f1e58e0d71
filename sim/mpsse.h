// The MPSSE of the FT232H, FT2232H and FT4232H (bit mode 0x02): the command
// processor that carries out the bytes the host writes (FTDI AN_108) on the
// pins, at the times its clock gives, and queues its answers for the host.
//
// Pins: AD0 TCK (SCL), AD1 TDI (SDA out), AD2 TDO (SDA in), AD3 TMS, AD4..AD7
// GPIOL0..3; AC0..AC7 the high byte. SCL and SDA are the simulated bus's
// lines; AD7 sees SCL when it is wired back for adaptive clocking. Every
// other input reads high (the chip's pull-ups).
//
// Time is the engine's own clock in ns; the front end that hands it bytes
// says when they arrive, and the pin changes reach it through a PinSink with
// their times. A clocked bit lasts two half periods, three with three-phase
// clocking; a 0x80 or 0x82 holds the engine one period (the model's choice:
// no datasheet gives it); other commands take no time. The processor knows
// nothing of USB: it queues its replies with the time each became ready and
// the time a send-immediate (0x87) released it, for the USB-level model to
// packetise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>

#include "sim/bus.h"
#include "sim/ftdi_chip.h"

namespace ftsim {

// Where the engine's pin changes go: the seam toward whoever keeps the
// simulator's clock and capture (the bit-bang engine's write_elapsed_ns,
// BusNow and Capture::Sample).
class PinSink {
public:
    virtual ~PinSink() = default;
    // The engine's clock has reached at_ns: what the chips do next happens
    // then. Called before the pins change at that time.
    virtual void Time(double at_ns) = 0;
    // The lines changed at the time last given: bit 0 SCL, bit 1 SDA as the
    // master drives it, bit 2 SDA on the bus (the capture's bits).
    virtual void Lines(unsigned lines) = 0;
};

class Mpsse {
public:
    static constexpr uint8_t kBadCommand = 0xFA;  // answer to a bad command, then the command byte

    // How the chip's pins meet the bus.
    struct Wiring {
        bool scl_to_gpiol3 = false;  // SCL wired back to AD7 (GPIOL3), for adaptive clocking
        bool sda_tied = true;        // AD1 and AD2 both on SDA (else AD2 reads its pull-up)
    };

    // A byte the chip holds for the host: when it entered the chip's FIFO
    // toward the host, and when a send-immediate after it asked for it to go
    // out at once (none: it waits for a full packet or the latency timer).
    struct Reply {
        uint8_t byte;
        double ready_ns;
        std::optional<double> sent_ns;
    };

    // chip: one with an MPSSE (TypeOf(kFt232h), ...).
    Mpsse(const ChipType &chip, Bus &bus, PinSink &sink);

    // Bit mode 0x02 entered at at_ns: the engine as at power-on (all pins
    // inputs, divide-by-5 on, two-phase clocking, adaptive clocking, loopback
    // and drive-zero off), nothing queued either way.
    void Reset(double at_ns);

    // Bytes from the host, arriving at at_ns: carried out in order from then
    // (or from when the engine finishes what it has). A command whose bytes
    // are not all here waits for the next write; a data byte is clocked out
    // as soon as it arrives.
    void Write(const uint8_t *bytes, std::size_t count, double at_ns);

    // When the engine has carried out everything written so far.
    [[nodiscard]] double IdleAt() const { return now_; }
    // Bytes taken but not carried out yet: a command that is not complete,
    // or everything behind a wait that never ends or a full FIFO.
    [[nodiscard]] std::size_t Unprocessed() const { return pending_.size(); }
    // Data bytes a byte shift already under way still waits for.
    [[nodiscard]] std::size_t Awaited() const { return stream_ && stream_->write ? stream_left_ : 0; }
    // The FIFO toward the host is full: the engine waits for the host to
    // read before it clocks in more (it never overwrites a reply).
    [[nodiscard]] bool Stalled() const { return stalled_; }
    // The engine waits for something that will not happen (adaptive clocking
    // with GPIOL3 not following, a chip holding SCL low for ever, a wait on
    // GPIOL1): it takes no more commands until the next Reset.
    [[nodiscard]] bool Stuck() const { return stuck_; }

    // What the chip holds for the host, at most its FIFO toward the host
    // (ChipType::to_host_fifo); the USB model takes the bytes out as its
    // packets carry them.
    [[nodiscard]] const std::deque<Reply> &Replies() const { return replies_; }
    // Up to max reply bytes taken out at at_ns, oldest first; how many. An
    // engine that waited for room goes on from then.
    std::size_t Read(uint8_t *out, std::size_t max, double at_ns);
    // When each send-immediate ran, oldest first, until the USB model takes
    // it: it also sends the bytes that have left this FIFO for a packet not
    // yet full.
    [[nodiscard]] const std::deque<double> &SendImmediates() const { return send_immediates_; }
    void TakeSendImmediate() { send_immediates_.pop_front(); }

    // The lines as the capture shows them (PinSink::Lines's bits).
    [[nodiscard]] unsigned Lines() const { return bus_.Scl() | bus_.SdaMaster() << 1 | bus_.Sda() << 2; }
    // Half a period of the clock the divisor and divide-by-5 give.
    [[nodiscard]] double HalfPeriodNs() const;
    // What the low byte's pads read now (FT_GetBitMode's answer, and 0x81's).
    [[nodiscard]] uint8_t PadsLow() const;

    Wiring wiring;
    // With adaptive clocking, the bit read on a clock edge is sampled when
    // GPIOL3 has followed the edge (false), or when the chip moves TCK,
    // before it waits (true): a chip stretching SCL then has its first bit
    // read before SCL has risen.
    bool sample_before_gpiol3 = false;

private:
    // A data-shifting command (AN_108 section 3: opcodes with bit 7 clear).
    struct Shift {
        bool out_on_fall;  // write on the -ve edge
        bool in_on_fall;   // read on the -ve edge
        bool lsb_first;
        bool write;     // TDI
        bool read;      // TDO
        bool bit_mode;  // a count of bits (else of bytes)
        bool tms;       // the bits go out on TMS, bit 7 of the byte held on TDI
    };
    static std::optional<Shift> DecodeShift(uint8_t op);
    // Bytes after the opcode that the command needs before it can run;
    // nullopt: not a command of this chip.
    [[nodiscard]] std::optional<std::size_t> ParamBytes(uint8_t op) const;

    void Run();
    void Execute(uint8_t op, const uint8_t *params);
    void ExecuteShift(const Shift &shift, const uint8_t *params);
    void ExecuteControl(uint8_t op, const uint8_t *params);
    // `bits` bits of `out` clocked out and/or in; the bits read, shifted in
    // as AN_108 gives (MSB first: into bit 0 and up).
    uint8_t ClockBits(const Shift &shift, uint8_t out, unsigned bits);
    // One clock pulse: the bit out on its edge, the bit read on its edge.
    unsigned Bit(const Shift &shift, unsigned out);
    // TCK moved to `level`; `sample`: TDO read on this edge into `in`.
    void Edge(unsigned level, bool sample, unsigned &in);
    [[nodiscard]] unsigned Gpiol1() const { return (PadsLow() >> 5) & 1u; }
    void Answer(uint8_t byte);
    // Reply bytes a command queues before it ends (a byte shift asks for
    // room byte by byte), and whether the FIFO toward the host has room.
    [[nodiscard]] std::size_t RepliesOf(uint8_t op) const;
    [[nodiscard]] bool Room(std::size_t bytes) const { return replies_.size() + bytes <= chip_.to_host_fifo; }

    // Pins: levels from the latches, directions and drive-zero masks.
    void ApplyPins();
    void SetTck(unsigned level);
    void SetTdi(unsigned level, bool tms);
    [[nodiscard]] uint8_t PadsHigh() const;
    [[nodiscard]] unsigned Tdo() const;
    // The engine's clock moved to `t`, with the stretching chip's own moves
    // on the way; Observe after each bus change.
    void AdvanceTo(double t);
    void Wait(double ns) { AdvanceTo(now_ + ns); }
    void AdaptiveWait(unsigned level);
    void Observe();
    void HoldStarted();

    static constexpr double kNever = std::numeric_limits<double>::infinity();

    const ChipType &chip_;
    Bus &bus_;
    PinSink &sink_;

    std::deque<uint8_t> pending_;  // bytes from the host not carried out yet
    std::optional<Shift> stream_;  // a byte shift under way
    std::size_t stream_left_ = 0;  // its bytes still to clock
    bool stalled_ = false;
    std::deque<Reply> replies_;
    std::deque<double> send_immediates_;
    double now_ = 0;
    bool stuck_ = false;

    uint8_t low_value_ = 0, low_dir_ = 0, high_value_ = 0, high_dir_ = 0;
    uint8_t low_open_drain_ = 0, high_open_drain_ = 0;  // 0x9E masks
    uint16_t divisor_ = 0;
    bool divide_by_5_ = true;
    bool three_phase_ = false;
    bool adaptive_ = false;
    bool loopback_ = false;

    // The stretching chip's next moves: its data, then SCL let go (kNever: none).
    double data_at_ = kNever, release_at_ = kNever;
    unsigned scl_level_ = 1;  // the SCL run being timed for the chips
    double scl_since_ = 0;
    unsigned lines_ = 0;  // last given to the sink
};

}  // namespace ftsim
