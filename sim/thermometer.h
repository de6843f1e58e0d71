// DS1621-style digital thermometer: a command byte selects a register,
// conversions latch the temperature into the read registers.
//
// Configuration register:
//   bit 7  DONE   1 = conversion complete (read only)
//   bit 6  THF    set when a conversion reached TH; cleared by writing 0
//   bit 5  TLF    set when a conversion reached TL; cleared by writing 0
//   bit 4  NVB    1 while a write is copied to the EEPROM (read only)
//   bit 1  POL    output polarity (EEPROM)
//   bit 0  1SHOT  1 = one conversion per Start Convert, 0 = continuous (EEPROM)
// TH and TL live in the EEPROM too. The copy of a write to POL, 1SHOT, TH or
// TL starts at the transaction's stop and takes up to 10 ms.
//
// The temperature a conversion latches is the room's (sim/room.h) at the
// moment the conversion ends, unless raw register contents were set.
#pragma once

#include <chrono>
#include <cstdint>

#include "sim/device.h"
#include "sim/room.h"
#include "sim/write_cycle.h"

namespace ftsim {

class Thermometer final : public Device {
public:
    explicit Thermometer(int address_pins);

    [[nodiscard]] bool Responds(uint8_t address_byte) const override;
    void OnStop() override;
    bool OnAddress(uint8_t address_byte) override;
    bool OnWrite(uint8_t byte) override;
    uint8_t OnRead() override;
    // A 400 kHz part: tHIGH 0.6 us, tLOW 1.3 us.
    [[nodiscard]] double MinSclHighNanos() const override { return 600; }
    [[nodiscard]] double MinSclLowNanos() const override { return 1300; }

    // Where the sensor is; the next conversion latches its temperature.
    Room &Surroundings() { return room_; }
    // A conversion latches the room's temperature again (after SetRaw).
    void MeasureRoom() { raw_set_ = false; }
    // The next conversions latch these register contents, whatever the room.
    void SetRaw(uint8_t msb, uint8_t lsb, uint8_t counter, uint8_t slope);
    // kind: FTSIM_CONV_MILLIS / READS / NEVER.
    void SetConversion(int kind, long value);
    void SetNeverDone(bool on) { never_done_ = on; }
    // The EEPROM copy: kind FTSIM_WC_MICROS / POLLS (configuration reads) / NEVER.
    void SetWriteCycle(int kind, long value);
    void SetCopyNeverEnds(bool on) { copy_never_ends_ = on; }
    [[nodiscard]] int Config();
    // The register as at rest: bit 4 ignored, no EEPROM copy running.
    void SetConfig(uint8_t value);
    // A temperature TH or TL can hold: -55..+125 C in half degrees.
    [[nodiscard]] static bool IsThreshold(double celsius);
    // TH and TL as if written long ago, in degrees Celsius; false, and
    // nothing changed, unless both are thresholds the chip can hold.
    bool SetThresholds(double tl_celsius, double th_celsius);
    [[nodiscard]] int Conversions() const { return conversions_started_; }

private:
    void StartConversion();
    void NonVolatileWrite(const char *what);
    void WriteThreshold(const char *what, unsigned index, uint8_t byte, uint8_t &msb, uint8_t &lsb);
    [[nodiscard]] bool CopyRunning(bool configuration_read);
    void Progress(bool configuration_read);
    void Complete();

    int pins_;
    uint8_t config_;
    uint8_t temp_msb_, temp_lsb_, counter_, slope_;
    uint8_t th_msb_, th_lsb_, tl_msb_, tl_lsb_;

    uint8_t command_ = 0;
    bool expect_command_ = false;
    unsigned data_index_ = 0;  // bytes after the command, written or read

    Room room_;
    bool raw_set_ = false;
    uint8_t raw_[4] = {};

    int conversion_kind_;
    long conversion_value_;
    bool never_done_ = false;
    bool converting_ = false;
    bool continuous_ = false;
    std::chrono::steady_clock::time_point conversion_start_{};
    long configuration_reads_ = 0;
    int conversions_started_ = 0;

    // EEPROM copy of POL, 1SHOT, TH, TL: NVB while it runs.
    WriteCycle copy_;  // polls: configuration reads
    bool copy_never_ends_ = false;
    bool nv_written_ = false;  // this transaction wrote a non-volatile register
};

}  // namespace ftsim
