/*
 * Simulates an I2C bus at the level of its two lines. Drive takes the master's pin levels and
 * Settle works out the wired SCL and SDA, looks the change up in a 16-entry edge table and
 * dispatches a start, a stop, a rising clock or a falling clock. A phase (Idle, MasterByte,
 * SlaveAck, SlaveByte, MasterAck), a bit counter and a shift register track the position within a
 * byte. Written bytes reach devices on the falling edge after the eighth bit, and a selected
 * device puts its read bits on SDA through device_sda_. Protocol breaches go to the log, and
 * nack_byte and stretch_after inject a refused byte or clock stretching.
 */
#include "sim/bus.h"

#include <array>
#include <cstdio>

namespace ftsim {

namespace {

// What a change of the two lines means. Index: old SCL, old SDA, new SCL,
// new SDA (bits 3..0). SDA is the level on the bus.
enum class Edge : uint8_t {
    None,
    SdaWhileSclLow,  // data may change while the clock is low
    Start,           // SDA falls while SCL is high
    Stop,            // SDA rises while SCL is high
    Rise,            // SCL rises: the receiver samples SDA
    Fall,            // SCL falls: the transmitter may change SDA
    RiseWithSda,     // both lines moved in one pin state
    FallWithSda,
};

// Built at compile time. For example, old SCL 1, old SDA 1, new SCL 1, new SDA 0 gives index
// 0b1110 = 14, which is Start.
constexpr std::array<Edge, 16> MakeEdgeTable() {
    std::array<Edge, 16> table{};
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned old_scl = (i >> 3) & 1, old_sda = (i >> 2) & 1, scl = (i >> 1) & 1, sda = i & 1;
        const bool sda_moved = old_sda != sda;
        if (old_scl == 0 && scl == 0) {
            table[i] = sda_moved ? Edge::SdaWhileSclLow : Edge::None;
        } else if (old_scl == 0) {
            table[i] = sda_moved ? Edge::RiseWithSda : Edge::Rise;
        } else if (scl == 0) {
            table[i] = sda_moved ? Edge::FallWithSda : Edge::Fall;
        } else {
            table[i] = !sda_moved ? Edge::None : (sda == 0 ? Edge::Start : Edge::Stop);
        }
    }
    return table;
}

constexpr std::array<Edge, 16> kEdges = MakeEdgeTable();

}  // namespace

// The chip side releases SDA (1), and scl_ and sda_ are taken from the present line levels, so the
// next Settle sees no spurious edge.
void Bus::Reset() {
    phase_ = Phase::Idle;
    selected_ = nullptr;
    device_sda_ = 1;
    bits_ = 0;
    scl_held_ = false;
    scl_ = SclLine();
    sda_ = Wired();
    sda_conflict_ = false;
}

// Only re-reads SDA and checks conflicts: no edge is classified, so nothing here can act as a
// start, stop or clock.
void Bus::Refresh() {
    sda_ = Wired();
    CheckConflicts();
}

// Settle runs at once so the new fault shows on the lines without waiting for the master's next
// Drive.
void Bus::SetWiring(bool Wiring::*fault) {
    wiring.*fault = true;
    Settle();
}

// A conflict is the master pushing SDA high while something pulls it low. Only its onset is
// reported: sda_conflict_ remembers it, so a lasting conflict is reported once.
void Bus::CheckConflicts() {
    const bool sda_pulled = device_sda_ == 0 || sda_held_low || ((pushed_ & kD1Bit) != 0 && d2_ == 0) ||
                            ((pushed_ & kD2Bit) != 0 && sda_master_ == 0);
    const bool sda = (pushed_ & kSdaBits) != 0 && sda_pulled;
    if (sda && !sda_conflict_) {
        Violation(
            phase_ == Phase::SlaveAck    ? "SDA driven high by the master while a chip pulls it low (its acknowledge)"
            : phase_ == Phase::SlaveByte ? "SDA driven high by the master while a chip pulls it low (a bit it sends)"
                                         : "SDA driven high by the master while it is pulled low");
    }
    sda_conflict_ = sda;
}

// While the clock is held, the chip's next bit waits in withheld_sda_ and goes onto the line while
// SCL is still low.
void Bus::PresentHeldData() {
    if (scl_held_ && device_sda_ != withheld_sda_) {
        device_sda_ = withheld_sda_;
        Settle();
    }
}

void Bus::ReleaseScl() {
    if (!scl_held_) {
        return;
    }
    // The data goes out first, each change settled on its own, so that SDA moves while SCL is low
    // and cannot read as a start or stop.
    PresentHeldData();
    scl_held_ = false;
    Settle();
}

void Bus::Violation(const char *what) { log_.Violation(what); }

