// MPSSE command bytes for I2C, as a host writes them: the tests of the
// processor in-process and of the simulated library's entry points share them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mpssecmd {

using Bytes = std::vector<uint8_t>;

// MPSSE command bytes for I2C as a host writes them, AD0 SCL, AD1 SDA out,
// AD2 SDA in. With drive-zero (FT232H) SCL and SDA are open-drain outputs;
// without it SDA is let go by making it an input.
class I2cCommands {
public:
    explicit I2cCommands(bool drive_zero) : drive_zero_(drive_zero) {}

    // Clock for the speed: 60 MHz / ((1 + divisor) x 2).
    I2cCommands &Setup(uint16_t divisor, bool adaptive = false) {
        Raw({0x8A, adaptive ? uint8_t{0x96} : uint8_t{0x97}, 0x8C, 0x86, static_cast<uint8_t>(divisor & 0xFF),
             static_cast<uint8_t>(divisor >> 8)});
        if (drive_zero_) {
            Raw({0x9E, 0x07, 0x00});  // AD0..AD2 open drain
        }
        return Lines(1, 1);
    }
    I2cCommands &Raw(std::initializer_list<uint8_t> more) {
        bytes.insert(bytes.end(), more);
        return *this;
    }
    // One 0x80: SCL and SDA as given, SDA an output only where it must be.
    I2cCommands &Lines(unsigned scl, unsigned sda, bool sda_out = false) {
        const bool output = drive_zero_ || sda == 0 || sda_out;
        return Raw({0x80, static_cast<uint8_t>(scl | sda << 1), static_cast<uint8_t>(kScl | (output ? kSda : 0))});
    }
    I2cCommands &Start() { return Lines(0, 1).Lines(1, 1).Lines(1, 0).Lines(0, 0); }
    I2cCommands &Stop() { return Lines(0, 0).Lines(1, 0).Lines(1, 1); }
    // The byte out, SDA let go, the acknowledge bit in (one reply byte, bit 0).
    I2cCommands &WriteByte(uint8_t byte) {
        if (!drive_zero_) {
            Lines(0, byte >> 7, true);
        }
        Raw({0x11, 0x00, 0x00, byte});
        return Lines(0, 1).Raw({0x22, 0x00});
    }
    // A byte in (one reply byte), then the master's acknowledge or not.
    I2cCommands &ReadByte(bool ack) {
        Raw({0x20, 0x00, 0x00});
        if (!drive_zero_) {
            Lines(0, ack ? 0 : 1, true);
        }
        Raw({0x13, 0x00, ack ? uint8_t{0x00} : uint8_t{0x80}});
        return Lines(0, 1);
    }
    I2cCommands &Write(uint8_t address, std::initializer_list<uint8_t> data) {
        Start().WriteByte(address);
        for (uint8_t byte : data) {
            WriteByte(byte);
        }
        return Stop();
    }
    I2cCommands &ReadAfter(uint8_t address, uint8_t pointer, int count) {
        Start().WriteByte(address).WriteByte(pointer).Start().WriteByte(static_cast<uint8_t>(address | 1));
        for (int i = 0; i < count; ++i) {
            ReadByte(i + 1 < count);
        }
        return Stop();
    }

    Bytes bytes;

private:
    static constexpr uint8_t kScl = 0x01;
    static constexpr uint8_t kSda = 0x02;
    bool drive_zero_;
};

constexpr uint16_t kDivisor100k = 299;  // 60 MHz / (300 x 2)
constexpr uint16_t kDivisor400k = 74;   // 60 MHz / (75 x 2)

}  // namespace mpssecmd
