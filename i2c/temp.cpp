// Thermometer chip with the DS1621 command set. The configuration
// register's bit table is in temp.h.
//
// Every operation is one transaction, written as its bus sequence, or a short
// run of them: a write to the chip's EEPROM is followed by configuration
// reads until the copy is done. The console program's operations are built
// on the link's conditions: a byte not acknowledged ends a transaction at
// once through the one failure exit, which sends the stop. Every other
// operation is built on whole transfers, whose status (a refused byte, a
// failed link, a held data line) it passes on as it came.
#include "i2c/temp.h"

#include <chrono>
#include <cstdint>

#include "i2c/bus_steps.h"
#include "i2c/link.h"
#include "i2c/temp_precise.h"

namespace {

using bus::Abandon;
using bus::Acked;
using bus::kAck;
using bus::kNack;
using bus::Received;

// Address byte: 1001 A2 A1 A0 R/W.
constexpr int kAddressBase = 0x90;
constexpr int kAddressPinsMask = 0x07;  // A2..A0

// Command bytes, and what follows each.
enum Command : std::uint8_t {
    kAccessConfig = 0xAC,     // one byte written, or a repeated start and one byte read
    kStartConvert = 0xEE,     // nothing: the conversion starts at the stop
    kReadTemperature = 0xAA,  // repeated start, then msb and lsb: two's complement half degrees
    kReadSlope = 0xA9,        // repeated start, then the count per degree
    kReadCounter = 0xA8,      // repeated start, then the count remaining
    kStopConvert = 0x22,      // nothing: continuous conversions end
    kAccessTh = 0xA1,         // two bytes written, or a repeated start and two read: msb, lsb
    kAccessTl = 0xA2,         // the same for TL
};

constexpr int kConfigModeMask = TEMP_CONFIG_POL | TEMP_CONFIG_1SHOT;  // the non-volatile bits
constexpr int kConfigOneShot = TEMP_CONFIG_1SHOT;
constexpr int kConfigFlags = TEMP_CONFIG_THF | TEMP_CONFIG_TLF;
// What a configuration write sends in the bits it does not mean to change:
// POL, 1SHOT, THF and TLF as read (the datasheet's flags stay set "until
// reset by writing 0"; it promises nothing for a 1), the read-only DONE and
// NVB 0. As a chip in one-shot mode converts only when told to, no
// conversion sets a flag between the read and the write.
constexpr int kConfigWritable = kConfigModeMask | kConfigFlags;

// The chip's EEPROM copy takes up to 10 ms; the wait for it gives up later,
// so that a slow host or USB round trips never fail a good chip, while a chip
// whose NVB never clears cannot hang the caller.
constexpr std::chrono::milliseconds kNvWriteLimit{TEMP_NV_WRITE_LIMIT_MS};

constexpr int kBitsPerByte = 8;
constexpr int kByteMask = 0xFF;

// The temperature register's first byte is whole degrees in two's complement
// (0xC9 = -55 C .. 0x7D = +125 C); its second byte adds 0x80 for half a degree.
constexpr int SignedDegrees(int msb) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(msb)); }

// A temperature register, or TH or TL, as 1/256 C: 0xFF 0x80 is -256 + 128, -0.5 C.
constexpr int Celsius256ths(int msb, int lsb) { return SignedDegrees(msb) * (1 << kBitsPerByte) + lsb; }

// A threshold the chip can hold: -55..+125 C in half degrees.
constexpr bool IsThreshold(int value) {
    return value >= TEMP_THRESHOLD_MIN && value <= TEMP_THRESHOLD_MAX && value % TEMP_THRESHOLD_STEP == 0;
}

