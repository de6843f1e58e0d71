#include "sim/thermometer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/ftsim.h"
#include "sim/simulator.h"

namespace ftsim {

namespace {

constexpr uint8_t kAddressBase = 0x90;  // 1001 A2 A1 A0 R/W

// Command bytes.
constexpr uint8_t kCmdAccessConfig = 0xAC;     // one byte written, or read
constexpr uint8_t kCmdStartConvert = 0xEE;     // nothing follows
constexpr uint8_t kCmdStopConvert = 0x22;      // nothing follows
constexpr uint8_t kCmdReadTemperature = 0xAA;  // two bytes read
constexpr uint8_t kCmdReadCounter = 0xA8;      // one byte read
constexpr uint8_t kCmdReadSlope = 0xA9;        // one byte read
constexpr uint8_t kCmdAccessTh = 0xA1;         // two bytes written or read
constexpr uint8_t kCmdAccessTl = 0xA2;         // two bytes written or read

// Configuration register bits.
constexpr uint8_t kDone = 0x80;
constexpr uint8_t kThf = 0x40;
constexpr uint8_t kTlf = 0x20;
constexpr uint8_t kNvb = 0x10;
constexpr uint8_t kPol = 0x02;
constexpr uint8_t kOneShot = 0x01;

constexpr uint8_t kHalfDegree = 0x80;  // second temperature byte
constexpr uint8_t kIdleByte = 0xFF;    // read past a register: the line stays released

// The sensor's range and the counter resolution the model reports.
constexpr double kMinCelsius = -55.0;
constexpr double kMaxCelsius = 125.0;
constexpr int kSlope = 100;  // counts per degree

// Power-up register contents: no conversion yet. TH and TL come from the
// EEPROM, which holds what was last written; a part fresh from the factory
// holds +15 C and +10 C.
constexpr uint8_t kPowerUpConfig = kDone;
constexpr uint8_t kPowerUpTempMsb = 0xC4;  // -60 C: the register before any conversion
constexpr uint8_t kPowerUpThMsb = 0x0F;    // +15 C
constexpr uint8_t kPowerUpTlMsb = 0x0A;    // +10 C

constexpr long kDefaultConversionMillis = 750;  // the chip's maximum conversion time
constexpr long kDefaultCopyMicros = 10000;      // the chip's longest EEPROM copy

}  // namespace

Thermometer::Thermometer(int address_pins)
    : pins_(address_pins & 7),
      config_(kPowerUpConfig),
      temp_msb_(kPowerUpTempMsb),
      temp_lsb_(0),
      counter_(0),
      slope_(0),
      th_msb_(kPowerUpThMsb),
      th_lsb_(0),
      tl_msb_(kPowerUpTlMsb),
      tl_lsb_(0),
      conversion_kind_(FTSIM_CONV_MILLIS),
      conversion_value_(kDefaultConversionMillis),
      copy_(kDefaultCopyMicros) {}

bool Thermometer::Responds(uint8_t address_byte) const {
    return (address_byte & 0xF0) == kAddressBase && ((address_byte >> 1) & 7) == pins_;
}

void Thermometer::OnStop() {
    if (!nv_written_) {
        return;
    }
    // The EEPROM copy starts at the stop.
    nv_written_ = false;
    copy_.Start();
}

bool Thermometer::CopyRunning(bool configuration_read) { return copy_.Running(configuration_read, copy_never_ends_); }

// The datasheet has the master wait for NVB to clear before the next write;
// what the chip does with one that comes sooner it does not say. The model
// takes it, starts the copy again at the stop, and marks it in the log.
void Thermometer::NonVolatileWrite(const char *what) {
    if (!nv_written_ && CopyRunning(false)) {
        char text[120];
        std::snprintf(text, sizeof text,
                      "write to %s of %02X while NVB is set: the EEPROM copy of the last write has not ended", what,
                      kAddressBase | pins_ << 1);
        Sim().log.Violation(text);
    }
    nv_written_ = true;
}

// TH or TL: the first byte written is whole degrees, the second the half.
void Thermometer::WriteThreshold(const char *what, unsigned index, uint8_t byte, uint8_t &msb, uint8_t &lsb) {
    if (index == 0) {
        NonVolatileWrite(what);
        msb = byte;
    } else if (index == 1) {
        lsb = byte & kHalfDegree;
    }
}

bool Thermometer::OnAddress(uint8_t address_byte) {
    if ((address_byte & 1) == 0) {
        expect_command_ = true;
    }
    data_index_ = 0;
    return true;
}

bool Thermometer::OnWrite(uint8_t byte) {
    if (expect_command_) {
        expect_command_ = false;
        command_ = byte;
        data_index_ = 0;
        if (byte == kCmdStartConvert) {
            Faults &faults = Sim().faults;
            if (faults.start_nack != 0 && ++faults.starts_seen == faults.start_nack) {
                return false;
            }
            StartConversion();
        }
        if (byte == kCmdStopConvert && continuous_) {
            converting_ = false;
        }
        return true;
    }
    const unsigned index = data_index_++;
    switch (command_) {
    case kCmdAccessConfig:
        if (index == 0) {
            NonVolatileWrite("the configuration");
            // POL and 1SHOT are writable. THF and TLF stay set "until reset
            // by writing 0"; the datasheet promises nothing for a 1, so the
            // model takes the strict reading that shows a driver's mistake:
            // a written 1 sets the flag, as if a conversion had crossed.
            const uint8_t writable = kPol | kOneShot | kThf | kTlf;
            config_ = static_cast<uint8_t>((config_ & ~writable) | (byte & writable));
        }
        break;
    case kCmdAccessTh: WriteThreshold("TH", index, byte, th_msb_, th_lsb_); break;
    case kCmdAccessTl: WriteThreshold("TL", index, byte, tl_msb_, tl_lsb_); break;
    default: break;
    }
    return true;
}

uint8_t Thermometer::OnRead() {
    const unsigned index = data_index_++;
    Progress(command_ == kCmdAccessConfig && index == 0);
    switch (command_) {
    case kCmdAccessConfig:
        return index == 0 ? static_cast<uint8_t>(config_ | (CopyRunning(true) ? kNvb : 0)) : kIdleByte;
    case kCmdReadTemperature: return index == 0 ? temp_msb_ : index == 1 ? temp_lsb_ : kIdleByte;
    case kCmdReadCounter: return index == 0 ? counter_ : kIdleByte;
    case kCmdReadSlope: return index == 0 ? slope_ : kIdleByte;
    case kCmdAccessTh: return index == 0 ? th_msb_ : index == 1 ? th_lsb_ : kIdleByte;
    case kCmdAccessTl: return index == 0 ? tl_msb_ : index == 1 ? tl_lsb_ : kIdleByte;
    default: return kIdleByte;
    }
}

void Thermometer::SetRaw(uint8_t msb, uint8_t lsb, uint8_t counter, uint8_t slope) {
    raw_set_ = true;
    raw_[0] = msb;
    raw_[1] = lsb;
    raw_[2] = counter;
    raw_[3] = slope;
}

void Thermometer::SetConversion(int kind, long value) {
    conversion_kind_ = kind;
    conversion_value_ = value;
}

void Thermometer::SetWriteCycle(int kind, long value) { copy_.Set(kind, value); }

int Thermometer::Config() {
    Progress(false);
    return config_ | (CopyRunning(false) ? kNvb : 0);
}

void Thermometer::SetConfig(uint8_t value) {
    config_ = static_cast<uint8_t>(value & ~kNvb);
    copy_.End();
}

bool Thermometer::IsThreshold(double celsius) {
    return celsius >= kMinCelsius && celsius <= kMaxCelsius && celsius * 2 == std::floor(celsius * 2);
}

bool Thermometer::SetThresholds(double tl_celsius, double th_celsius) {
    if (!IsThreshold(tl_celsius) || !IsThreshold(th_celsius)) {
        return false;
    }
    // Register bytes: whole degrees in two's complement, then 0x80 for the
    // half degree (-0.5 C is 0xFF 0x80).
    const auto register_bytes = [](double celsius, uint8_t &msb, uint8_t &lsb) {
        const int value = static_cast<int>(celsius * 2) * 128;  // 1/256 C
        msb = static_cast<uint8_t>((value >> 8) & 0xFF);
        lsb = static_cast<uint8_t>(value & kHalfDegree);
    };
    register_bytes(tl_celsius, tl_msb_, tl_lsb_);
    register_bytes(th_celsius, th_msb_, th_lsb_);
    return true;
}

void Thermometer::StartConversion() {
    ++conversions_started_;
    continuous_ = (config_ & kOneShot) == 0;
    if (continuous_ && converting_) {
        return;  // already running
    }
    converting_ = true;
    config_ = static_cast<uint8_t>(config_ & ~kDone);
    conversion_start_ = std::chrono::steady_clock::now();
    configuration_reads_ = 0;
}

void Thermometer::Progress(bool configuration_read) {
    if (!converting_ || never_done_) {
        return;
    }
    switch (conversion_kind_) {
    case FTSIM_CONV_MILLIS: {
        const auto now = std::chrono::steady_clock::now();
        const auto period = std::chrono::milliseconds(conversion_value_);
        if (now - conversion_start_ < period) {
            return;
        }
        conversion_start_ = now;
        break;
    }
    case FTSIM_CONV_READS:
        if (configuration_read) {
            ++configuration_reads_;
        }
        if (configuration_reads_ < conversion_value_) {
            return;
        }
        configuration_reads_ = 0;
        break;
    default: return;  // never done
    }
    Complete();
}

void Thermometer::Complete() {
    if (raw_set_) {
        temp_msb_ = raw_[0];
        temp_lsb_ = raw_[1];
        counter_ = raw_[2];
        slope_ = raw_[3];
    } else {
        const double t = std::clamp(room_.Celsius(), kMinCelsius, kMaxCelsius);
        // The 9-bit reading is the temperature to the nearest half degree;
        // counter and slope carry the rest:
        //   t = whole - 0.25 + (slope - counter) / slope
        const double half_degrees = std::floor(2.0 * t + 0.5);
        const int whole = static_cast<int>(std::floor(half_degrees / 2.0));
        const bool half = static_cast<int>(half_degrees) - 2 * whole != 0;
        const double above = t + 0.25 - whole;  // 0 .. 1
        const int counter = kSlope - static_cast<int>(std::lround(above * kSlope));
        temp_msb_ = static_cast<uint8_t>(whole & 0xFF);
        temp_lsb_ = half ? kHalfDegree : 0;
        counter_ = static_cast<uint8_t>(std::clamp(counter, 0, kSlope));
        slope_ = static_cast<uint8_t>(kSlope);
    }
    config_ |= kDone;
    // Threshold flags compare the 9-bit readings as signed half degrees.
    const auto half_degrees = [](uint8_t msb, uint8_t lsb) {
        return static_cast<int8_t>(msb) * 2 + ((lsb & kHalfDegree) != 0 ? 1 : 0);
    };
    const int reading = half_degrees(temp_msb_, temp_lsb_);
    if (reading >= half_degrees(th_msb_, th_lsb_)) {
        config_ |= kThf;
    }
    if (reading <= half_degrees(tl_msb_, tl_lsb_)) {
        config_ |= kTlf;
    }
    if (!continuous_) {
        converting_ = false;
    }
}

}  // namespace ftsim
