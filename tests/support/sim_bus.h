// Test support: the link opened once per test process against the simulated
// adapter, and a clean bus for every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/ftsim.h"

namespace simbus {

// Whole transaction log / adapter call trace since the last clear.
std::string Log();
std::string Calls();

// The same, one entry per line: a transaction as the devices saw it
// ("S 90+ EE+ P"), or an adapter call ("W 02 03 01 00", "G FF", "G !").
using Lines = std::vector<std::string>;
Lines Split(const std::string &text);  // the non-empty lines of text
inline Lines LogLines() { return Split(Log()); }

// Each run of equal lines once: a burst of acknowledge polls ("S A0+ P" as
// many times as fill the write cycle) reads as one poll, as it does when the
// polls go one at a time and stop at the first acknowledge.
inline Lines Runs(const Lines &lines) {
    Lines runs;
    for (const std::string &line : lines) {
        if (runs.empty() || runs.back() != line) {
            runs.push_back(line);
        }
    }
    return runs;
}
inline Lines CallLines() { return Split(Calls()); }

// Bytes the master writes in one logged transaction: every address byte, and
// every byte after a write address ("S 90+ AC+ Sr 91+ 01- P" writes three).
int WrittenBytes(const std::string &transaction);

// Clears the log, the call trace and the counters, keeping devices and faults.
void ClearObservations();

// The simulated adapter's counters since the last clear: FT_Write calls,
// pin-state bytes written, and pin reads (FT_GetBitMode).
inline unsigned long Writes() { return FTSIM_GetCounter(FTSIM_COUNT_WRITES); }
inline unsigned long PinStates() { return FTSIM_GetCounter(FTSIM_COUNT_PIN_STATES); }
inline unsigned long PinReads() { return FTSIM_GetCounter(FTSIM_COUNT_GETBITMODE); }

// Pin levels of a bus at rest after a stop: SCL low, SDA released by the
// master and high on the bus.
constexpr int kLinesAtRest = 0x06;

// A bus of its own with one thermometer at index 0, just powered up with this
// configuration: thresholds out of reach (-55 C, +125 C), conversions done at
// the first configuration read, EEPROM copies over at the second; the
// observations cleared. Returns the chip's handle, or -1.
int FreshThermometer(int config);

// I2C_Open has run (once per process) and succeeded.
bool LinkOpen();

}  // namespace simbus

// Fixture: the link is open, the bus is empty (no devices, no faults, zero
// latency) and the log, call trace and counters are clear. A test's own
// fixture puts its chips and settings on the bus in SetUpBus, which runs only
// once that has succeeded.
class SimBusTest : public ::testing::Test {
protected:
    void SetUp() final;
    virtual void SetUpBus() {}
};
