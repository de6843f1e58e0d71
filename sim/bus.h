// The I2C bus seen from the device side: the wired-AND data line and a
// table-driven pin-level state machine that turns line changes into bus
// events for the chips (start, stop, address, byte in, byte out).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/device.h"
#include "sim/transaction_log.h"

namespace ftsim {

class Bus {
public:
    explicit Bus(TransactionLog &log) : log_(log) {}

    // New levels driven by the master: bit 0 SCL, bit 1 SDA (D1), bit 2 D2
    // (0 only when D2 is an output written low, which pulls the data line
    // down too). `pushed`, the same bits: lines the master drives high
    // itself (a push-pull output written 1) rather than letting the pull-up
    // raise them. A chip pulling such a line low is in conflict with the
    // master: reported, and the master's driver wins (the line reads high;
    // a chip stretching the clock lets it go).
    void Drive(unsigned levels, unsigned pushed = 0);
    // Recompute the data line after a fault changed who pulls it.
    void Refresh();
    // Back to no transaction, every chip released; line levels kept.
    void Reset();
    // A run of SCL at `level` that lasted this long has just ended.
    void NoteSclRun(unsigned level, double nanos);

    // Clock stretching: after the falling edges of SCL that end the chosen
    // bit positions of a byte (bit n of stretch_after for position n: 1..8
    // the data bits, 9 the acknowledge clock), the addressed chip holds SCL
    // low, and lets its data line go until it is ready: the bit it sends next
    // appears just before it releases SCL. The bus has no clock of its own:
    // whoever keeps time calls ReleaseScl stretch_ns after the hold began.
    uint16_t stretch_after = 0;
    double stretch_ns = 0;
    // How long before it releases SCL the stretching chip drives its next
    // bit: the standard-mode data set-up time, tSU;DAT.
    static constexpr double kStretchSetupNs = 250;
    [[nodiscard]] bool SclHeld() const { return scl_held_; }
    void PresentHeldData();  // the stretching chip drives the bit it held back
    void ReleaseScl();       // and lets SCL go (its data first, if not yet)

    // A protocol violation or an electrical conflict, into the log.
    void Violation(const char *what);

    // SCL on the bus (the master's level, or low while a chip holds it).
    [[nodiscard]] unsigned Scl() const { return scl_; }
    [[nodiscard]] unsigned SdaMaster() const { return sda_master_; }
    [[nodiscard]] unsigned Sda() const { return sda_; }

    std::vector<std::unique_ptr<Device>> devices;

    // Faults: no chip acknowledges the Nth byte the master writes in a
    // transaction (0: off); a chip holds the data line low.
    unsigned long nack_byte = 0;
    bool sda_held_low = false;

    // Faults of the wiring between the adapter and the bus. A line without
    // its pull-up floats while nothing pulls it low: it keeps the level it
    // last had, as the line's capacitance holds it.
    struct Wiring {
        bool d1_open = false;  // D1 not tied to the data line: D2 alone is on it
        bool scl_pullup_missing = false;
        bool sda_pullup_missing = false;
        bool scl_held_low = false;  // a chip or a short to ground
    };
    Wiring wiring;
    // One of them on, and the lines recomputed.
    void SetWiring(bool Wiring::*fault);

    unsigned long starts = 0;
    unsigned long stops = 0;

private:
    enum class Phase : uint8_t {
        Idle,        // no transaction: clocks are ignored
        MasterByte,  // the master shifts a byte in (address or data)
        SlaveAck,    // ninth clock after a master byte: the chip acknowledges
        SlaveByte,   // the chip shifts a byte out
        MasterAck,   // ninth clock after a chip byte: the master acknowledges
    };

    // Drive's bits of the lines.
    static constexpr unsigned kSclBit = 0x01;
    static constexpr unsigned kD1Bit = 0x02;
    static constexpr unsigned kD2Bit = 0x04;
    static constexpr unsigned kSdaBits = kD1Bit | kD2Bit;

    [[nodiscard]] unsigned PulledLow() const {
        const unsigned d1 = wiring.d1_open ? 1u : sda_master_;
        return d1 & d2_ & device_sda_ & (sda_held_low ? 0u : 1u);
    }
    // A line nothing pulls low: high through its pull-up, or as it was
    // without one.
    [[nodiscard]] static unsigned Released(bool pullup_missing, unsigned was) { return pullup_missing ? was : 1u; }
    [[nodiscard]] unsigned Wired() const {
        if ((pushed_ & kSdaBits) != 0) {
            return 1u;
        }
        return PulledLow() != 0 ? Released(wiring.sda_pullup_missing, sda_) : 0u;
    }
    [[nodiscard]] unsigned SclLine() const {
        if (scl_held_ || wiring.scl_held_low || scl_master_ == 0) {
            return 0u;
        }
        return (pushed_ & kSclBit) != 0 ? 1u : Released(wiring.scl_pullup_missing, scl_);
    }
    // Both lines from who drives them now, and the bus events their change makes.
    void Settle();
    // Reports SDA driven high by the master and pulled low, as it begins.
    void CheckConflicts();
    void OnStart();
    void OnStop();
    void OnRise();
    void OnFall();
    void HandleFall();
    void MasterByteDone();
    // A start or stop inside a byte or on an acknowledge clock: reported, true.
    bool CheckCutShort(const char *condition, const char *lines);
    // At the end of a transaction: a chip that took part and was clocked
    // faster than it allows is reported.
    void CheckClockTimes();

    TransactionLog &log_;
    unsigned scl_ = 1, sda_master_ = 1, d2_ = 1, sda_ = 1;
    unsigned scl_master_ = 1;
    unsigned pushed_ = 0;        // lines the master drives high itself (Drive's bits)
    unsigned device_sda_ = 1;    // what the addressed chip drives (0 pulls low)
    bool scl_held_ = false;      // a chip stretches the clock
    unsigned withheld_sda_ = 1;  // the bit it will drive once it lets SCL go
    bool sda_conflict_ = false;  // reported once, as it begins

    Phase phase_ = Phase::Idle;
    unsigned bits_ = 0;   // bits of the current byte clocked so far
    uint8_t shift_ = 0;   // the byte as sampled on SCL rising
    uint8_t out_ = 0xFF;  // the byte the chip is shifting out
    bool expect_address_ = false;
    bool reading_ = false;             // direction bit of the last address byte
    bool acknowledged_ = false;        // level sampled on the last ninth clock was low
    unsigned long bytes_written_ = 0;  // master bytes in this transaction
    Device *selected_ = nullptr;

    // The transaction's shortest SCL high and low runs, and the chips that
    // acknowledged their address in it (with that address byte).
    double shortest_high_ = 0, shortest_low_ = 0;
    std::vector<std::pair<Device *, uint8_t>> addressed_;
};

}  // namespace ftsim
