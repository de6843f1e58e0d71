#include "sim/simulator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "sim/calendar_clock.h"
#include "sim/eeprom.h"
#include "sim/thermometer.h"

namespace ftsim {

namespace {
constexpr uint8_t kUnusedInputs = 0xF8;  // D3..D7: pulled up when inputs
constexpr uint8_t kD1 = 0x02;
constexpr uint8_t kD2 = 0x04;
}  // namespace

std::chrono::steady_clock::time_point BusNow() { return Sim().Now(); }

Simulator &Sim() {
    static Simulator simulator;
    return simulator;
}

Simulator::Clock::time_point Simulator::Now() const {
    if (!in_write) {
        return Clock::now();
    }
    return write_start + std::chrono::nanoseconds(static_cast<long long>(write_elapsed_ns));
}

uint32_t Simulator::ApplyPinStates(const uint8_t *bytes, uint32_t count, double &entry_ns) {
    entry_ns = 0;
    if (!bitbang) {
        return count;
    }
    const uint8_t released = static_cast<uint8_t>(~mask & 0x07);
    const bool capturing = capture.Active();
    if (capturing) {
        capture.BeginWrite(Timed(), write_start);
    }
    unsigned drive = Drive();
    const bool timed = Timed();  // with no timing, no clock time to check
    const size_t fifo = Type().from_host_fifo;
    scl_run_timed = false;  // a run that began before this write
    in_write = true;
    write_elapsed_ns = 0;
    uint32_t i = 0;
    for (; i < count; ++i) {
        // The last byte of the write enters the chip's FIFO as this state
        // leaves it.
        if (i + fifo == count) {
            entry_ns = write_elapsed_ns;
        }
        if (sync) {
            // Sampled before the state is applied: the pins as the previous
            // one left them. No room toward the host: the engine waits.
            if (!to_host->Room(Type().to_host_fifo)) {
                break;
            }
            to_host->Sample(ReadPins(), UsbNow());
        }
        const double state_ns = pacing.Next(StateNanos());
        const unsigned next = (bytes[i] | released) & 0x07u;
        if ((next & 1u) != scl_level) {
            if (scl_run_timed && timed) {
                bus.NoteSclRun(scl_level, scl_run_ns);
            }
            scl_level = next & 1u;
            scl_run_ns = 0;
            scl_run_timed = true;
        }
        scl_run_ns += state_ns;
        if (next != drive) {
            drive = next;
            bus.Drive(drive);
        }
        latch = bytes[i];
        if (capturing) {
            capture.Sample(Lines(), state_ns);
        }
        write_elapsed_ns += state_ns;
    }
    in_write = false;
    engine_end = write_start + std::chrono::nanoseconds(static_cast<long long>(write_elapsed_ns));
    return i;
}

void MpssePins::Time(double at_ns) { sim_.write_elapsed_ns = at_ns; }

void MpssePins::Lines(unsigned lines) {
    // The lines before this change held from their own change until now.
    const double now = sim_.write_elapsed_ns;
    if (sim_.capture.Active()) {
        sim_.capture.Sample(lines_, now - lines_at_);
    }
    lines_ = lines;
    lines_at_ = now;
}

void MpssePins::Begin(double at_ns) {
    sim_.in_write = true;
    sim_.write_start = sim_.mpsse_origin;
    sim_.write_elapsed_ns = at_ns;
    // As for bit-bang writes: timed, the capture shows the time between two
    // calls; untimed, none.
    lines_ = sim_.Lines();
    lines_at_ = at_ns;
    if (sim_.capture.Active()) {
        sim_.capture.BeginWrite(sim_.Timed(), sim_.mpsse_origin + std::chrono::nanoseconds(std::llround(at_ns)));
    }
}

void MpssePins::End(double at_ns) {
    if (sim_.capture.Active()) {
        sim_.capture.Sample(lines_, at_ns - lines_at_);
    }
    lines_at_ = at_ns;
    sim_.in_write = false;
}

uint8_t Simulator::ReadPins() const {
    if (mpsse_mode && mpsse) {
        return mpsse->PadsLow();
    }
    // Outputs read as last written; inputs show their line: D0 the clock
    // line, D1 and D2 the data line, D3..D7 their pull-ups.
    uint8_t inputs = kUnusedInputs;
    if (bus.Scl() != 0) {
        inputs |= 0x01;
    }
    if (bus.Sda() != 0) {
        inputs |= kD1 | kD2;
    }
    uint8_t pins = static_cast<uint8_t>((latch & mask) | (inputs & ~mask));
    if (faults.d1_low) {
        pins = static_cast<uint8_t>(pins & ~kD1);
    }
    if (faults.d1_high) {
        pins = static_cast<uint8_t>(pins | kD1);
    }
    return pins;
}

void Simulator::ApplyDeviceFaults() {
    for (const auto &device : bus.devices) {
        if (auto *thermometer = dynamic_cast<Thermometer *>(device.get())) {
            thermometer->SetNeverDone(faults.therm_never_done);
            thermometer->SetCopyNeverEnds(faults.therm_copy_stuck);
        }
        if (auto *eeprom = dynamic_cast<Eeprom *>(device.get())) {
            eeprom->SetBusyForever(faults.eeprom_busy);
            eeprom->SetWriteProtect(faults.eeprom_write_protect);
        }
    }
}

void Simulator::Wait() const {
    ++usb_transfers;
    if (latency_us <= 0) {
        return;
    }
    WaitUntil(Clock::now() + std::chrono::microseconds(latency_us));
}

void Simulator::WaitUntil(Clock::time_point end) const {
    const auto now = Clock::now();
    if (now >= end) {
        return;
    }
#if !defined(_WIN32)
    // Long waits sleep through most of it (the host's sleep is fine-grained
    // here) and spin the last part, so the demo does not burn a core.
    constexpr auto kSpin = std::chrono::microseconds(200);
    if (end - now > 2 * kSpin) {
        std::this_thread::sleep_until(end - kSpin);
    }
#endif
    while (Clock::now() < end) {
    }
}

void Simulator::ClearFaults() {
    faults = Faults{};
    bus.nack_byte = 0;
    bus.sda_held_low = false;
    bus.wiring = {};
    bus.Refresh();
    ApplyDeviceFaults();
}

void Simulator::ClearCounters() {
    writes = pin_states = getbitmodes = reads = usb_transfers = 0;
    usb_in.ClearTimerWaits();
    bus.starts = bus.stops = 0;
}

void Simulator::ResetBus() {
    capture.Stop();
    bus.devices.clear();
    eeprom_file.clear();
    eeprom_file_chip = -1;
    ClearFaults();
    latency_us = 0;
    // What is on its way is dropped; the latency timer and the driver's
    // request size stay as set, like the bit mode of an adapter left open.
    usb_clock = std::max(usb_clock, Clock::now());
    to_host->Purge(usb_clock);
    stalled.clear();
    pacing.Exact();
    read_timeout_ms = 0;
    write_timeout_ms = 0;
    bus.Reset();
    log.Clear();
    calls.Clear();
    ClearCounters();
}

namespace {
template <typename T>
T *DeviceAt(int handle) {
    const auto &devices = Sim().bus.devices;
    if (handle < 0 || static_cast<size_t>(handle) >= devices.size()) {
        return nullptr;
    }
    return dynamic_cast<T *>(devices[static_cast<size_t>(handle)].get());
}
}  // namespace

Thermometer *ThermometerAt(int handle) { return DeviceAt<Thermometer>(handle); }
Eeprom *EepromAt(int handle) { return DeviceAt<Eeprom>(handle); }
CalendarClock *ClockAt(int handle) { return DeviceAt<CalendarClock>(handle); }

}  // namespace ftsim