// A threshold as register bytes: whole degrees two's complement, then 0x80 for
// the half degree (C++20 shifts negative values arithmetically: -128 is 0xFF 0x80).
constexpr int ThresholdMsb(int value) { return (value >> kBitsPerByte) & kByteMask; }
constexpr int ThresholdLsb(int value) { return value & kByteMask; }
static_assert(ThresholdMsb(-128) == 0xFF && ThresholdLsb(-128) == 0x80);
static_assert(ThresholdMsb(TEMP_THRESHOLD_MIN) == 0xC9 && ThresholdLsb(TEMP_THRESHOLD_MIN) == 0x00);
static_assert(Celsius256ths(0xC9, 0x00) == TEMP_THRESHOLD_MIN && Celsius256ths(0x7D, 0x00) == TEMP_THRESHOLD_MAX);

int WriteAddress(int device) { return kAddressBase + 2 * (device & kAddressPinsMask); }

// S aw command S ar.
[[nodiscard]] bool Query(int device, Command command) { return bus::Turnaround(WriteAddress(device), command); }

// S W(aw) W(command) W(data)... P: a command and the bytes written after it.
template <typename... Data>
[[nodiscard]] int SendCommand(int device, Command command, Data... data) {
    I2C_Start();
    if (!Acked(WriteAddress(device)) || !Acked(command) || !(Acked(data) && ...)) {
        return Abandon();
    }
    I2C_Stop();
    return I2C_OK;
}

// S W(aw) W(command) Sr W(ar) msb=R A lsb=R N P: the temperature register.
int ReadCelsius(int device, Command command, int *value) {
    if (!Query(device, command)) {
        return Abandon();
    }
    const int msb = Received(kAck);
    const int lsb = Received(kNack);
    I2C_Stop();
    *value = Celsius256ths(msb, lsb);
    return I2C_OK;
}

// ---- Whole transactions -----------------------------------------------------

namespace transfer {

// S aw command data... P: a command and the bytes written after it.
template <typename... Data>
[[nodiscard]] int Send(int device, Command command, Data... data) {
    unsigned char bytes[] = {command, static_cast<unsigned char>(data)...};
    const I2C_Message write = {WriteAddress(device), 0, static_cast<int>(sizeof bytes), bytes};
    return I2C_Transfer(&write, 1, nullptr);
}

// S aw command Sr ar, `count` bytes (acknowledged but the last), P.
[[nodiscard]] int Fetch(int device, Command command, unsigned char *bytes, int count) {
    unsigned char pointer = command;
    const I2C_Message read[2] = {
        {WriteAddress(device), 0, 1, &pointer},
        {WriteAddress(device), I2C_MSG_READ, count, bytes},
    };
    return I2C_Transfer(read, 2, nullptr);
}

// S aw command Sr ar msb A lsb N P: the temperature register, TH or TL.
int ReadCelsius(int device, Command command, int *value) {
    unsigned char bytes[2] = {};
    const int status = Fetch(device, command, bytes, 2);
    if (status == I2C_OK) {
        *value = Celsius256ths(bytes[0], bytes[1]);
    }
    return status;
}

}  // namespace transfer

// After the stop of a write to POL, 1SHOT, TH or TL the chip copies it to its
// EEPROM with NVB set. Configuration reads until NVB is clear; one more read
// follows the one that found the deadline passed, so a host held up between
// two reads still gives the chip its chance.
[[nodiscard]] int NonVolatileCopyDone(int device) {
    const auto deadline = std::chrono::steady_clock::now() + kNvWriteLimit;
    for (bool last_chance = false;; last_chance = std::chrono::steady_clock::now() >= deadline) {
        int config = 0;
        if (const int status = TEMP_TransferReadConfig(device, &config); status != I2C_OK) {
            return status;
        }
        if ((config & TEMP_CONFIG_NVB) == 0) {
            return I2C_OK;
        }
        if (last_chance) {
            return TEMP_NVBUSY;
        }
    }
}

// S aw AC config P, then the wait for the EEPROM copy.
[[nodiscard]] int WriteConfigAndWait(int device, int config) {
    if (const int status = TEMP_TransferWriteConfig(device, config); status != I2C_OK) {
        return status;
    }
    return NonVolatileCopyDone(device);
}

