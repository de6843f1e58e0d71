// The internal write cycle of a chip's non-volatile memory, which starts at
// the stop of a write and keeps the chip busy for a while: the EEPROM's
// programming (it acknowledges nothing meanwhile), the thermometer's EEPROM
// copy (NVB reads 1). How long it lasts: FTSIM_WC_MICROS of bus time,
// FTSIM_WC_POLLS: until the Nth of the events the chip counts (its address
// byte, a configuration read), or FTSIM_WC_NEVER.
#pragma once

#include <chrono>

#include "sim/device.h"
#include "sim/ftsim.h"

namespace ftsim {

class WriteCycle {
public:
    explicit WriteCycle(long default_micros) : value_(default_micros) {}

    void Set(int kind, long value) {
        kind_ = kind;
        value_ = value;
        polls_ = 0;
    }
    void Start() {
        running_ = true;
        start_ = BusNow();
        polls_ = 0;
    }
    void End() { running_ = false; }

    // Whether the cycle still runs. counted: this is one of the events a
    // FTSIM_WC_POLLS cycle counts. never_ends: a fault holds it busy.
    [[nodiscard]] bool Running(bool counted, bool never_ends) {
        if (!running_) {
            return false;
        }
        if (never_ends) {
            return true;
        }
        switch (kind_) {
        case FTSIM_WC_MICROS: running_ = BusNow() - start_ < std::chrono::microseconds(value_); break;
        case FTSIM_WC_POLLS:
            if (counted) {
                ++polls_;
            }
            running_ = polls_ < value_;
            break;
        default: break;  // never ends
        }
        return running_;
    }

private:
    int kind_ = FTSIM_WC_MICROS;
    long value_;
    bool running_ = false;
    std::chrono::steady_clock::time_point start_{};
    long polls_ = 0;
};

}  // namespace ftsim
