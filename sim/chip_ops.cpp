#include "sim/chip_ops.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "adapters/d2xx_api.h"

namespace ftsim {

namespace {

constexpr uint8_t kModeMpsse = 0x02;  // FT_SetBitMode: the MPSSE (H chips)

// The processor's clock (ns from when MPSSE mode was set) and the simulator's.
double MpsseNs(const Simulator &sim, Simulator::Clock::time_point t) {
    return std::chrono::duration<double, std::nano>(t - sim.mpsse_origin).count();
}
Simulator::Clock::time_point MpsseTime(const Simulator &sim, double ns) {
    return sim.mpsse_origin + std::chrono::nanoseconds(std::llround(ns));
}

// `work` runs the processor from at_ns on: the bus's time and the capture
// follow its clock meanwhile, and the bit-bang engine and the USB clock
// (untimed) take up from where it ends.
template <typename Work>
void OnMpsseClock(Simulator &sim, double at_ns, Work work) {
    Mpsse &mpsse = *sim.mpsse;
    sim.mpsse_pins.Begin(std::max(at_ns, mpsse.IdleAt()));
    work();
    sim.mpsse_pins.End(mpsse.IdleAt());
    sim.engine_end = MpsseTime(sim, mpsse.IdleAt());
    if (!sim.Timed()) {
        sim.usb_clock = std::max(sim.usb_clock, sim.engine_end);
    }
}

// The replies move from the processor's FIFO toward the host (the driver
// reads on while its buffer has room; the processor's FIFO is the chip's, so
// the way on holds none of the chip's), each no earlier than now_ns, and a
// send-immediate sends the packet once the replies before it are in. A
// processor that waited for room goes on as bytes leave.
void ForwardReplies(Simulator &sim, double now_ns) {
    Mpsse &mpsse = *sim.mpsse;
    constexpr std::size_t kNoChipFifo = 0;
    for (;;) {
        const auto &replies = mpsse.Replies();
        const auto &sends = mpsse.SendImmediates();
        // A reply queued before a send-immediate that ran at the same time
        // goes with it.
        if (!sends.empty() && (replies.empty() || replies.front().ready_ns > sends.front())) {
            sim.to_host->SendNow(MpsseTime(sim, std::max(sends.front(), now_ns)));
            mpsse.TakeSendImmediate();
            continue;
        }
        if (replies.empty() || !sim.to_host->Room(kNoChipFifo)) {
            return;
        }
        const double at = std::max(replies.front().ready_ns, now_ns);
        uint8_t byte = 0;
        if (mpsse.Stalled()) {
            OnMpsseClock(sim, at, [&] { mpsse.Read(&byte, 1, at); });
        } else {
            mpsse.Read(&byte, 1, at);
        }
        sim.to_host->Sample(byte, MpsseTime(sim, at));
    }
}

ChipWriteResult MpsseWrite(Simulator &sim, const uint8_t *bytes, uint32_t count, Simulator::Clock::time_point arrival) {
    Mpsse &mpsse = *sim.mpsse;
    double at = MpsseNs(sim, sim.Timed() ? arrival : sim.usb_clock);
    Faults &faults = sim.faults;
    const bool refused = faults.write_short_from != 0 && ++faults.short_writes_seen >= faults.write_short_from;
    // The chip's FIFO from the host takes a FIFO's worth, and the next as the
    // processor has carried that out; nothing while it waits for room
    // toward the host or for ever.
    const std::size_t fifo = sim.Type().from_host_fifo;
    double in_fifo = at;
    uint32_t taken = 0;
    while (!refused && taken < count && !mpsse.Stalled() && !mpsse.Stuck()) {
        const auto n = static_cast<uint32_t>(std::min<std::size_t>(fifo, count - taken));
        in_fifo = at;
        OnMpsseClock(sim, at, [&] { mpsse.Write(bytes + taken, n, at); });
        ForwardReplies(sim, at);
        taken += n;
        at = std::max(at, mpsse.IdleAt());
    }
    return {taken, MpsseTime(sim, in_fifo)};
}

}  // namespace

void ChipOpen(Simulator &sim) {
    sim.open = true;
    sim.stalled.clear();
    sim.bitbang = false;
    sim.mpsse_mode = false;
    sim.usb_in.SetPacketBytes(sim.Type().packet_bytes);
    sim.mask = 0;
    sim.ApplyDrive();
}

bool ChipSetBitMode(Simulator &sim, uint8_t mask, uint8_t mode) {
    if (mode == kModeMpsse && sim.Type().mpsse) {
        // The processor drives the pins itself; the mask means nothing to it.
        sim.bitbang = sim.sync = false;
        sim.mask = 0;
        sim.stalled.clear();
        sim.mpsse_mode = true;
        sim.mpsse_origin = sim.UsbNow();
        if (!sim.mpsse) {
            sim.mpsse = std::make_unique<Mpsse>(sim.Type(), sim.bus, sim.mpsse_pins);
        }
        OnMpsseClock(sim, 0, [&] { sim.mpsse->Reset(0); });
        return true;
    }
    if (mode != D2XX_MODE_RESET && mode != D2XX_MODE_ASYNC_BITBANG && mode != D2XX_MODE_SYNC_BITBANG) {
        return false;
    }
    sim.mpsse_mode = false;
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
    return static_cast<uint32_t>(std::lround(kBase / divisor));
}

ChipWriteResult ChipWrite(Simulator &sim, const uint8_t *bytes, uint32_t count, Simulator::Clock::time_point arrival) {
    if (sim.mpsse_mode) {
        return MpsseWrite(sim, bytes, count, arrival);
    }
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
    if (sim.mpsse_mode) {
        ForwardReplies(sim, MpsseNs(sim, sim.UsbNow()));
        return;
    }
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
    if (rx && sim.mpsse_mode) {
        // The processor's FIFO emptied; one that waited for room goes on.
        std::array<uint8_t, kPacketBytes> dropped{};
        const double now = MpsseNs(sim, sim.UsbNow());
        OnMpsseClock(sim, now, [&] {
            while (sim.mpsse->Read(dropped.data(), dropped.size(), now) != 0) {
            }
        });
    }
    if (rx) {
        sim.to_host->Purge(sim.UsbNow());
    }
    if (tx) {
        sim.stalled.clear();
    }
}

}  // namespace ftsim
