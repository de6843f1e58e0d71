// The adapter entry points (adapters/d2xx_api.h) over the simulated adapter.
#include "sim/ftsim.h"
#define D2XX_EXPORT FTSIM_API
#include "adapters/d2xx_api.h"
#include "sim/simulator.h"

#include <chrono>

using ftsim::Sim;
using ftsim::Simulator;

namespace {

// The handle is the address of the simulator; nothing else is accepted.
FT_HANDLE Handle() { return &Sim(); }

bool Valid(FT_HANDLE handle) { return Sim().open && handle == Handle(); }

}  // namespace

extern "C" {

FT_STATUS D2XX_CALL FT_Open(int device_index, FT_HANDLE *handle) {
    Simulator &sim = Sim();
    if (!sim.environment_applied) {
        if (FTSIM_ConfigureFromEnvironment() != 0) {
            return D2XX_DEVICE_NOT_FOUND;
        }
        sim.environment_applied = true;
    }
    if (handle == nullptr) {
        return D2XX_INVALID_PARAMETER;
    }
    if (device_index != 0 || sim.faults.open) {
        return D2XX_DEVICE_NOT_FOUND;
    }
    // Opened afresh: bit-bang mode off until FT_SetBitMode.
    sim.open = true;
    sim.bitbang = false;
    sim.mask = 0;
    sim.ApplyDrive();
    *handle = Handle();
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, uint32_t baud_rate) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (sim.faults.baud) {
        return D2XX_IO_ERROR;
    }
    if (baud_rate == 0) {
        return D2XX_INVALID_PARAMETER;
    }
    sim.baud = baud_rate;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetBitMode(FT_HANDLE handle, unsigned char mask, unsigned char mode) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (sim.faults.bitmode) {
        return D2XX_IO_ERROR;
    }
    if (mode != D2XX_MODE_RESET && mode != D2XX_MODE_ASYNC_BITBANG && mode != D2XX_MODE_SYNC_BITBANG) {
        return D2XX_INVALID_PARAMETER;
    }
    sim.bitbang = mode != D2XX_MODE_RESET;
    sim.sync = mode == D2XX_MODE_SYNC_BITBANG;
    sim.mask = sim.bitbang ? mask : 0;
    sim.ApplyDrive();
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void *buffer, uint32_t count, uint32_t *written) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (buffer == nullptr && count != 0) {
        return D2XX_INVALID_PARAMETER;
    }
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    ++sim.writes;
    ftsim::Faults &faults = sim.faults;
    if (faults.write_from != 0 && ++faults.writes_seen >= faults.write_from) {
        sim.Wait();
        sim.calls.Write(bytes, count, false);
        if (written != nullptr) {
            *written = 0;
        }
        return D2XX_IO_ERROR;
    }
    sim.calls.Write(bytes, count, true);
    // The states reach the chip one USB round trip from now, then go out at
    // the bit-bang clock; the call returns when the last one is applied.
    const auto start = ftsim::Simulator::Clock::now() + std::chrono::microseconds(sim.latency_us);
    sim.write_start = start;
    if (count != 0) {
        if (!sim.bitbang) {
            sim.log.Violation("FT_Write with bit-bang mode off: the bytes went to the serial port");
        }
        sim.pin_states += count;
        sim.ApplyPinStates(bytes, count);
    }
    if (sim.Timed()) {
        sim.WaitUntil(start + std::chrono::nanoseconds(static_cast<long long>(count * sim.StateNanos())));
    }
    if (written != nullptr) {
        *written = count;
    }
    return D2XX_OK;
}

#ifndef FTSIM_NO_GETBITMODE
FT_STATUS D2XX_CALL FT_GetBitMode(FT_HANDLE handle, unsigned char *pins) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (pins == nullptr) {
        return D2XX_INVALID_PARAMETER;
    }
    ++sim.getbitmodes;
    sim.Wait();
    ftsim::Faults &faults = sim.faults;
    const bool failed = faults.getbitmode_from != 0 && ++faults.gets_seen >= faults.getbitmode_from;
    if (failed || !sim.bitbang) {
        sim.calls.GetBitMode(0, false);
        return D2XX_IO_ERROR;
    }
    const uint8_t value = sim.ReadPins();
    sim.calls.GetBitMode(value, true);
    *pins = value;
    return D2XX_OK;
}
#endif

#ifndef FTSIM_NO_READ
// The samples of synchronous bit-bang mode. The chip sends them in USB
// packets of 62 bytes; a part-filled packet waits for the latency timer.
FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void *buffer, uint32_t count, uint32_t *returned) {
    constexpr size_t kPacketData = 62;
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (returned == nullptr || (buffer == nullptr && count != 0)) {
        return D2XX_INVALID_PARAMETER;
    }
    *returned = 0;
    ++sim.reads;
    sim.Wait();
    ftsim::Faults &faults = sim.faults;
    if (faults.read_from != 0 && ++faults.reads_seen >= faults.read_from) {
        sim.calls.Read(nullptr, 0, false);
        return D2XX_IO_ERROR;
    }
    const size_t queued = sim.rx.size();
    size_t n = count < queued ? count : queued;
    if (n < count) {
        // Short of samples: FT_Read waits out its timeout, or for ever.
        if (sim.read_timeout_ms == 0) {
            sim.log.Violation(
                "FT_Read with no timeout asks for more samples than will ever come: it would wait for ever");
        } else if (sim.Timed()) {
            sim.WaitUntil(ftsim::Simulator::Clock::now() + std::chrono::milliseconds(sim.read_timeout_ms));
        }
    } else if (n > queued / kPacketData * kPacketData && sim.Timed()) {
        sim.WaitUntil(ftsim::Simulator::Clock::now() + std::chrono::milliseconds(sim.latency_timer_ms));
    }
    if (faults.read_short && n > 0) {
        --n;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    for (size_t i = 0; i < n; ++i) {
        out[i] = sim.rx.front();
        sim.rx.pop_front();
    }
    sim.calls.Read(out, static_cast<uint32_t>(n), true);
    *returned = static_cast<uint32_t>(n);
    return D2XX_OK;
}
#endif

FT_STATUS D2XX_CALL FT_Purge(FT_HANDLE handle, uint32_t mask) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    sim.Wait();
    if ((mask & D2XX_PURGE_RX) != 0) {
        sim.rx.clear();
    }
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, uint32_t read_ms, uint32_t /*write_ms*/) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    sim.Wait();
    sim.read_timeout_ms = read_ms;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, unsigned char ms) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (ms < D2XX_LATENCY_MIN) {
        return D2XX_INVALID_PARAMETER;
    }
    sim.Wait();
    sim.latency_timer_ms = ms;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, uint32_t *count) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (count == nullptr) {
        return D2XX_INVALID_PARAMETER;
    }
    sim.Wait();
    *count = static_cast<uint32_t>(sim.rx.size());
    return D2XX_OK;
}

}  // extern "C"
