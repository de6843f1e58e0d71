// The bus times a run of pin states holds, counted in states at compile
// time, so that an engine's pacing is checked against the waveforms it
// really sends (bus_timing.h's limits), not against a count written beside
// them. Private to the link.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "i2c/bus_timing.h"
#include "i2c/waveforms.h"

namespace pins {

// The waveforms one after another, as one adapter write would send them.
template <std::size_t... N>
constexpr std::array<State, (N + ...)> Join(const std::array<State, N> &...waveforms) {
    std::array<State, (N + ...)> states{};
    std::size_t at = 0;
    ((std::copy(waveforms.begin(), waveforms.end(), states.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
    return states;
}

// The shortest of each time in `states`, read as a bus analyser reads the
// wire: SCL is D0; SDA is the level D1 leaves it at (no device pulls it);
// state i holds the lines from step i to step i+1. SDA falling while SCL is
// high is a start, rising a stop; any other SDA change is data. A time the
// states never show is left at `kNotShown`. A state that moves both lines
// at once gives them no order on the wire: every time then counts as 0.
constexpr int kNotShown = 1 << 30;

template <std::size_t N>
constexpr timing::Shape ShapeOf(const std::array<State, N> &states) {
    timing::Shape shape = {kNotShown, kNotShown, kNotShown, kNotShown, kNotShown,
                           kNotShown, kNotShown, kNotShown, kNotShown};
    const auto shortest = [](int &time, int steps) { time = steps < time ? steps : time; };
    int rise = -1;  // step of the last SCL rise
    int fall = -1;  // of the last SCL fall
    int data = -1;  // of the last SDA change with SCL low
    int start = -1;
    int stop = -1;
    for (int i = 1; i < static_cast<int>(N); ++i) {
        const auto at = static_cast<std::size_t>(i);
        const bool scl = (states[at] & kScl) != 0;
        const bool sda = (states[at] & kSdaOut) != 0;
        const bool scl_moved = scl != ((states[at - 1] & kScl) != 0);
        const bool sda_moved = sda != ((states[at - 1] & kSdaOut) != 0);
        if (scl_moved && sda_moved) {
            return {};
        }
        if (scl_moved && scl) {
            if (rise >= 0) {
                shortest(shape.period, i - rise);
            }
            if (fall >= 0) {
                shortest(shape.low, i - fall);
            }
            if (data > fall) {
                shortest(shape.su_dat, i - data);
            }
            rise = i;
        } else if (scl_moved) {
            if (rise >= 0) {
                shortest(shape.high, i - rise);
            }
            if (start > rise) {
                shortest(shape.hd_sta, i - start);
            }
            fall = i;
        } else if (sda_moved && scl && !sda) {
            if (rise >= 0) {
                shortest(shape.su_sta, i - rise);
            }
            if (stop >= 0) {
                shortest(shape.buf, i - stop);
            }
            start = i;
        } else if (sda_moved && scl) {
            if (rise >= 0) {
                shortest(shape.su_sto, i - rise);
            }
            stop = i;
        } else if (sda_moved) {
            if (fall >= 0) {
                shortest(shape.hd_dat, i - fall);
            }
            data = i;
        }
    }
    return shape;
}

}  // namespace pins
