// The I2C-bus timing limits the link paces its waveforms against, and the
// adapter's pin-state clock that turns a baud setting into time. Private to
// the link.
//
// Limits: NXP UM10204, the I2C-bus standard (characteristics of the SDA
// and SCL bus lines), in nanoseconds, master side. The PCF8583 clock is a
// standard-mode part; the DS1621 and the 24C16 take fast mode.
#pragma once

#include <cstdint>

namespace timing {

struct Limits {
    long scl_hz;  // fSCL: highest clock frequency
    long low;     // tLOW: SCL low
    long high;    // tHIGH: SCL high
    long su_sta;  // tSU;STA: SCL high before a (repeated) start
    long hd_sta;  // tHD;STA: start to the first SCL fall
    long su_sto;  // tSU;STO: SCL high before a stop
    long buf;     // tBUF: stop to the next start
    long su_dat;  // tSU;DAT: SDA set to SCL rise
    long hd_dat;  // tHD;DAT: SCL fall to SDA change
};

constexpr Limits kStandardMode = {.scl_hz = 100000,
                                  .low = 4700,
                                  .high = 4000,
                                  .su_sta = 4700,
                                  .hd_sta = 4000,
                                  .su_sto = 4000,
                                  .buf = 4700,
                                  .su_dat = 250,
                                  .hd_dat = 0};
constexpr Limits kFastMode = {.scl_hz = 400000,
                              .low = 1300,
                              .high = 600,
                              .su_sta = 600,
                              .hd_sta = 600,
                              .su_sto = 600,
                              .buf = 1300,
                              .su_dat = 100,
                              .hd_dat = 0};

// The shortest time a waveform holds the lines for each limit, in pin states
// (inside one adapter write; between writes the lines hold for a USB round
// trip more). period: one whole SCL clock.
struct Shape {
    int period, low, high, su_sta, hd_sta, su_sto, buf, su_dat, hd_dat;
};

// ---- The FT232R's pin-state clock -------------------------------------------
// Baud = 3 MHz / divisor, the divisor in eighths (n + 0, 1/8, ..., 7/8); in
// bit-bang mode the pins take 16 states per baud period, so one state lasts
// divisor / 48 MHz: divisor_eighths / 384 MHz. Published errata: real pulses
// run long and irregular, never short; so every time below is met with a
// quarter to spare, at the rate the chip really gives.
constexpr long long kBaudClockEighths = 8 * 3000000LL;  // 3 MHz, in eighths of the divisor
constexpr long long kStatesPerBaud = 16;
constexpr long long kNsPerSecond = 1000000000LL;
constexpr long long kMarginNum = 5;  // every time at least 5/4 of its limit
constexpr long long kMarginDen = 4;

// The divisor the chip takes for a baud setting, in eighths: the nearest.
constexpr long long DivisorEighths(std::uint32_t baud) { return (2 * kBaudClockEighths + baud) / (2LL * baud); }

// True if the chip's divisor for this setting is exact (the baud it gives is
// the baud asked).
constexpr bool ExactOnChip(std::uint32_t baud) { return DivisorEighths(baud) * baud == kBaudClockEighths; }

// True if `states` pin states at this baud last at least the margin over
// `limit_ns`: states x divisor_eighths / 384 MHz >= 5/4 x limit.
constexpr bool Covers(int states, std::uint32_t baud, long long limit_ns) {
    return states * DivisorEighths(baud) * kNsPerSecond * kMarginDen >=
           limit_ns * kMarginNum * kStatesPerBaud * kBaudClockEighths;
}

// Every time of the shape at this baud within the limits, with the margin.
constexpr bool Paces(const Shape &shape, std::uint32_t baud, const Limits &limits) {
    return Covers(shape.period, baud, kNsPerSecond / limits.scl_hz) && Covers(shape.low, baud, limits.low) &&
           Covers(shape.high, baud, limits.high) && Covers(shape.su_sta, baud, limits.su_sta) &&
           Covers(shape.hd_sta, baud, limits.hd_sta) && Covers(shape.su_sto, baud, limits.su_sto) &&
           Covers(shape.buf, baud, limits.buf) && Covers(shape.su_dat, baud, limits.su_dat) &&
           Covers(shape.hd_dat, baud, limits.hd_dat);
}

// An engine's pacing: the shape of its waveforms, and the baud it sets for
// each mode.
struct Pacing {
    Shape shape;
    std::uint32_t standard_baud;
    std::uint32_t fast_baud;
};

// Both modes' times kept with the margin.
constexpr bool Paces(const Pacing &pacing) {
    return Paces(pacing.shape, pacing.standard_baud, kStandardMode) && Paces(pacing.shape, pacing.fast_baud, kFastMode);
}

}  // namespace timing
