// The one simulated adapter of the process: its pins, the bus behind them,
// the chips, faults, counters and what is recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "sim/bus.h"
#include "sim/call_trace.h"
#include "sim/capture.h"
#include "sim/transaction_log.h"

namespace ftsim {

class Thermometer;
class Eeprom;
class CalendarClock;

struct Faults {
    bool open = false;
    bool baud = false;
    bool bitmode = false;
    bool d1_low = false;
    bool d1_high = false;
    unsigned long write_from = 0;       // 0: off
    unsigned long getbitmode_from = 0;  // 0: off
    unsigned long writes_seen = 0;      // FT_Write calls since write_from was set
    unsigned long gets_seen = 0;        // FT_GetBitMode calls since getbitmode_from was set
    unsigned long read_from = 0;        // FT_Read fails from its Nth call on (0: off)
    unsigned long reads_seen = 0;
    bool read_short = false;  // FT_Read hands over one sample less than it could
    bool therm_never_done = false;
    bool therm_copy_stuck = false;  // the thermometers' NVB never clears
    unsigned long start_nack = 0;   // the Nth start of conversion on the bus is refused (0: off)
    unsigned long starts_seen = 0;  // start-of-conversion commands since start_nack was set
    bool eeprom_busy = false;
    bool eeprom_write_protect = false;
};

struct Simulator {
    TransactionLog log;
    Bus bus{log};
    Capture capture;
    CallTrace calls;
    Faults faults;

    // Adapter.
    bool open = false;
    bool bitbang = false;
    uint8_t mask = 0;      // 1 = output
    uint8_t latch = 0xFF;  // last byte written
    uint32_t baud = 9600;  // the chip's rate at power-on, until FT_SetBaudRate
    long latency_us = 0;
    bool environment_applied = false;

    // FTSIM_EEPROM: the file the EEPROM's contents go back to at exit, and
    // the chip's handle ("" and -1: none).
    std::string eeprom_file;
    int eeprom_file_chip = -1;

    // Synchronous bit-bang mode: the pins are sampled just before each state
    // is applied, and the samples queue up for FT_Read.
    bool sync = false;
    std::deque<uint8_t> rx;
    static constexpr size_t kRxCapacity = 65536;  // host-side queue of the driver
    uint32_t read_timeout_ms = 0;                 // 0: FT_Read waits for ever
    uint32_t latency_timer_ms = 16;               // the chip's default

    // Timing: each state lasts 1 / (16 x baud) s; the states of one write are
    // applied from write_start on. Off (every state at once) with no latency.
    using Clock = std::chrono::steady_clock;
    Clock::time_point write_start{};
    uint32_t state_index = 0;
    bool in_write = false;
    [[nodiscard]] bool Timed() const { return latency_us > 0; }
    [[nodiscard]] double StateNanos() const { return baud != 0 ? 1e9 / (16.0 * baud) : 0.0; }
    // The bus's own time: inside a write, the time the current state is applied.
    [[nodiscard]] Clock::time_point Now() const;

    // Counters.
    unsigned long writes = 0;
    unsigned long pin_states = 0;
    unsigned long getbitmodes = 0;
    unsigned long reads = 0;

    // SCL run being timed: its level, its length in states, and whether it
    // began inside the current write (a run across writes lasts at least a
    // USB round trip, which no chip minds).
    unsigned scl_level = 0;
    uint32_t scl_run = 0;
    bool scl_run_timed = false;

    // Levels the master drives: bit 0 SCL, bit 1 SDA, bit 2 D2 (1 = released).
    [[nodiscard]] unsigned Drive() const {
        if (!bitbang) {
            return 0x07;
        }
        return static_cast<unsigned>(latch | static_cast<uint8_t>(~mask)) & 0x07u;
    }
    [[nodiscard]] unsigned Lines() const { return bus.Scl() | bus.SdaMaster() << 1 | bus.Sda() << 2; }
    void ApplyDrive() { bus.Drive(Drive()); }
    void ApplyPinStates(const uint8_t *bytes, uint32_t count);
    [[nodiscard]] uint8_t ReadPins() const;
    void ApplyDeviceFaults();
    void Wait() const;
    void WaitUntil(Clock::time_point end) const;
    void ResetBus();  // devices, faults, logs, counters, capture, latency
    void ClearFaults();
    void ClearCounters();
};

Simulator &Sim();

// The chip a control call names by its handle (its place in bus.devices),
// or nullptr when there is none or it is another kind of chip.
Thermometer *ThermometerAt(int handle);
Eeprom *EepromAt(int handle);
CalendarClock *ClockAt(int handle);

}  // namespace ftsim
