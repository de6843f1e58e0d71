// The air around a simulated thermometer: the temperature its sensor sees at
// any moment. A set temperature, a swing of a given amplitude and period (a
// room warming and cooling), and for the demo a drift of a few tenths of a
// degree with a little sensor noise. The chip model samples it when a
// conversion ends; it knows nothing of registers or conversions.
#pragma once

#include <chrono>
#include <cstdint>

namespace ftsim {

class Room {
public:
    Room();

    void SetCelsius(double celsius) { celsius_ = celsius; }
    void SetDrift(bool on) { drift_ = on; }
    // Amplitude in degrees, period in seconds (0: no swing).
    void SetSwing(double amplitude, double period_seconds);

    // The temperature now, in degrees Celsius.
    [[nodiscard]] double Celsius();

private:
    std::chrono::steady_clock::time_point since_;
    double celsius_;
    bool drift_ = false;
    uint32_t noise_state_ = 0x2545F491u;
    double swing_amplitude_ = 0;
    double swing_period_ = 0;
};

}  // namespace ftsim
