// Pin access through the adapter's driver library, bound at run time. Private
// to the link: the bus conditions (link.cpp) and the transfers (transfer.cpp)
// are built on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adapters/d2xx_api.h"
#include "i2c/waveforms.h"

namespace adapter {

namespace detail {

// The entry points' pointer types, as the interface's table holds them.
using WriteFn = decltype(D2XX_EntryPoints::FT_Write);
using GetBitModeFn = decltype(D2XX_EntryPoints::FT_GetBitMode);

// What the fixed waveforms' adapter calls read, kept by adapter.cpp after
// every change of mode, pace or bus state, so that the inline calls below are
// one check and the library call, as bare as a replay of the same calls.
struct Path {
    // FT_Write while a write at the pace given to Open needs nothing done
    // first: the adapter in asynchronous mode at that pace, the bus not known
    // free. Null otherwise.
    WriteFn write_at_open_pace = nullptr;
    GetBitModeFn get_bit_mode = nullptr;  // null until bound
    FT_HANDLE handle = nullptr;
};
extern Path g_path;

// After a write that came back short: no write is tried again until the
// next Open. Returns false.
bool ShortWrite();

// One FT_Write through `write`; true if the library reported success and took
// every state. A short count means the write timeout passed with states not
// taken: they never reach the pins.
inline bool WriteThrough(WriteFn write, FT_HANDLE handle, const pins::State *states, std::size_t count) {
    std::uint32_t written = 0;
    // The library only reads the buffer; its documented signature lacks the const.
    if (write(handle, const_cast<pins::State *>(states), static_cast<std::uint32_t>(count), &written) != D2XX_OK) {
        return false;
    }
    return written == count || ShortWrite();
}

// WriteAtOpenPace's other way: the pace set and the mode switched as needed.
bool WriteAtOpenPaceAfterSetUp(const pins::State *states, std::size_t count);

}  // namespace detail

// Load the library, bind its entry points, open adapter 0 at `open_baud` (the
// pace of WriteAtOpenPace) in asynchronous bit-bang mode with D0 and D1 as
// outputs. With a `burst_baud` (not 0) and a library that has bursts, at that
// baud instead and with no mode set: the first burst sets synchronous mode.
// Whatever an earlier Open set up is forgotten. False on any failure.
[[nodiscard]] bool Open(std::uint32_t open_baud, std::uint32_t burst_baud);

// After Open failed: the library's file name if the loader could not load
// it, else a null pointer.
[[nodiscard]] const char *MissingLibrary();

// One adapter write: the states reach the pins in order, and the pins hold
// the last one until the next write. True if the library reported success.
bool Write(const pins::State *states, std::size_t count);

// The pins in `outputs` driven at their bit of `levels`, the others made
// inputs (released: the line's pull-up and the chips set its level), in
// asynchronous bit-bang mode. Write and Burst make D0 and D1 outputs again.
// False if a library call failed.
bool SetPins(pins::State outputs, pins::State levels);

// Pace(the baud given to Open), then Write: the write of the conditions and
// bits the console operations are built on.
inline bool WriteAtOpenPace(const pins::State *states, std::size_t count) {
    const detail::Path &path = detail::g_path;
    if (path.write_at_open_pace == nullptr) {
        return detail::WriteAtOpenPaceAfterSetUp(states, count);
    }
    return detail::WriteThrough(path.write_at_open_pace, path.handle, states, count);
}

// One sample of the pins' present levels (D7..D0). False if the read failed.
[[nodiscard]] inline bool Sample(pins::State &levels) {
    const detail::Path &path = detail::g_path;
    if (path.get_bit_mode == nullptr) {
        return false;  // link not open
    }
    unsigned char sample = 0;
    if (path.get_bit_mode(path.handle, &sample) != D2XX_OK) {
        return false;
    }
    levels = sample;
    return true;
}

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

// The adapter's chip, as its library tells (FT_GetDeviceInfo at Open): one
// with bit-bang only (the FT232R, or a library that does not say), or an H
// chip with an MPSSE.
enum class Chip { kBitBangOnly, kFt232h, kFt2232h, kFt4232h };
[[nodiscard]] Chip ChipOf();

// The MPSSE can run transfers: the chip has one, and the library has every
// optional entry point (the replies come back through FT_Read).
[[nodiscard]] bool HasMpsse();

// The adapter is in MPSSE mode, set by MpsseWrite since the last Open or
// mode change: the command processor keeps the set-up it was given.
[[nodiscard]] bool InMpsse();

// Command bytes to the MPSSE in one FT_Write, the adapter put in that mode
// first if it is not (bit mode 0x02: the processor as at power-on, the
// chip's buffers purged). True if every byte was taken.
[[nodiscard]] bool MpsseWrite(const std::uint8_t *commands, std::size_t count);

// Exactly `count` reply bytes. False if a read failed or the replies stopped
// short: the mode is then unknown, and the next MpsseWrite sets it afresh.
[[nodiscard]] bool MpsseRead(std::uint8_t *replies, std::size_t count);

// The MPSSE's replies were out of step: the next MpsseWrite sets the mode
// afresh, purging what the chip holds.
void MpsseLost();

// Whether SDA is known to be high on an idle bus: true after a transfer saw it
// so after its stop; false again after any write of the conditions.
[[nodiscard]] bool BusKnownFree();
void SetBusKnownFree(bool free);

// The pacing of the pin states: baud x 16 states per second. Set only when
// it changes. False if the library refused it.
[[nodiscard]] bool Pace(std::uint32_t baud);

}  // namespace adapter
