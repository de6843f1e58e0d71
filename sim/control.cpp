// Control interface for tests: the bus, its chips, faults and observation.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "sim/calendar_clock.h"
#include "sim/eeprom.h"
#include "sim/ftsim.h"
#include "sim/simulator.h"
#include "sim/thermometer.h"

using namespace ftsim;

namespace {

// Copies at most size - 1 characters and always ends them with a NUL, but returns the full length,
// so a caller can pass a null buffer or size 0 to learn the length first. Example: 10 characters
// into size 4 writes 3 characters and the NUL, and returns 10.
size_t CopyOut(const std::string &text, char *buf, size_t size) {
    if (buf != nullptr && size != 0) {
        const size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
    }
    return text.size();
}

// A new chip must not answer an address another chip on the bus answers:
// such a bus would only show a wired-AND of two chips talking at once.
bool Collides(const Device &candidate) {
    for (const auto &device : Sim().bus.devices) {
        // Only even address bytes are tried, since Responds ignores the direction bit; the 128
        // values cover every 7-bit address, and one shared address is enough to refuse the new
        // chip.
        for (unsigned address = 0; address < 256; address += 2) {
            const auto byte = static_cast<uint8_t>(address);
            if (candidate.Responds(byte) && device->Responds(byte)) {
                return true;
            }
        }
    }
    return false;
}

// The new chip's handle is its place on the bus.
int AddDevice(std::unique_ptr<Device> device) {
    Simulator &sim = Sim();
    // A refused chip is destroyed with its unique_ptr on return, and the bus is left as it was.
    if (Collides(*device)) {
        return -1;
    }
    sim.bus.devices.push_back(std::move(device));
    // Run again whenever the set of chips changes, as FTSIM_SetFault runs it whenever the faults
    // change.
    sim.ApplyDeviceFaults();
    // The index of the chip just appended: the first chip on an empty bus gets handle 0, the next
    // 1.
    return static_cast<int>(sim.bus.devices.size() - 1);
}

// Keeps the low eight bits: 0x1A5 gives 0xA5, and -1 gives 0xFF.
uint8_t Byte(int value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

extern "C" {

void FTSIM_Reset(void) { Sim().ResetBus(); }

void FTSIM_SetLatencyMicros(long micros) {
    Simulator &sim = Sim();
    // Turning the latency off with the timing model on brings usb_clock up to the present, with
    // max keeping it from going back if it already runs ahead. Negative values are stored as 0.
    if (sim.Timed() && micros <= 0) {
        sim.usb_clock = std::max(sim.usb_clock, Simulator::Clock::now());  // stands still from here
    }
    sim.latency_us = micros < 0 ? 0 : micros;
}

int FTSIM_SetPacing(int min_percent, int max_percent) {
    constexpr int kNominal = 100;  // percent: states never run short
    // Both bounds are percent of the nominal state time: (100, 150) is taken, while (90, 120) or
    // (120, 110) return -1 and leave the pacing unchanged.
    if (min_percent < kNominal || max_percent < min_percent) {
        return -1;
    }
    Sim().pacing.Set(static_cast<unsigned>(min_percent), static_cast<unsigned>(max_percent));
    return 0;
}

int FTSIM_SetChip(int chip) {
    // Chip numbers outside FT232R..FT4232H return -1 and change nothing.
    if (chip < FTSIM_CHIP_FT232R || chip > FTSIM_CHIP_FT4232H) {
        return -1;
    }
    Simulator &sim = Sim();
    const auto kind = static_cast<ChipKind>(chip);
    // Choosing the chip already simulated returns 0 without the reset below, so an open handle and
    // its mode stay.
    if (kind == sim.chip) {
        return 0;
    }
    // The adapter that was there is gone, and with it its processor.
    sim.open = false;
    // Closing invalidates the handle, since the entry points check open; the modes, mask, stalled
    // states and processor are cleared before ApplyDrive so the pins are driven as for a chip with
    // no mode.
    sim.bitbang = sim.sync = sim.mpsse_mode = false;
    sim.mask = 0;
    sim.stalled.clear();
    sim.mpsse.reset();
    sim.ApplyDrive();
    sim.chip = kind;
    // The packetizer toward the host takes the new chip's packet size.
    sim.usb_in.SetPacketBytes(sim.Type().packet_bytes);
    return 0;
}

int FTSIM_AddThermometer(int address_pins) { return AddDevice(std::make_unique<Thermometer>(address_pins)); }

int FTSIM_AddEeprom(void) { return AddDevice(std::make_unique<Eeprom>()); }

int FTSIM_AddClock(int select) { return AddDevice(std::make_unique<CalendarClock>(select)); }

void FTSIM_ThermSetCelsius(int dev, double celsius) {
    // A handle that names no thermometer leaves everything unchanged; each setter below behaves
    // the same way for its kind of chip.
    if (Thermometer *chip = ThermometerAt(dev)) {
        chip->Surroundings().SetCelsius(celsius);
        chip->MeasureRoom();
    }
}

void FTSIM_ThermSetRaw(int dev, int temp_msb, int temp_lsb, int counter, int slope) {
    if (Thermometer *chip = ThermometerAt(dev)) {
        chip->SetRaw(Byte(temp_msb), Byte(temp_lsb), Byte(counter), Byte(slope));
    }
}

void FTSIM_ThermSetDrift(int dev, int on) {
    if (Thermometer *chip = ThermometerAt(dev)) {
        chip->Surroundings().SetDrift(on != 0);
    }
}

void FTSIM_ThermSetSwing(int dev, double amplitude, double period_seconds) {
    if (Thermometer *chip = ThermometerAt(dev)) {
        chip->Surroundings().SetSwing(amplitude, period_seconds);
    }
}

int FTSIM_ThermSetThresholds(int dev, double low, double high) {
    Thermometer *chip = ThermometerAt(dev);
    // -1 when the handle names no thermometer or SetThresholds refuses the pair.
    return chip != nullptr && chip->SetThresholds(low, high) ? 0 : -1;
}

void FTSIM_ThermSetWriteCycle(int dev, int kind, long value) {
    if (Thermometer *chip = ThermometerAt(dev)) {
        chip->SetWriteCycle(kind, value);
    }
}

void FTSIM_ThermSetConversion(int dev, int kind, long value) {
    if (Thermometer *chip = ThermometerAt(dev)) {
        chip->SetConversion(kind, value);
    }
}

int FTSIM_ThermGetConfig(int dev) {
    Thermometer *chip = ThermometerAt(dev);
    return chip != nullptr ? chip->Config() : -1;
}

void FTSIM_ThermSetConfig(int dev, int value) {
    if (Thermometer *chip = ThermometerAt(dev)) {
        chip->SetConfig(Byte(value));
    }
}

int FTSIM_ThermConversions(int dev) {
    Thermometer *chip = ThermometerAt(dev);
    return chip != nullptr ? chip->Conversions() : -1;
}

void FTSIM_EepromSetWriteCycle(int dev, int kind, long value) {
    if (Eeprom *chip = EepromAt(dev)) {
        chip->SetWriteCycle(kind, value);
    }
}

int FTSIM_EepromPeek(int dev, int address) {
    Eeprom *chip = EepromAt(dev);
    return chip != nullptr ? chip->Peek(address) : -1;
}

void FTSIM_EepromPoke(int dev, int address, int value) {
    if (Eeprom *chip = EepromAt(dev)) {
        chip->Poke(address, value);
    }
}

int FTSIM_EepromLoad(int dev, const char *path) {
    Eeprom *chip = EepromAt(dev);
    // -1 for a handle that names no EEPROM, a null path, or a file Load refuses: unopenable,
    // unreadable or longer than 2048 bytes.
    return chip != nullptr && path != nullptr && chip->Load(path) ? 0 : -1;
}

int FTSIM_EepromSave(int dev, const char *path) {
    Eeprom *chip = EepromAt(dev);
    return chip != nullptr && path != nullptr && chip->Save(path) ? 0 : -1;
}

int FTSIM_ClockPeek(int dev, int reg) {
    CalendarClock *chip = ClockAt(dev);
    return chip != nullptr ? chip->Peek(reg) : -1;
}

void FTSIM_ClockPoke(int dev, int reg, int value) {
    if (CalendarClock *chip = ClockAt(dev)) {
        chip->Poke(reg, value);
    }
}

void FTSIM_ClockFreeze(int dev, int frozen) {
    if (CalendarClock *chip = ClockAt(dev)) {
        chip->Freeze(frozen != 0);
    }
}

void FTSIM_ClockAdvance(int dev, long hundredths) {
    if (CalendarClock *chip = ClockAt(dev)) {
        chip->Advance(hundredths);
    }
}

int FTSIM_ClockSetDateTime(int dev, int year, int month, int day, int hours, int minutes, int seconds) {
    CalendarClock *chip = ClockAt(dev);
    // The date and time are checked before the chip is touched; an invalid one returns -1 and
    // leaves the clock as it was.
    if (chip == nullptr || !CalendarClock::IsDateTime(year, month, day, hours, minutes, seconds)) {
        return -1;
    }
    chip->SetDateTime(year, month, day, hours, minutes, seconds);
    return 0;
}

void FTSIM_SetFault(int fault, long arg) {
    Simulator &sim = Sim();
    Faults &faults = sim.faults;
    // An arg of zero or below counts as 1. For the counted faults the seen-counter restarts at 0,
    // so WRITE_FROM with arg 3 makes the third FT_Write from now fail, and every later one too.
    const unsigned long count = arg > 0 ? static_cast<unsigned long>(arg) : 1;
    switch (fault) {
    case FTSIM_FAULT_OPEN: faults.open = true; break;
    case FTSIM_FAULT_BAUD: faults.baud = true; break;
    case FTSIM_FAULT_BITMODE: faults.bitmode = true; break;
    case FTSIM_FAULT_D1_STUCK_LOW:
        // Stuck low and stuck high exclude each other: setting one clears the other.
        faults.d1_low = true;
        faults.d1_high = false;
        break;
    case FTSIM_FAULT_D1_STUCK_HIGH:
        faults.d1_high = true;
        faults.d1_low = false;
        break;
    case FTSIM_FAULT_WRITE_FROM:
        faults.write_from = count;
        faults.writes_seen = 0;
        break;
    case FTSIM_FAULT_GETBITMODE_FROM:
        faults.getbitmode_from = count;
        faults.gets_seen = 0;
        break;
    case FTSIM_FAULT_NACK_BYTE: sim.bus.nack_byte = count; break;
    case FTSIM_FAULT_THERM_NEVER_DONE: faults.therm_never_done = true; break;
    case FTSIM_FAULT_EEPROM_BUSY_FOREVER: faults.eeprom_busy = true; break;
    case FTSIM_FAULT_EEPROM_WRITE_PROTECT: faults.eeprom_write_protect = true; break;
    case FTSIM_FAULT_READ_FROM:
        faults.read_from = count;
        faults.reads_seen = 0;
        break;
    case FTSIM_FAULT_READ_SHORT: faults.read_short = true; break;
    case FTSIM_FAULT_OUT_OF_STEP: faults.out_of_step = true; break;
    case FTSIM_FAULT_THERM_NV_BUSY: faults.therm_copy_stuck = true; break;
    case FTSIM_FAULT_THERM_START_NACK:
        faults.start_nack = count;
        faults.starts_seen = 0;
        break;
    case FTSIM_FAULT_PURGE: faults.purge = true; break;
    case FTSIM_FAULT_WRITE_SHORT_FROM:
        faults.write_short_from = count;
        faults.short_writes_seen = 0;
        break;
    case FTSIM_FAULT_SDA_HELD_LOW:
        sim.bus.sda_held_low = true;
        sim.bus.Refresh();
        break;
    case FTSIM_FAULT_D1_D2_OPEN: sim.bus.SetWiring(&Bus::Wiring::d1_open); break;
    case FTSIM_FAULT_SCL_NO_PULLUP: sim.bus.SetWiring(&Bus::Wiring::scl_pullup_missing); break;
    case FTSIM_FAULT_SDA_NO_PULLUP: sim.bus.SetWiring(&Bus::Wiring::sda_pullup_missing); break;
    case FTSIM_FAULT_SCL_HELD_LOW: sim.bus.SetWiring(&Bus::Wiring::scl_held_low); break;
    // Unknown fault numbers change nothing, yet ApplyDeviceFaults still runs.
    default: break;
    }
    sim.ApplyDeviceFaults();
}

void FTSIM_ClearFaults(void) { Sim().ClearFaults(); }

// Returns the full log length, as CopyOut does, whatever the buffer could hold.
size_t FTSIM_GetLog(char *buf, size_t size) { return CopyOut(Sim().log.Text(), buf, size); }

void FTSIM_ClearLog(void) { Sim().log.Clear(); }

size_t FTSIM_GetCalls(char *buf, size_t size) { return CopyOut(Sim().calls.Text(), buf, size); }

void FTSIM_ClearCalls(void) { Sim().calls.Clear(); }

unsigned long FTSIM_GetCounter(int counter) {
    const Simulator &sim = Sim();
    switch (counter) {
    case FTSIM_COUNT_WRITES: return sim.writes;
    case FTSIM_COUNT_PIN_STATES: return sim.pin_states;
    case FTSIM_COUNT_GETBITMODE: return sim.getbitmodes;
    case FTSIM_COUNT_STARTS: return sim.bus.starts;
    case FTSIM_COUNT_STOPS: return sim.bus.stops;
    case FTSIM_COUNT_READS: return sim.reads;
    case FTSIM_COUNT_TIMER_WAITS: return sim.usb_in.TimerWaits();
    case FTSIM_COUNT_USB_TRANSFERS: return sim.usb_transfers;
    // An unknown counter number reads 0.
    default: return 0;
    }
}

void FTSIM_ClearCounters(void) { Sim().ClearCounters(); }

int FTSIM_GetLines(void) { return static_cast<int>(Sim().Lines()); }

int FTSIM_CaptureStart(const char *path) {
    Simulator &sim = Sim();
    // -1 for a null path or a capture that does not start.
    return path != nullptr && sim.capture.Start(path, sim.Lines()) ? 0 : -1;
}

void FTSIM_CaptureStop(void) { Sim().capture.Stop(); }

}  // extern "C"
