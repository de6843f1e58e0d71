// Pin access through the adapter's driver library, bound at run time. Private
// to the link: the bus conditions (link.cpp) and the transfers (transfer.cpp)
// are built on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "i2c/waveforms.h"

namespace adapter {

// Load the library, bind its entry points, open adapter 0 at `baud` in
// asynchronous bit-bang mode with D0 and D1 as outputs. False on any failure.
[[nodiscard]] bool Open(std::uint32_t baud);

// After Open failed: the library's file name if the loader could not load
// it, else a null pointer.
[[nodiscard]] const char *MissingLibrary();

// One adapter write: the states reach the pins in order, and the pins hold
// the last one until the next write. True if the library reported success.
bool Write(const pins::State *states, std::size_t count);

// One sample of the pins' present levels (D7..D0). False if the read failed.
[[nodiscard]] bool Sample(pins::State &levels);

// Synchronous bursts: the library has every optional entry point of the
// adapter interface.
[[nodiscard]] bool HasBursts();

// How a burst went: whether its states reached the pins, and its samples came.
enum class BurstResult {
    kDone,         // states applied, every sample read
    kNotSent,      // a call failed before the states were handed over
    kSamplesLost,  // the states went out; their samples failed, were short or late
};

// States sent in synchronous bit-bang mode, and one sample read back per
// state: samples[i] holds the pins as they were just before states[i] was
// applied. The adapter is put in that mode first if it is not (Write puts it
// back).
[[nodiscard]] BurstResult Burst(const pins::State *states, std::size_t count, pins::State *samples);

// Whether SDA is known to be high on an idle bus: true after a transfer saw it
// so after its stop; false again after any write of the conditions.
[[nodiscard]] bool BusKnownFree();
void SetBusKnownFree(bool free);

// The pacing of the pin states: baud x 16 states per second. Set only when
// it changes. False if the library refused it.
[[nodiscard]] bool Pace(std::uint32_t baud);

}  // namespace adapter
