/*
 * Turns the words of a transfer line into BusMessage records, vets every write before it reaches
 * the bus, and runs the result as one I2C_Transfer transaction. ParseMessages walks the words and
 * hands each one to ParseDescriptor (which starts a message) or ParseData (which adds bytes to
 * it); both helpers always work on the last element of the shared messages vector. The caller is
 * expected to run ParseMessages, then CheckWrites, then RunMessages. Addresses are held as write
 * address bytes throughout, and only AddressForm converts to and from the form the user types.
 */
#include "bus_messages.h"

#include <cstddef>
#include <optional>

#include "bustool.h"
#include "interaction.h"
#include "numbers.h"

namespace bustool {

namespace {

// Also the 7-bit limit once shifted: 0xFE >> 1 = 0x7F.
constexpr int kLastWriteAddress = 0xFE;  // 7-bit 0x7f, direction bit clear
constexpr int kDirectionBit = 0x01;
constexpr long kMaxByte = 0xFF;

// Write address bytes of the 7-bit addresses the bus reserves.
constexpr int kLastLowReserved = 0x0E;    // 7-bit 0x07
constexpr int kFirstHighReserved = 0xF0;  // 7-bit 0x78

// The EEPROM's eight 256-byte blocks.
constexpr int kFirstEeprom = 0xA0;
constexpr int kLastEeprom = 0xAE;

constexpr char kRead = 'r';
constexpr char kWrite = 'w';
constexpr char kAt = '@';
constexpr char kRepeat = '=';
constexpr char kCountUp = '+';
constexpr char kCountDown = '-';

// Compares write address bytes: 7-bit 0x07 is 0x0E and reserved, while 7-bit 0x08 is 0x10 and
// allowed.
bool Reserved(int address) { return address <= kLastLowReserved || address >= kFirstHighReserved; }

// Parse only returns even bytes, so this inclusive range holds exactly the eight blocks 0xA0,
// 0xA2, ... 0xAE.
bool AtEeprom(int address) { return address >= kFirstEeprom && address <= kLastEeprom; }

// "message 2 (r16@0xa0)", numbered from 1 as typed.
std::string Named(const std::vector<BusMessage> &messages) {
    return "message " + std::to_string(messages.size()) + " (" + messages.back().text + ")";
}

// A descriptor: the direction, the length and, if given, the address.
// Returns the number of bytes that must follow it.
std::size_t ParseDescriptor(const std::string &word, const AddressForm &form, std::vector<BusMessage> &messages) {
    const bool direction = !word.empty() && (word[0] == kRead || word[0] == kWrite);
    const std::size_t at = word.find(kAt);
    const bool addressed = at != std::string::npos;
    // Rejects a word with no r/w first, an '@' with no length before it ("r@0xa0"), a bare "r" or
    // "w", and an '@' with nothing after it.
    if (!direction || at == 1 || word.size() == 1 || (addressed && at + 1 == word.size())) {
        FailUsage("message invalide : '" + word + "' (attendu {r|w}LENGTH[@ADDR], une ecriture suivie de " +
                  "ses LENGTH octets)");
    }
    BusMessage message;
    message.read = word[0] == kRead;
    message.text = word;
    // The message is pushed before its address is parsed so that Named numbers any failure after
    // this message.
    messages.push_back(message);
    const std::string name = Named(messages);
    if (addressed) {
        messages.back().address = form.Parse(name + " : adresse", word.substr(at + 1));
    } else if (messages.size() == 1) {
        FailUsage(name + " sans adresse (le premier message la donne : " + word + "@ADDR)");
    } else {
        // The address carries over from the previous message: "w1@0xa0 0x10 r16" reads 16 bytes at
        // 0xa0.
        messages.back().address = messages[messages.size() - 2].address;
    }
    const std::string length = word.substr(1, addressed ? at - 1 : std::string::npos);
    // A read needs at least one byte; a write may have zero (address only).
    const long count =
        ParseArgument(name + " : longueur", length, message.read ? 1 : 0, kMaxMessageLength, Radix::kDecimal);
    if (message.read) {
        // The read's zeroed bytes are the buffer the transfer fills. Returning 0 means no data
        // words follow.
        messages.back().bytes.assign(static_cast<std::size_t>(count), 0);
        return 0;
    }
    return static_cast<std::size_t>(count);
}

// One byte of a write message, or with a suffix the rest of them.
void ParseData(const std::string &word, std::size_t length, std::vector<BusMessage> &messages) {
    BusMessage &message = messages.back();
    const std::string name = Named(messages) + " : octet " + std::to_string(message.bytes.size() + 1);
    const char last = word.empty() ? '\0' : word.back();
    const bool fills = last == kRepeat || last == kCountUp || last == kCountDown;
    // The suffix is stripped before parsing, so "0x10=" parses as 0x10.
    const std::string number = fills ? word.substr(0, word.size() - 1) : word;
    const std::optional<long> value = ParseNumber(number);
    if (!value) {
        FailUsage(name + " invalide : '" + word + "' (" + NumberForms(number) + ", suivi ou non de " +
                  "= + ou - pour remplir la suite du message)");
    }
    if (*value > kMaxByte) {
        FailUsage(name + " hors limites : " + word + " (de 0 a 0xff)");
    }
    const int step = last == kCountUp ? 1 : last == kCountDown ? -1 : 0;
    int byte = static_cast<int>(*value);
    // One byte is always added; a suffix keeps adding until the announced length is reached.
    do {
        message.bytes.push_back(static_cast<unsigned char>(byte));
        // The mask wraps the count: "0xfe+" in a 4-byte write gives fe ff 00 01, and "0-" in a
        // 3-byte write gives 00 ff fe.
        byte = (byte + step) & static_cast<int>(kMaxByte);
    } while (fills && message.bytes.size() < length);
}

}  // namespace

int AddressForm::Parse(const std::string &name, const std::string &text) const {
    const std::optional<long> value = ParseNumber(text);
    if (!value) {
        FailUsage(name + " invalide : '" + text + "' (" + NumberForms(text) + ")");
    }
    if (seven_bit_) {
        if (*value > kLastWriteAddress >> 1) {
            FailUsage(name + " hors limites : " + text + " (adresse sur 7 bits, de 0 a 0x7f)");
        }
        // Stored as the write address byte: 7-bit 0x48 becomes 0x90.
        return static_cast<int>(*value << 1);
    }
    // An 8-bit address must be even and at most 0xFE, so 0x91 fails.
    if (*value > kLastWriteAddress || (*value & kDirectionBit) != 0) {
        FailUsage(name + " hors limites : " + text +
                  " (adresse d'ecriture sur 8 bits, paire, de 0 a 0xfe ; sur 7 bits avec --7bit)");
    }
    return static_cast<int>(*value);
}

std::string AddressForm::Show(int write_address) const {
    // Undoes Parse's shift in 7-bit mode: 0x90 is shown as 48.
    return HexDigits(seven_bit_ ? write_address >> 1 : write_address, 2);
}

std::vector<BusMessage> ParseMessages(const std::vector<std::string> &words, const AddressForm &form) {
    if (words.empty()) {
        FailUsage("MESSAGE manquant");
    }
    std::vector<BusMessage> messages;
    std::size_t length = 0;  // bytes the last write message announced
    // True while the current write still expects bytes; read messages never do.
    const auto incomplete = [&] {
        return !messages.empty() && !messages.back().read && messages.back().bytes.size() < length;
    };
    const auto fail_short = [&] {
        FailUsage(Named(messages) + " : " + std::to_string(messages.back().bytes.size()) + " octet(s) donne(s), " +
                  std::to_string(length) + " attendu(s)");
    };
    for (const std::string &word : words) {
        const bool descriptor = !word.empty() && (word[0] == kRead || word[0] == kWrite);
        // While a write still expects bytes, any word starting with r or w ends it too early.
        if (incomplete()) {
            if (descriptor) {
                fail_short();
            }
            ParseData(word, length, messages);
        } else if (descriptor || messages.empty() || !ParseNumber(word)) {
            length = ParseDescriptor(word, form, messages);
        } else {
            FailUsage(
                "octet en trop : '" + word + "' apres le " + Named(messages) +
                (messages.back().read ? ", une lecture n'en prend pas" : ", qui en prend " + std::to_string(length)));
        }
    }
    // Catches a write left short at the end of the line.
    if (incomplete()) {
        fail_short();
    }
    return messages;
}

void CheckWrites(const std::vector<BusMessage> &messages, const AddressForm &form, bool force, bool assume_yes,
                 const std::string &what) {
    bool changes = false;
    bool eeprom = false;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const BusMessage &message = messages[i];
        if (message.read) {
            continue;
        }
        if (Reserved(message.address) && !force) {
            FailUsage("adresse reservee : " + form.Show(message.address) + " (" + form.Show(0) + " a " +
                      form.Show(kLastLowReserved) + " et " + form.Show(kFirstHighReserved) + " a " +
                      form.Show(kLastWriteAddress) + " : appel general, autres bus, adresses sur 10 bits) ; " +
                      "ajouter --force pour y ecrire");
        }
        // A one-byte write followed by a read at the same address only selects a register, e.g.
        // "w1@0x90 0x00 r2".
        const bool register_only = message.bytes.size() == 1 && i + 1 < messages.size() && messages[i + 1].read &&
                                   messages[i + 1].address == message.address;
        // Zero-byte writes never count as a change.
        if (!message.bytes.empty() && (!register_only || AtEeprom(message.address))) {
            changes = true;
            eeprom = eeprom || AtEeprom(message.address);
        }
    }
    if (changes) {
        ConfirmWrite(assume_yes, what + (eeprom ? " (" + form.Show(kFirstEeprom) + " a " + form.Show(kLastEeprom) +
                                                      " : adresses des EEPROM, qui prennent tout octet ecrit pour "
                                                      "une adresse ou une donnee a programmer)."
                                                : "."));
    }
}

int RunMessages(std::vector<BusMessage> &messages, I2C_TransferResult &refused) {
    std::vector<I2C_Message> transfer;
    for (BusMessage &message : messages) {
        // Each I2C_Message points into its message's bytes, so messages must stay unresized until
        // the transfer returns.
        transfer.push_back({message.address, message.read ? I2C_MSG_READ : 0, static_cast<int>(message.bytes.size()),
                            message.bytes.data()});
    }
    OpenBus();
    const int status = I2C_Transfer(transfer.data(), static_cast<int>(transfer.size()), &refused);
    // A refusal is handed back with `refused` filled in. Any other status goes to RequireTransfer,
    // which returns only for I2C_OK.
    if (status != I2C_NOACK) {
        RequireTransfer(status, "");
    }
    return status;
}

}  // namespace bustool
