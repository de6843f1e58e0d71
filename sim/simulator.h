// The one simulated adapter of the process: its pins, the bus behind them,
// the chips, faults, counters and what is recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/bus.h"
#include "sim/call_trace.h"
#include "sim/capture.h"
#include "sim/ftdi_chip.h"
#include "sim/mpsse.h"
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
    bool read_short = false;             // FT_Read hands over one sample less than it could
    bool out_of_step = false;            // the next FT_Read with bytes: a stray byte first
    bool purge = false;                  // FT_Purge fails
    unsigned long write_short_from = 0;  // FT_Write takes nothing from its Nth call on (0: off)
    unsigned long short_writes_seen = 0;
    bool therm_never_done = false;
    bool therm_copy_stuck = false;  // the thermometers' NVB never clears
    unsigned long start_nack = 0;   // the Nth start of conversion on the bus is refused (0: off)
    unsigned long starts_seen = 0;  // start-of-conversion commands since start_nack was set
    bool eeprom_busy = false;
    bool eeprom_write_protect = false;
};

struct Simulator;

// The MPSSE's pin changes into the simulator: the bus's own time (BusNow)
// follows the processor's clock while it runs, and the capture gets each
// change at its time.
class MpssePins final : public PinSink {
public:
    explicit MpssePins(Simulator &sim) : sim_(sim) {}
    void Time(double at_ns) override;
    void Lines(unsigned lines) override;
    // The processor runs from at_ns (on its clock) ...
    void Begin(double at_ns);
    // ... and has carried out everything by at_ns.
    void End(double at_ns);

private:
    Simulator &sim_;
    unsigned lines_ = 0;   // the lines as last given
    double lines_at_ = 0;  // since when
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

    // The chip: its type, its bit-bang engine's pacing, and the way of its
    // samples to the host.
    ChipKind chip = ChipKind::kFt232r;
    [[nodiscard]] const ChipType &Type() const { return TypeOf(chip); }
    Pacing pacing;

    // Synchronous bit-bang mode: the pins are sampled just before each state
    // is applied, and the samples go to the host through usb_in. The engine
    // stalls while there is no room for a sample; the states written after
    // it that the chip's FIFO took wait in `stalled` for an FT_Read to make
    // room.
    bool sync = false;
    UsbIn usb_in;                   // the D2XX driver's read requests
    SampleSink *to_host = &usb_in;  // where the samples go: usb_in, or another front end's
    std::vector<uint8_t> stalled;
    uint32_t read_timeout_ms = 0;   // 0: FT_Read waits for ever
    uint32_t write_timeout_ms = 0;  // 0: FT_Write waits for ever

    // Timing: each state lasts 1 / (16 x baud) s, as paced; the states of one
    // write are applied from write_start on, and the engine is busy until
    // engine_end. Off (every state at once) with no latency.
    using Clock = std::chrono::steady_clock;
    Clock::time_point write_start{};
    Clock::time_point engine_end{};
    double write_elapsed_ns = 0;  // inside a write: from write_start to the current state
    bool in_write = false;
    [[nodiscard]] bool Timed() const { return latency_us > 0; }
    [[nodiscard]] double StateNanos() const {
        return baud != 0 ? 1e9 / (static_cast<double>(Type().states_per_baud) * baud) : 0.0;
    }
    // The bus's own time: inside a write, the time the current state is applied.
    [[nodiscard]] Clock::time_point Now() const;
    // The time of the chip's way toward the host (its packets, its latency
    // timer, the driver's requests): the bus's time with the timing model on.
    // Off, it stands still but where a read waits for the latency timer, and
    // that wait takes no time: the wall clock between calls ends no request.
    Clock::time_point usb_clock{};
    [[nodiscard]] Clock::time_point UsbNow() const { return Timed() ? Now() : usb_clock; }

    // MPSSE (bit mode 0x02, on a chip that has one): the command processor,
    // where its clock's 0 is on the simulator's clock (when the mode was
    // set), and the seam its pin changes take.
    bool mpsse_mode = false;
    std::unique_ptr<Mpsse> mpsse;
    Clock::time_point mpsse_origin{};
    MpssePins mpsse_pins{*this};

    // Counters.
    unsigned long writes = 0;
    unsigned long pin_states = 0;
    unsigned long getbitmodes = 0;
    unsigned long reads = 0;
    mutable unsigned long usb_transfers = 0;  // one per Wait(): a round trip charged

    // SCL run being timed: its level, its length in states, and whether it
    // began inside the current write (a run across writes lasts at least a
    // USB round trip, which no chip minds).
    unsigned scl_level = 0;
    double scl_run_ns = 0;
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
    // The states, in order, from write_start on; returns how many were
    // applied before the engine stalled. entry_ns: from write_start to the
    // moment the last of them entered the chip's FIFO.
    uint32_t ApplyPinStates(const uint8_t *bytes, uint32_t count, double &entry_ns);
    [[nodiscard]] uint8_t ReadPins() const;
    void ApplyDeviceFaults();
    void Wait() const;  // one USB round trip: the emulated latency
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
