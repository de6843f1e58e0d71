#include "sim/chip_ops.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "adapters/d2xx_api.h"

namespace ftsim {

void ChipOpen(Simulator &sim) {
    sim.open = true;
    sim.stalled.clear();
    sim.bitbang = false;
    sim.mask = 0;
    sim.ApplyDrive();
}

bool ChipSetBitMode(Simulator &sim, uint8_t mask, uint8_t mode) {
    if (mode != D2XX_MODE_RESET && mode != D2XX_MODE_ASYNC_BITBANG && mode != D2XX_MODE_SYNC_BITBANG) {
        return false;
    }
    sim.bitbang = mode != D2XX_MODE_RESET;
    sim.sync = mode == D2XX_MODE_SYNC_BITBANG;
    sim.mask = sim.bitbang ? mask : 0;
    sim.ApplyDrive();
    return true;
}

uint32_t BaudFromDivisor(uint16_t value, uint16_t index) {
    constexpr double kBase = 3000000.0;  // 48 MHz / 16
    // Eighths of the divisor, by the 3-bit code (AN232B-05, FT232B/R).
    constexpr unsigned kEighths[8] = {0, 4, 2, 1, 3, 5, 6, 7};
    const unsigned whole = value & 0x3FFFu;
    const unsigned code = (value >> 14u) | ((index & 1u) << 2u);
    if (whole == 0 && code == 0) {
        return 3000000;
    }
    if (whole == 1 && code == 0) {
        return 2000000;
    }
    const double divisor = whole + kEighths[code] / 8.0;
    return static_cast<uint32_t>(kBase / divisor + 0.5);
}

ChipWriteResult ChipWrite(Simulator &sim, const uint8_t *bytes, uint32_t count, Simulator::Clock::time_point arrival) {
    auto start = arrival;
    if (sim.Timed() && sim.engine_end > start) {
        start = sim.engine_end;
    }
    sim.write_start = start;
    double entry_ns = 0;
    uint32_t taken = count;
    if (count != 0) {
        if (!sim.bitbang) {
            sim.log.Violation("FT_Write with bit-bang mode off: the bytes went to the serial port");
        }
        // A chip that stopped taking bytes (the fault) takes none of them.
        Faults &faults = sim.faults;
        const bool refused = faults.write_short_from != 0 && ++faults.short_writes_seen >= faults.write_short_from;
        const uint32_t applied = refused ? 0 : sim.ApplyPinStates(bytes, count, entry_ns);
        // A stalled engine: the chip's FIFO takes what it holds, the rest is
        // never taken.
        const uint32_t fifo = refused ? 0 : static_cast<uint32_t>(sim.Type().from_host_fifo);
        const uint32_t waiting = std::min<uint32_t>(count - applied, fifo);
        sim.stalled.assign(bytes + applied, bytes + applied + waiting);
        taken = applied + waiting;
        sim.pin_states += taken;
    }
    return {taken, start + std::chrono::nanoseconds(static_cast<long long>(entry_ns))};
}

void ChipResume(Simulator &sim) {
    if (sim.stalled.empty()) {
        return;
    }
    std::vector<uint8_t> states;
    states.swap(sim.stalled);
    const auto now = Simulator::Clock::now();
    sim.write_start = sim.Timed() && sim.engine_end > now ? sim.engine_end : now;
    double entry_ns = 0;
    const uint32_t applied = sim.ApplyPinStates(states.data(), static_cast<uint32_t>(states.size()), entry_ns);
    sim.stalled.assign(states.begin() + static_cast<std::ptrdiff_t>(applied), states.end());
}

void ChipPurge(Simulator &sim, bool rx, bool tx) {
    if (rx) {
        sim.to_host->Purge(sim.UsbNow());
    }
    if (tx) {
        sim.stalled.clear();
    }
}

}  // namespace ftsim