// Zero means no run has been seen yet. Runs while idle are ignored because they belong to no
// transaction.
void Bus::NoteSclRun(unsigned level, double nanos) {
    if (phase_ == Phase::Idle) {
        return;
    }
    double &shortest = level != 0 ? shortest_high_ : shortest_low_;
    if (shortest == 0 || nanos < shortest) {
        shortest = nanos;
    }
}

// Called at a stop: each addressed chip is compared with its own minimums, and its address is
// shown with the read bit cleared (0x91 as 90). The minimums are then reset for the next
// transaction.
void Bus::CheckClockTimes() {
    for (const auto &[device, address] : addressed_) {
        const struct {
            const char *level;
            double seen, needed;
        } runs[] = {{"high", shortest_high_, device->MinSclHighNanos()},
                    {"low", shortest_low_, device->MinSclLowNanos()}};
        for (const auto &run : runs) {
            if (run.seen == 0 || run.seen >= run.needed) {
                continue;
            }
            char text[120];
            std::snprintf(text, sizeof text, "SCL %s for %.2f us in a transaction with %02X, whose chip needs %.2f us",
                          run.level, run.seen / 1000.0, address & 0xFE, run.needed / 1000.0);
            Violation(text);
        }
    }
    addressed_.clear();
    shortest_high_ = shortest_low_ = 0;
}

bool Bus::CheckCutShort(const char *condition, const char *lines) {
    // The clock pulse of a start or stop is itself sampled as the first bit of
    // a byte; only a later one means the byte was cut short.
    if ((phase_ == Phase::MasterByte || phase_ == Phase::SlaveByte) && bits_ > 1) {
        char text[96];
        std::snprintf(text, sizeof text, "%s inside a byte, after %u bits (%s)", condition, bits_ - 1, lines);
        Violation(text);
        return true;
    }
    // Returns whether a violation was reported. OnStop uses this to skip its own check after one.
    if (phase_ == Phase::SlaveAck || phase_ == Phase::MasterAck) {
        char text[64];
        std::snprintf(text, sizeof text, "%s during the acknowledge clock", condition);
        Violation(text);
        return true;
    }
    return false;
}

// Bit 0 is SCL, bit 1 is SDA and bit 2 is D2. Masking with levels keeps a pushed line only while
// it is driven 1, since only a high push can fight a low pull.
void Bus::Drive(unsigned levels, unsigned pushed) {
    scl_master_ = levels & 1u;
    sda_master_ = (levels >> 1) & 1u;
    d2_ = (levels >> 2) & 1u;
    pushed_ = pushed & levels & (kSclBit | kSdaBits);
    Settle();
}

void Bus::Settle() {
    if (scl_held_ && (pushed_ & kSclBit) != 0) {
        // The master's driver wins: the chip cannot hold the clock, and the
        // bit it held back misses this clock pulse.
        Violation("SCL driven high by the master while a chip holds it low (clock stretching)");
        scl_held_ = false;
    }
    // The old levels are kept so that the edge index covers the change this call makes.
    const unsigned old_scl = scl_, old_sda = sda_;
    const unsigned scl = SclLine();
    scl_ = scl;
    const unsigned sda = Wired();
    sda_ = sda;
    CheckConflicts();
    switch (kEdges[old_scl << 3 | old_sda << 2 | scl << 1 | sda]) {
    case Edge::None:
    case Edge::SdaWhileSclLow: break;
    case Edge::Start: OnStart(); break;
    case Edge::Stop: OnStop(); break;
    case Edge::RiseWithSda:
        // Read as data set up first, then the clock: no start or stop.
        Violation("SCL and SDA changed in the same pin state (SCL rising)");
        [[fallthrough]];
    case Edge::Rise: OnRise(); break;
    case Edge::FallWithSda:
        // Read as the clock falling first, then the data: no start or stop.
        Violation("SCL and SDA changed in the same pin state (SCL falling)");
        [[fallthrough]];
    case Edge::Fall:
        OnFall();
        // OnFall may have put a new chip bit or an acknowledge on device_sda_, so SDA is
        // recomputed within the same pin state.
        sda_ = Wired();
        CheckConflicts();
        break;
    }
}

void Bus::OnStart() {
    ++starts;
    // The transaction counters are reset only on a fresh start, so a repeated start keeps one
    // transaction's clock-time check.
    const bool repeated = phase_ != Phase::Idle;
    CheckCutShort("start", "SDA fell while SCL high");
    log_.Start(repeated);
    if (!repeated) {
        bytes_written_ = 0;
        addressed_.clear();
        shortest_high_ = shortest_low_ = 0;
    }
    for (auto &device : devices) {
        device->OnStart();
    }
    phase_ = Phase::MasterByte;
    bits_ = 0;
    shift_ = 0;
    expect_address_ = true;
    selected_ = nullptr;
    device_sda_ = 1;
}