// The configuration with the bits of `mask` (POL, 1SHOT) set to those of
// `bits` and every other writable bit as read, written only if that changes it.
[[nodiscard]] int UpdateConfig(int device, int mask, int bits) {
    int config = 0;
    if (const int status = TEMP_TransferReadConfig(device, &config); status != I2C_OK) {
        return status;
    }
    const int wanted = (config & kConfigWritable & ~mask) | (bits & mask);
    if (wanted == (config & kConfigWritable)) {
        return I2C_OK;  // spare the chip's EEPROM a write
    }
    return WriteConfigAndWait(device, wanted);
}

// S aw command msb lsb P, then the wait for the EEPROM copy.
int WriteThreshold(int device, Command command, int value) {
    if (!IsThreshold(value)) {
        return TEMP_BADTHRESHOLD;
    }
    if (const int status = transfer::Send(device, command, ThresholdMsb(value), ThresholdLsb(value));
        status != I2C_OK) {
        return status;
    }
    return NonVolatileCopyDone(device);
}

int Flag(int config, int bit) { return (config & bit) != 0 ? 1 : 0; }

}  // namespace

extern "C" int TEMP_ReadConfig(int device, int *config) {
    *config = 0;
    if (!Query(device, kAccessConfig)) {
        return Abandon();
    }
    const int value = bus::ReceivedThenClock();
    I2C_Stop();
    *config = value;
    return I2C_OK;
}

extern "C" int TEMP_WriteConfig(int device, int value) { return SendCommand(device, kAccessConfig, value); }

extern "C" int TEMP_Init(int device) {
    int config = 0;
    if (TEMP_ReadConfig(device, &config) != I2C_OK) {
        return I2C_NOACK;
    }
    if ((config & kConfigModeMask) == kConfigOneShot) {
        return I2C_OK;  // already in one-shot mode: spare the chip's EEPROM a write
    }
    return TEMP_WriteConfig(device, kConfigOneShot);
}

extern "C" int TEMP_StartConversion(int device) { return SendCommand(device, kStartConvert); }

extern "C" int TEMP_IsDone(int device, int *done) {
    int config = 0;
    if (TEMP_ReadConfig(device, &config) != I2C_OK) {
        *done = 1;  // stop any poll: the caller looks at the status first
        return I2C_NOACK;
    }
    *done = (config & TEMP_CONFIG_DONE) != 0 ? 1 : 0;
    return I2C_OK;
}

extern "C" int TEMP_Read(int device, int *value) { return ReadCelsius(device, kReadTemperature, value); }

// Three exchanges chained by repeated starts in one transaction: a stop
// anywhere in it, the failure's included, ends the whole.
extern "C" int TEMP_ReadPrecise(int device, int *value) {
    if (!Query(device, kReadTemperature)) {
        return Abandon();
    }
    const int whole_degrees = SignedDegrees(Received(kNack));  // msb only
    if (!Query(device, kReadSlope)) {
        return Abandon();
    }
    const int slope = Received(kNack);
    if (!Query(device, kReadCounter)) {
        return Abandon();
    }
    const int count = Received(kNack);
    I2C_Stop();
    *value = thermometer::PreciseTemperature256ths(whole_degrees, slope, count);
    return I2C_OK;
}

// ---- Whole transactions -----------------------------------------------------

extern "C" int TEMP_TransferReadConfig(int device, int *config) {
    *config = 0;
    unsigned char value = 0;
    const int status = transfer::Fetch(device, kAccessConfig, &value, 1);
    if (status == I2C_OK) {
        *config = value;
    }
    return status;
}

extern "C" int TEMP_TransferWriteConfig(int device, int value) { return transfer::Send(device, kAccessConfig, value); }

extern "C" int TEMP_TransferInit(int device) { return UpdateConfig(device, TEMP_CONFIG_1SHOT, TEMP_CONFIG_1SHOT); }

extern "C" int TEMP_TransferStartConversion(int device) { return transfer::Send(device, kStartConvert); }

