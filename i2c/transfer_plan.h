// What the transactions and the engines that run them share: how a
// transaction ended, the checks of the messages, the address byte of a
// message, the recovery clocks of a held data line. Private to the link.
#pragma once

#include "i2c/link.h"
#include "i2c/waveforms.h"

namespace plan {

// How a transaction ended on the bus.
enum class Outcome { kDone, kRefused, kLinkFailed };

constexpr int kAddressMask = 0xFE;  // the seven address bits of an address byte
constexpr int kReadBit = 0x01;      // direction bit: 1 = the device sends

constexpr int AddressByte(const I2C_Message &message) {
    return (message.address & kAddressMask) | ((message.flags & I2C_MSG_READ) != 0 ? kReadBit : 0);
}

// A device that was sending when the master lost track stops after at most
// eight more data bits and an acknowledge clock.
constexpr int kRecoveryClocks = 9;

// Messages a transaction can carry: at least one; buffers for every byte;
// a read of at least one byte (the master must be able to not-acknowledge
// the last one before the next condition).
inline bool Valid(const I2C_Message *messages, int count) {
    if (messages == nullptr || count < 1) {
        return false;
    }
    for (int m = 0; m < count; ++m) {
        const I2C_Message &message = messages[m];
        const bool reading = (message.flags & I2C_MSG_READ) != 0;
        if (message.length < (reading ? 1 : 0) || (message.length > 0 && message.buffer == nullptr) ||
            (message.flags & ~I2C_MSG_READ) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace plan
