// What the commands for any device (get, set, dump, transfer) share: device
// addresses as the user types them, I2C messages written on the command line,
// the rules every write to the bus goes through, and one transaction run
// through the link's I2C_Transfer.
#pragma once

#include <string>
#include <vector>

#include "i2c/link.h"

namespace bustool {

// How device addresses are typed and shown. By default the 8-bit write
// address, as scan prints it and the chips' datasheets write it (0x90); with
// --7bit the 7-bit address, as the usual I2C tools take it (0x48). Inside,
// always the write address byte.
class AddressForm {
public:
    explicit AddressForm(bool seven_bit) : seven_bit_(seven_bit) {}

    // The write address byte that argument `name` gives; a usage failure,
    // with the accepted form, if `text` is not an address.
    [[nodiscard]] int Parse(const std::string &name, const std::string &text) const;
    // "0x90" (or "0x48" with --7bit).
    [[nodiscard]] std::string Show(int write_address) const;

private:
    bool seven_bit_;
};

// One message of a transaction: a write of `bytes`, or a read of as many.
struct BusMessage {
    int address = 0;  // write address byte
    bool read = false;
    std::vector<unsigned char> bytes;  // to write, or the bytes read
    std::string text;                  // its descriptor as typed ("w1@0xa0"), for messages
};

// The longest message a command line may ask for.
constexpr long kMaxMessageLength = 65535;

// The messages of a transfer line: each `{r|w}LENGTH[@ADDR]`, a write followed
// by its LENGTH bytes. A message without an address goes to the previous
// message's address. A byte may end in '=' (the rest of the message repeats
// it), '+' or '-' (the rest counts up or down from it, modulo 256).
// Usage failures name the message and byte at fault.
std::vector<BusMessage> ParseMessages(const std::vector<std::string> &words, const AddressForm &form);

// Before a transaction reaches the bus:
// - a write message to a reserved address (7-bit 0x00-0x07: general call,
//   start byte, CBUS and other buses' addresses; 0x78-0x7f: 10-bit addressing
//   and the device ID) is a usage failure unless `force`;
// - a write that may change a device asks for confirmation (`what`
//   describes it, without a final period) unless `assume_yes`. A single
//   register number followed by a read at the same address changes nothing
//   on most chips and goes ahead, except at the EEPROMs' addresses
//   (0xa0..0xae): an EEPROM takes written bytes as memory to program.
void CheckWrites(const std::vector<BusMessage> &messages, const AddressForm &form, bool force, bool assume_yes,
                 const std::string &what);

// Opens the bus if need be and runs the messages as one transaction. Returns
// I2C_OK (read messages hold their bytes) or I2C_NOACK (`refused` says
// which byte); any other outcome is a Failure.
int RunMessages(std::vector<BusMessage> &messages, I2C_TransferResult &refused);

}  // namespace bustool
