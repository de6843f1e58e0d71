// VCD capture of the pin states: 1-bit wires scl, sda_m (the master's drive)
// and sda (the bus), in real time. Only changes are written.
//
// Time axis, in nanoseconds from the start of the capture: each pin state
// lasts what the adapter's pacing gave it (1 / (16 x baud) s at the baud set
// when it went out, or longer and irregular with FTSIM_PACING). Between adapter calls the lines hold their last
// state: with the timing model on, for as long as passed on the simulator's
// clock (the USB round trips and whatever the program did meanwhile); with it
// off, for no time at all (a write's states follow the last write's at once).
// The lines as they were at the start are held 1 us before the first state.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace ftsim {

class Capture {
public:
    using Clock = std::chrono::steady_clock;

    ~Capture() { Stop(); }

    bool Start(const char *path, unsigned lines);
    void Stop();  // writes the closing timestamp: the end of the last state
    [[nodiscard]] bool Active() const { return file_ != nullptr; }

    // A write's states are about to go out. Timed: the first is applied at
    // `start` on the simulator's clock (no earlier than the end of the last
    // state); untimed: right after the last state.
    void BeginWrite(bool timed, Clock::time_point start);

    // The next pin state was applied, lasting state_ns as the chip paced it;
    // lines: bit 0 scl, bit 1 sda_m, bit 2 sda.
    void Sample(unsigned lines, double state_ns) {
        const double at = end_ns_;
        end_ns_ += state_ns;
        if (lines != lines_) {
            Write(lines, at);
        }
    }

private:
    void Write(unsigned lines, double at_ns);

    std::FILE *file_ = nullptr;
    Clock::time_point origin_{};
    double end_ns_ = 0;  // end of the last state, ns from the start
    unsigned lines_ = 0;
};

}  // namespace ftsim
