#include "sim/room.h"

#include <cmath>

namespace ftsim {

namespace {

constexpr double kDefaultCelsius = 21.0;  // a room until told otherwise
constexpr double kTwoPi = 6.283185307179586;

// The drift: two slow waves (periods in seconds, amplitudes in degrees) and
// noise of up to +-0.04 degree.
constexpr double kDriftSlowPeriod = 47.0, kDriftSlowAmplitude = 0.22;
constexpr double kDriftFastPeriod = 11.0, kDriftFastAmplitude = 0.12;
constexpr double kNoiseSpan = 0.08;

}  // namespace

Room::Room() : since_(std::chrono::steady_clock::now()), celsius_(kDefaultCelsius) {}

void Room::SetSwing(double amplitude, double period_seconds) {
    swing_amplitude_ = period_seconds > 0 ? amplitude : 0;
    swing_period_ = period_seconds;
}

double Room::Celsius() {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since_).count();
    const double swing = swing_period_ > 0 ? swing_amplitude_ * std::sin(kTwoPi * seconds / swing_period_) : 0.0;
    if (!drift_) {
        return celsius_ + swing;
    }
    // xorshift32: the same noise on every run.
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    const double noise = (static_cast<double>(noise_state_ % 1001u) / 1000.0 - 0.5) * kNoiseSpan;
    return celsius_ + swing + kDriftSlowAmplitude * std::sin(kTwoPi * seconds / kDriftSlowPeriod) +
           kDriftFastAmplitude * std::sin(kTwoPi * seconds / kDriftFastPeriod) + noise;
}

}  // namespace ftsim