void Bus::OnStop() {
    ++stops;
    if (phase_ != Phase::Idle) {
        // A chip still selected in SlaveByte means the master acknowledged the last read byte; a
        // not-acknowledge clears selected_ in HandleFall.
        if (!CheckCutShort("stop", "SDA rose while SCL high") && phase_ == Phase::SlaveByte && selected_ != nullptr) {
            Violation("stop after an acknowledged read byte (the last byte read must be not acknowledged)");
        }
        log_.Stop();
        CheckClockTimes();
    }
    for (auto &device : devices) {
        device->OnStop();
    }
    phase_ = Phase::Idle;
    selected_ = nullptr;
    device_sda_ = 1;
}

void Bus::OnRise() {
    switch (phase_) {
    case Phase::Idle: break;
    case Phase::MasterByte:
    case Phase::SlaveByte:
        // Bits arrive most significant first; eight rises fill shift_.
        shift_ = static_cast<uint8_t>(shift_ << 1 | sda_);
        ++bits_;
        break;
    case Phase::SlaveAck:
    case Phase::MasterAck:
        // SDA low at the acknowledge clock's rise means acknowledged.
        acknowledged_ = sda_ == 0;
        log_.Acknowledge(acknowledged_);
        break;
    }
}

// bytes_written_ counts from 1 since the fresh start, and nack_byte 0 refuses none; with nack_byte
// 2, the first byte after the address is refused. Only the first device that responds is tried,
// and it is selected only if OnAddress accepts. addressed_ holds each device once.
void Bus::MasterByteDone() {
    ++bytes_written_;
    const bool refused = nack_byte != 0 && bytes_written_ == nack_byte;
    log_.Byte(shift_);
    bool ack = false;
    if (expect_address_) {
        expect_address_ = false;
        reading_ = (shift_ & 1) != 0;
        selected_ = nullptr;
        if (!refused) {
            for (auto &device : devices) {
                if (device->Responds(shift_)) {
                    if (device->OnAddress(shift_)) {
                        selected_ = device.get();
                        bool known = false;
                        for (const auto &entry : addressed_) {
                            known = known || entry.first == selected_;
                        }
                        if (!known) {
                            addressed_.emplace_back(selected_, shift_);
                        }
                    }
                    break;
                }
            }
        }
        ack = selected_ != nullptr;
    } else {
        ack = !refused && selected_ != nullptr && selected_->OnWrite(shift_);
    }
    // The chip's acknowledge is SDA low during the next clock.
    device_sda_ = ack ? 0 : 1;
    phase_ = Phase::SlaveAck;
}

// Bit n of stretch_after holds SCL after bit position n, so 1 << 9 holds it after the acknowledge
// clock. While held, the chip releases SDA and keeps the withheld bit.
void Bus::OnFall() {
    // The bit position this falling edge ends (0: the clock pulse of a start).
    const unsigned position =
        phase_ == Phase::SlaveAck || phase_ == Phase::MasterAck ? 9u : (phase_ == Phase::Idle ? 0u : bits_);
    HandleFall();
    if (position != 0 && selected_ != nullptr && ((stretch_after >> position) & 1u) != 0) {
        scl_held_ = true;
        withheld_sda_ = device_sda_;
        device_sda_ = 1;
    }
}

void Bus::HandleFall() {
    switch (phase_) {
    case Phase::Idle: break;
    case Phase::MasterByte:
        // The falling edge after the eighth rise completes the byte.
        if (bits_ == 8) {
            MasterByteDone();
        }
        break;
    case Phase::SlaveAck:
        bits_ = 0;
        shift_ = 0;
        if (reading_) {
            // The chip puts its first bit (the MSB) on SDA now, so it is valid before the next
            // rise.
            phase_ = Phase::SlaveByte;
            out_ = selected_ != nullptr ? selected_->OnRead() : 0xFF;
            device_sda_ = out_ >> 7;
        } else {
            phase_ = Phase::MasterByte;
            device_sda_ = 1;
        }
        break;
    case Phase::SlaveByte:
        // After eight bits the chip releases SDA for the master's acknowledge.
        if (bits_ == 8) {
            log_.Byte(shift_);
            phase_ = Phase::MasterAck;
            device_sda_ = 1;
        } else {
            // With bits_ bits already sent, the next one is bit 7 - bits_; after 3 bits, bit 4
            // goes out.
            device_sda_ = (out_ >> (7 - bits_)) & 1u;
        }
        break;
    case Phase::MasterAck:
        // A not-acknowledge tells the chip the read is over: it lets go of
        // the line and waits for a stop or a start.
        if (!acknowledged_) {
            selected_ = nullptr;
        }
        // After a not-acknowledge selected_ is null, so out_ is 0xFF and SDA stays released.
        out_ = selected_ != nullptr ? selected_->OnRead() : 0xFF;
        phase_ = Phase::SlaveByte;
        bits_ = 0;
        shift_ = 0;
        device_sda_ = out_ >> 7;
        break;
    }
}

}  // namespace ftsim
