#include "sim/mpsse.h"

#include <algorithm>
#include <cstdio>

namespace ftsim {

namespace {

// Data-shifting opcodes (bit 7 clear): what each bit asks for (AN_108
// section 3.2).
constexpr uint8_t kOutOnFall = 0x01;  // write on the -ve edge of TCK
constexpr uint8_t kBitMode = 0x02;    // a count of bits, not bytes
constexpr uint8_t kInOnFall = 0x04;   // read on the -ve edge of TCK
constexpr uint8_t kLsbFirst = 0x08;
constexpr uint8_t kWriteTdi = 0x10;
constexpr uint8_t kReadTdo = 0x20;
constexpr uint8_t kWriteTms = 0x40;
constexpr uint8_t kNotShift = 0x80;

// The other commands: AN_108 sections 3.6 to 3.8 (pins, loopback, divisor,
// send immediate, waits on GPIOL1), 6 (the H chips' clock commands) and 7
// (FT232H only). 0x90 to 0x93 belong to the MCU host bus emulation mode: in
// MPSSE mode they are bad commands like any other byte not listed.
constexpr uint8_t kSetLow = 0x80;   // levels, directions of AD7..AD0
constexpr uint8_t kGetLow = 0x81;   // one reply byte: the AD pins
constexpr uint8_t kSetHigh = 0x82;  // levels, directions of AC7..AC0
constexpr uint8_t kGetHigh = 0x83;
constexpr uint8_t kLoopbackOn = 0x84;  // TDI read back as TDO inside the chip
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kDivisor = 0x86;  // low byte, high byte
constexpr uint8_t kSendImmediate = 0x87;
constexpr uint8_t kWaitGpiol1High = 0x88;
constexpr uint8_t kWaitGpiol1Low = 0x89;
constexpr uint8_t kDivideBy5Off = 0x8A;
constexpr uint8_t kDivideBy5On = 0x8B;
constexpr uint8_t kThreePhaseOn = 0x8C;
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kClockBits = 0x8E;   // length (bits - 1), no data
constexpr uint8_t kClockBytes = 0x8F;  // length (bytes - 1) low, high, no data
constexpr uint8_t kClockUntilGpiol1High = 0x94;
constexpr uint8_t kClockUntilGpiol1Low = 0x95;
constexpr uint8_t kAdaptiveOn = 0x96;
constexpr uint8_t kAdaptiveOff = 0x97;
constexpr uint8_t kClockBytesOrGpiol1High = 0x9C;  // length low, high
constexpr uint8_t kClockBytesOrGpiol1Low = 0x9D;
constexpr uint8_t kDriveZero = 0x9E;  // AD mask, AC mask: 1 = drive 0, float for 1

// The clock before its divisor: 60 MHz, or 12 MHz with divide-by-5 on (the
// FT2232D's clock, the H chips' state at power-on).
constexpr double kMasterClockHz = 60e6;
constexpr double kDividedClockHz = 12e6;

// How long a 0x80 or 0x82 command holds the engine before the next one:
// one period of its clock. The datasheets give no figure; this is the
// model's choice, so that a run of them stretches a condition by a known
// time at any clock rate.
constexpr unsigned kPinCommandHalfPeriods = 2;

// The pins the bus sees: AD0 SCL (TCK), AD1 SDA (TDI), AD2 SDA (TDO); AD3
// TMS; AD7 GPIOL3 (adaptive clocking's return clock).
constexpr uint8_t kTck = 0x01;
constexpr uint8_t kTdi = 0x02;
constexpr uint8_t kTdo = 0x04;
constexpr uint8_t kTms = 0x08;
constexpr unsigned kGpiol3Bit = 7;
constexpr unsigned kBusPins = 3;  // AD0..AD2: Bus::Drive's bits

}  // namespace

Mpsse::Mpsse(const ChipType &chip, Bus &bus, PinSink &sink) : chip_(chip), bus_(bus), sink_(sink) {}

double Mpsse::HalfPeriodNs() const {
    // f = clock / ((1 + divisor) x 2): half a period is (1 + divisor) ticks.
    const double clock = divide_by_5_ ? kDividedClockHz : kMasterClockHz;
    return (1.0 + divisor_) * 1e9 / clock;
}

void Mpsse::Reset(double at_ns) {
    pending_.clear();
    stream_.reset();
    stream_left_ = 0;
    replies_.clear();
    send_immediates_.clear();
    stuck_ = stalled_ = false;
    low_value_ = low_dir_ = high_value_ = high_dir_ = 0;
    low_open_drain_ = high_open_drain_ = 0;
    divisor_ = 0;
    divide_by_5_ = true;
    three_phase_ = adaptive_ = loopback_ = false;
    data_at_ = release_at_ = kNever;
    now_ = at_ns;
    scl_level_ = bus_.Scl();
    scl_since_ = now_;
    lines_ = Lines();
    ApplyPins();
    if (bus_.SclHeld()) {
        HoldStarted();
    }
}

void Mpsse::Write(const uint8_t *bytes, std::size_t count, double at_ns) {
    AdvanceTo(at_ns);
    pending_.insert(pending_.end(), bytes, bytes + count);
    Run();
}

std::size_t Mpsse::Read(uint8_t *out, std::size_t max, double at_ns) {
    std::size_t n = 0;
    for (; n < max && !replies_.empty(); ++n) {
        out[n] = replies_.front().byte;
        replies_.pop_front();
    }
    if (stalled_ && n != 0) {
        AdvanceTo(at_ns);
        Run();
    }
    return n;
}

std::optional<Mpsse::Shift> Mpsse::DecodeShift(uint8_t op) {
    if ((op & kNotShift) != 0) {
        return std::nullopt;
    }
    const Shift shift = {(op & kOutOnFall) != 0, (op & kInOnFall) != 0, (op & kLsbFirst) != 0, (op & kWriteTdi) != 0,
                         (op & kReadTdo) != 0,   (op & kBitMode) != 0,  (op & kWriteTms) != 0};
    // AN_108 lists these and no others: TMS bits only LSB first and without
    // TDI data; data out, in or both; both only on opposite edges; an edge
    // bit only where that direction is used.
    if (shift.tms) {
        const bool valid = shift.bit_mode && shift.lsb_first && !shift.write && (shift.read || !shift.in_on_fall);
        return valid ? std::optional<Shift>(shift) : std::nullopt;
    }
    if (shift.write && shift.read) {
        return shift.out_on_fall != shift.in_on_fall ? std::optional<Shift>(shift) : std::nullopt;
    }
    if (shift.write) {
        return !shift.in_on_fall ? std::optional<Shift>(shift) : std::nullopt;
    }
    if (shift.read) {
        return !shift.out_on_fall ? std::optional<Shift>(shift) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::size_t> Mpsse::ParamBytes(uint8_t op) const {
    if (const auto shift = DecodeShift(op)) {
        if (!shift->bit_mode) {
            return 2;  // length - 1, low and high byte (data bytes follow a write)
        }
        return shift->write || shift->tms ? 2 : 1;  // length - 1, then the bits out
    }
    switch (op) {
    case kSetLow:
    case kSetHigh:
    case kDivisor:
    case kClockBytes:
    case kClockBytesOrGpiol1High:
    case kClockBytesOrGpiol1Low: return 2;
    case kClockBits: return 1;
    case kDriveZero: return chip_.drive_zero ? std::optional<std::size_t>(2) : std::nullopt;
    case kGetLow:
    case kGetHigh:
    case kLoopbackOn:
    case kLoopbackOff:
    case kSendImmediate:
    case kWaitGpiol1High:
    case kWaitGpiol1Low:
    case kDivideBy5Off:
    case kDivideBy5On:
    case kThreePhaseOn:
    case kThreePhaseOff:
    case kClockUntilGpiol1High:
    case kClockUntilGpiol1Low:
    case kAdaptiveOn:
    case kAdaptiveOff: return 0;
    default: return std::nullopt;
    }
}

std::size_t Mpsse::RepliesOf(uint8_t op) const {
    if (const auto shift = DecodeShift(op)) {
        return shift->bit_mode && shift->read ? 1 : 0;  // a byte shift asks byte by byte
    }
    if (!ParamBytes(op)) {
        return (op & kNotShift) != 0 ? 2 : 0;  // 0xFA and the byte
    }
    return op == kGetLow || op == kGetHigh ? 1 : 0;
}

void Mpsse::Run() {
    stalled_ = false;
    while (!stuck_) {
        if (stream_left_ != 0) {
            if (stream_->write && pending_.empty()) {
                return;
            }
            if (stream_->read && !Room(1)) {
                stalled_ = true;
                return;
            }
            uint8_t byte = 0;
            if (stream_->write) {
                byte = pending_.front();
                pending_.pop_front();
            }
            --stream_left_;
            const uint8_t in = ClockBits(*stream_, byte, 8);
            if (stream_->read && !stuck_) {
                Answer(in);
            }
            continue;
        }
        if (pending_.empty()) {
            return;
        }
        const uint8_t op = pending_.front();
        const auto params = ParamBytes(op);
        if (params && pending_.size() < 1 + *params) {
            return;  // the rest comes with a later write
        }
        if (!Room(RepliesOf(op))) {
            stalled_ = true;
            return;
        }
        pending_.pop_front();
        if (!params) {
            if ((op & kNotShift) != 0) {
                Answer(kBadCommand);
                Answer(op);
            } else {
                // The chip reports a bad command only when its bit 7 is set.
                char text[96];
                std::snprintf(text, sizeof text, "MPSSE: 0x%02X is no command (the chip answers nothing)", op);
                bus_.Violation(text);
            }
            continue;
        }
        uint8_t bytes[2] = {};
        for (std::size_t i = 0; i < *params; ++i) {
            bytes[i] = pending_.front();
            pending_.pop_front();
        }
        Execute(op, bytes);
    }
}

void Mpsse::Execute(uint8_t op, const uint8_t *params) {
    if (const auto shift = DecodeShift(op)) {
        ExecuteShift(*shift, params);
    } else {
        ExecuteControl(op, params);
    }
}

void Mpsse::ExecuteShift(const Shift &shift, const uint8_t *params) {
    if (shift.bit_mode) {
        const unsigned bits = (params[0] & 7u) + 1;
        const uint8_t in = ClockBits(shift, shift.write || shift.tms ? params[1] : 0, bits);
        if (shift.read && !stuck_) {
            Answer(in);
        }
        return;
    }
    // Byte by byte: each as its data arrives, and as there is room for what
    // it reads.
    stream_ = shift;
    stream_left_ = (params[0] | static_cast<std::size_t>(params[1]) << 8) + 1;
}

void Mpsse::ExecuteControl(uint8_t op, const uint8_t *params) {
    constexpr Shift kNoData = {false, false, false, false, false, true, false};
    const double pin_command_ns = kPinCommandHalfPeriods * HalfPeriodNs();
    switch (op) {
    case kSetLow:
        low_value_ = params[0];
        low_dir_ = params[1];
        ApplyPins();
        Wait(pin_command_ns);
        break;
    case kSetHigh:
        high_value_ = params[0];
        high_dir_ = params[1];
        Wait(pin_command_ns);
        break;
    case kGetLow: Answer(PadsLow()); break;
    case kGetHigh: Answer(PadsHigh()); break;
    case kLoopbackOn: loopback_ = true; break;
    case kLoopbackOff: loopback_ = false; break;
    case kDivisor: divisor_ = static_cast<uint16_t>(params[0] | params[1] << 8); break;
    case kSendImmediate:
        send_immediates_.push_back(now_);
        for (auto &reply : replies_) {
            if (!reply.sent_ns) {
                reply.sent_ns = now_;
            }
        }
        break;
    // GPIOL1 (AD5) is on nothing here: it reads its pull-up, high. A wait
    // for it to go low, or a clock that runs until it does, never ends.
    case kWaitGpiol1High:
    case kClockUntilGpiol1High: stuck_ = Gpiol1() == 0; break;
    case kWaitGpiol1Low:
    case kClockUntilGpiol1Low: stuck_ = Gpiol1() != 0; break;
    case kDivideBy5Off: divide_by_5_ = false; break;
    case kDivideBy5On: divide_by_5_ = true; break;
    case kThreePhaseOn: three_phase_ = true; break;
    case kThreePhaseOff: three_phase_ = false; break;
    case kClockBits: ClockBits(kNoData, 0, (params[0] & 7u) + 1); break;
    case kClockBytes:
    case kClockBytesOrGpiol1High:
    case kClockBytesOrGpiol1Low: {
        const std::size_t bytes = (params[0] | static_cast<std::size_t>(params[1]) << 8) + 1;
        const unsigned stop_at = op == kClockBytesOrGpiol1High ? 1u : 0u;
        for (std::size_t i = 0; i < bytes * 8 && !stuck_; ++i) {
            if (op != kClockBytes && Gpiol1() == stop_at) {
                break;
            }
            Bit(kNoData, 0);
        }
        break;
    }
    // The FT4232H takes these but has no return clock: its clock never waits.
    case kAdaptiveOn: adaptive_ = true; break;
    case kAdaptiveOff: adaptive_ = false; break;
    case kDriveZero:
        low_open_drain_ = params[0];
        high_open_drain_ = params[1];
        ApplyPins();
        break;
    default: break;
    }
}

uint8_t Mpsse::ClockBits(const Shift &shift, uint8_t out, unsigned bits) {
    if (shift.tms) {
        SetTdi((out >> 7) & 1u, false);  // held on TDI while the bits go out on TMS
    }
    unsigned value = 0;
    for (unsigned i = 0; i < bits && !stuck_; ++i) {
        const unsigned bit = shift.lsb_first ? (out >> i) & 1u : (out >> (7 - i)) & 1u;
        const unsigned in = Bit(shift, bit);
        value = shift.lsb_first ? (value >> 1) | in << 7 : (value << 1) | in;
    }
    return static_cast<uint8_t>(value);
}

unsigned Mpsse::Bit(const Shift &shift, unsigned out) {
    // A pulse leaves TCK where it found it: from low, the first edge rises.
    // Each half of it lasts half a period; three-phase clocking adds a third
    // half with the data still held, so that it is valid on both edges.
    const unsigned idle = low_value_ & kTck;
    const bool first_falls = idle != 0;
    const bool out_on_first = shift.out_on_fall == first_falls;
    const bool in_on_first = shift.in_on_fall == first_falls;
    const bool writes = shift.write || shift.tms;
    const double half = HalfPeriodNs();
    unsigned in = 0;
    if (writes && !out_on_first) {
        SetTdi(out, shift.tms);
    }
    Wait(half);
    Edge(idle ^ 1u, shift.read && in_on_first, in);
    if (stuck_) {
        return in;
    }
    if (writes && out_on_first) {
        SetTdi(out, shift.tms);
    }
    Wait(half);
    Edge(idle, shift.read && !in_on_first, in);
    if (three_phase_ && !stuck_) {
        Wait(half);
    }
    return in;
}

void Mpsse::Edge(unsigned level, bool sample, unsigned &in) {
    SetTck(level);
    if (sample && sample_before_gpiol3) {
        in = Tdo();
    }
    AdaptiveWait(level);
    if (sample && !sample_before_gpiol3) {
        in = Tdo();
    }
}

void Mpsse::AdaptiveWait(unsigned level) {
    if (!adaptive_ || !chip_.adaptive_clocking) {
        return;
    }
    while (((PadsLow() >> kGpiol3Bit) & 1u) != level) {
        const double next = std::min(data_at_, release_at_);
        if (next == kNever) {
            stuck_ = true;
            return;
        }
        AdvanceTo(next);
    }
}

void Mpsse::Answer(uint8_t byte) { replies_.push_back({byte, now_, std::nullopt}); }

void Mpsse::SetTck(unsigned level) {
    low_value_ = static_cast<uint8_t>((low_value_ & ~kTck) | (level != 0 ? kTck : 0));
    ApplyPins();
}

void Mpsse::SetTdi(unsigned level, bool tms) {
    const uint8_t pin = tms ? kTms : kTdi;
    low_value_ = static_cast<uint8_t>((low_value_ & ~pin) | (level != 0 ? pin : 0));
    ApplyPins();
}

void Mpsse::ApplyPins() {
    // An input lets its line go; an output written 0 pulls it down; one
    // written 1 drives it high, unless drive-zero makes it float.
    unsigned levels = 0, pushed = 0;
    for (unsigned pin = 0; pin < kBusPins; ++pin) {
        const unsigned bit = 1u << pin;
        if ((low_dir_ & bit) == 0) {
            levels |= bit;
        } else if ((low_value_ & bit) != 0) {
            levels |= bit;
            if ((low_open_drain_ & bit) == 0) {
                pushed |= bit;
            }
        }
    }
    if (!wiring.sda_tied) {
        levels |= kTdo;
        pushed &= ~static_cast<unsigned>(kTdo);
    }
    const bool was_held = bus_.SclHeld();
    sink_.Time(now_);
    bus_.Drive(levels, pushed);
    if (!was_held && bus_.SclHeld()) {
        HoldStarted();
    }
    Observe();
}

uint8_t Mpsse::PadsLow() const {
    // Outputs read what they drive, inputs their pull-up; the pins on the
    // bus read its lines.
    auto pads = static_cast<uint8_t>((low_value_ & low_dir_) | ~low_dir_);
    const auto set = [&pads](unsigned bit, unsigned level) {
        pads = static_cast<uint8_t>((pads & ~(1u << bit)) | (level << bit));
    };
    set(0, bus_.Scl());
    set(1, bus_.Sda());
    if (wiring.sda_tied) {
        set(2, bus_.Sda());
    }
    if (wiring.scl_to_gpiol3) {
        set(kGpiol3Bit, bus_.Scl());
    }
    return pads;
}

uint8_t Mpsse::PadsHigh() const { return static_cast<uint8_t>((high_value_ & high_dir_) | ~high_dir_); }

unsigned Mpsse::Tdo() const { return loopback_ ? (low_value_ & kTdi) >> 1 : (PadsLow() & kTdo) >> 2; }

void Mpsse::HoldStarted() {
    release_at_ = now_ + bus_.stretch_ns;
    data_at_ = std::max(now_, release_at_ - Bus::kStretchSetupNs);
}

void Mpsse::AdvanceTo(double t) {
    for (;;) {
        const double next = std::min(data_at_, release_at_);
        if (next > t || next == kNever) {
            break;
        }
        now_ = std::max(now_, next);
        sink_.Time(now_);
        if (data_at_ < release_at_) {
            data_at_ = kNever;
            bus_.PresentHeldData();
        } else {
            data_at_ = release_at_ = kNever;
            bus_.ReleaseScl();
        }
        Observe();
    }
    now_ = std::max(now_, t);
}

void Mpsse::Observe() {
    if (bus_.Scl() != scl_level_) {
        bus_.NoteSclRun(scl_level_, now_ - scl_since_);
        scl_level_ = bus_.Scl();
        scl_since_ = now_;
    }
    const unsigned lines = Lines();
    if (lines != lines_) {
        lines_ = lines;
        sink_.Lines(lines);
    }
}

}  // namespace ftsim