extern "C" int TEMP_TransferIsDone(int device, int *done) {
    int config = 0;
    const int status = TEMP_TransferReadConfig(device, &config);
    *done = status != I2C_OK || (config & TEMP_CONFIG_DONE) != 0 ? 1 : 0;
    return status;
}

extern "C" int TEMP_TransferRead(int device, int *value) {
    return transfer::ReadCelsius(device, kReadTemperature, value);
}

// S aw AA Sr ar t N Sr aw A9 Sr ar slope N Sr aw A8 Sr ar count N P: the
// console operation's sequence, as one transfer.
extern "C" int TEMP_TransferReadPrecise(int device, int *value) {
    const int aw = WriteAddress(device);
    unsigned char commands[3] = {kReadTemperature, kReadSlope, kReadCounter};
    unsigned char t = 0;
    unsigned char slope = 0;
    unsigned char count = 0;
    const I2C_Message exchanges[6] = {
        {aw, 0, 1, &commands[0]}, {aw, I2C_MSG_READ, 1, &t},      // msb only
        {aw, 0, 1, &commands[1]}, {aw, I2C_MSG_READ, 1, &slope},  //
        {aw, 0, 1, &commands[2]}, {aw, I2C_MSG_READ, 1, &count},
    };
    const int status = I2C_Transfer(exchanges, 6, nullptr);
    if (status == I2C_OK) {
        *value = thermometer::PreciseTemperature256ths(SignedDegrees(t), slope, count);
    }
    return status;
}

extern "C" int TEMP_ReadTH(int device, int *value) { return transfer::ReadCelsius(device, kAccessTh, value); }

extern "C" int TEMP_ReadTL(int device, int *value) { return transfer::ReadCelsius(device, kAccessTl, value); }

extern "C" int TEMP_WriteTH(int device, int value) { return WriteThreshold(device, kAccessTh, value); }

extern "C" int TEMP_WriteTL(int device, int value) { return WriteThreshold(device, kAccessTl, value); }

extern "C" int TEMP_ReadAlarms(int device, int *high, int *low) {
    int config = 0;
    if (const int status = TEMP_TransferReadConfig(device, &config); status != I2C_OK) {
        return status;
    }
    *high = Flag(config, TEMP_CONFIG_THF);
    *low = Flag(config, TEMP_CONFIG_TLF);
    return I2C_OK;
}

extern "C" int TEMP_ClearAlarms(int device, int *high, int *low) {
    int config = 0;
    if (const int status = TEMP_TransferReadConfig(device, &config); status != I2C_OK) {
        return status;
    }
    if ((config & kConfigFlags) != 0) {
        // The flags written 0 clear; POL and 1SHOT as read.
        if (const int status = WriteConfigAndWait(device, config & kConfigModeMask); status != I2C_OK) {
            return status;
        }
    }
    *high = Flag(config, TEMP_CONFIG_THF);
    *low = Flag(config, TEMP_CONFIG_TLF);
    return I2C_OK;
}

extern "C" int TEMP_StopConversion(int device) { return transfer::Send(device, kStopConvert); }

extern "C" int TEMP_SetMode(int device, int mode) {
    switch (mode) {
    case TEMP_MODE_ONESHOT:
        // Stop first: continuous conversions end at the stop command,
        // whatever the chip makes of its mode bit changing under them.
        if (const int status = TEMP_StopConversion(device); status != I2C_OK) {
            return status;
        }
        return TEMP_TransferInit(device);
    case TEMP_MODE_CONTINUOUS:
        // In continuous mode the chip converts only once told to start.
        if (const int status = UpdateConfig(device, TEMP_CONFIG_1SHOT, 0); status != I2C_OK) {
            return status;
        }
        return TEMP_TransferStartConversion(device);
    default: return TEMP_BADMODE;
    }
}

extern "C" int TEMP_SetPolarity(int device, int active_high) {
    return UpdateConfig(device, TEMP_CONFIG_POL, active_high != 0 ? TEMP_CONFIG_POL : 0);
}
