// bustool get, set, dump and transfer: any device on the bus, by its address,
// register by register or as raw messages. Each runs as I2C_Transfer
// transactions, so it takes the adapter's synchronous bursts where the
// adapter library has them.
#include <CLI/CLI.hpp>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bus_messages.h"
#include "bustool.h"
#include "grid.h"
#include "interaction.h"
#include "numbers.h"

namespace bustool {

namespace {

// A register number is one byte on the wire, so REG and both ends of --range accept 0 to 0xff.
constexpr long kMaxRegister = 0xFF;  // one register-number byte
constexpr long kMaxByte = 0xFF;
// With --word, Get prints data[0] << 8 | data[1]: bytes 0x12 then 0x34 print 0x1234.
constexpr int kWordBytes = 2;  // a 16-bit register, high byte first on the wire
// cells holds one entry per possible register, so it is indexed by register number whatever
// --range chose.
constexpr int kRegisterCount = 256;
// With no REG, RegisterRead leaves out the register write and reads from wherever the device's
// pointer stands.
constexpr int kNoRegister = -1;  // get: the byte at the device's own pointer
// -1 cannot clash with a byte read, which is always 0 to 255.
constexpr int kRefused = -1;     // dump: a register the device did not answer

// A single instance is bound to the options of get, set, dump and transfer; only the command that
// runs reads it.
struct GenericArgs {
    std::string address;
    std::string reg;
    std::vector<std::string> values;  // set: the bytes; transfer: the whole line
    std::string range;
    bool word = false;
};

BusMessage WriteMessage(int address, std::vector<unsigned char> bytes) {
    BusMessage message;
    message.address = address;
    message.bytes = std::move(bytes);
    return message;
}

BusMessage ReadMessage(int address, int length) {
    BusMessage message;
    message.address = address;
    message.read = true;
    // The read buffer is sized here with zeros; after the transfer, callers take the data from
    // this message's bytes.
    message.bytes.assign(static_cast<std::size_t>(length), 0);
    return message;
}

// S aw REG Sr ar data... P, or S ar data... P without a register.
std::vector<BusMessage> RegisterRead(int address, int reg, int length) {
    std::vector<BusMessage> messages;
    // With a register, a one-byte write sets the device's pointer before the read, in the same
    // transaction.
    if (reg != kNoRegister) {
        messages.push_back(WriteMessage(address, {static_cast<unsigned char>(reg)}));
    }
    messages.push_back(ReadMessage(address, length));
    return messages;
}

std::string Register(int reg) { return HexDigits(reg, 2); }

// What a device refused in a register access (a register write first, if any).
std::string RegisterRefusal(const std::vector<BusMessage> &messages, const I2C_TransferResult &refused,
                            const AddressForm &form) {
    const std::string device = form.Show(messages.front().address);
    // Message 0 not acknowledged at its address byte means nothing answered at that address at
    // all.
    if (refused.message == 0 && refused.byte == I2C_ADDRESS_BYTE) {
        return "Erreur : pas de reponse de " + device;
    }
    // In the register write that Get and Set put first, byte 0 is the register number.
    const int reg = messages.front().bytes.front();
    // An address refused after message 0 is the read that follows the register write: the register
    // was taken and the read refused.
    if (refused.byte == I2C_ADDRESS_BYTE) {
        return "Erreur : " + device + " refuse la lecture du registre " + Register(reg);
    }
    // Byte 0 of the write is the register number itself.
    if (refused.byte == 0) {
        return "Erreur : " + device + " refuse le registre " + Register(reg);
    }
    // Any later byte is a VALUE from Set. Since byte 0 is the register, refused.byte is the
    // value's position counting from 1: refusing 0xbb in set 0x90 0x10 0xaa 0xbb prints 2 and
    // 0xbb.
    char text[96];
    std::snprintf(text, sizeof text, "Erreur : %s refuse la valeur %d (0x%02x)", device.c_str(), refused.byte,
                  messages.front().bytes[static_cast<std::size_t>(refused.byte)]);
    return text;
}

// What a device refused in a transfer line.
std::string MessageRefusal(const std::vector<BusMessage> &messages, const I2C_TransferResult &refused,
                           const AddressForm &form) {
    // refused.message indexes messages directly; the text numbers messages from 1, hence the + 1.
    const BusMessage &message = messages[static_cast<std::size_t>(refused.message)];
    const std::string named = "Erreur : message " + std::to_string(refused.message + 1) + " (" + message.text + ")";
    if (refused.byte == I2C_ADDRESS_BYTE) {
        return named + " : adresse " + form.Show(message.address) + " refusee";
    }
    char text[48];
    // Bytes are also shown from 1: a refused third data byte (refused.byte 2) reads "octet 3",
    // followed by its value.
    std::snprintf(text, sizeof text, " : octet %d (0x%02x) refuse", refused.byte + 1,
                  message.bytes[static_cast<std::size_t>(refused.byte)]);
    return named + text;
}

int ParseRegister(const std::string &text) { return static_cast<int>(ParseArgument("REG", text, 0, kMaxRegister)); }

void Get(const GenericArgs &args, const Tool &tool) {
    const AddressForm form(tool.seven_bit);
    if (args.address.empty()) {
        FailUsage("ADDR manquant");
    }
    const int address = form.Parse("ADDR", args.address);
    const int reg = args.reg.empty() ? kNoRegister : ParseRegister(args.reg);
    // One byte, or two with --word.
    std::vector<BusMessage> messages = RegisterRead(address, reg, args.word ? kWordBytes : 1);
    // Without REG the transaction holds only a read, so no write check is made.
    if (reg != kNoRegister) {
        CheckWrites(messages, form, tool.force, tool.assume_yes,
                    "Lecture du registre " + Register(reg) + " de " + form.Show(address));
    }
    I2C_TransferResult refused{};
    if (RunMessages(messages, refused) != I2C_OK) {
        throw Failure(kExitNoAnswer, RegisterRefusal(messages, refused, form));
    }
    // The data are in the last message, the read, with or without a register write before it.
    const std::vector<unsigned char> &data = messages.back().bytes;
    if (args.word) {
        std::printf("0x%04x\n", data[0] << 8 | data[1]);
    } else {
        std::printf("0x%02x\n", data[0]);
    }
}

void Set(const GenericArgs &args, const Tool &tool) {
    const AddressForm form(tool.seven_bit);
    // All three are required; VALUE may hold several bytes.
    if (args.address.empty() || args.reg.empty() || args.values.empty()) {
        FailUsage("ADDR, REG et VALUE attendus");
    }
    const int address = form.Parse("ADDR", args.address);
    const int reg = ParseRegister(args.reg);
    // The register number leads the payload, so register and values go out as one write message.
    std::vector<unsigned char> bytes{static_cast<unsigned char>(reg)};
    for (const std::string &text : args.values) {
        bytes.push_back(static_cast<unsigned char>(ParseArgument("VALUE", text, 0, kMaxByte)));
    }
    std::vector<BusMessage> messages{WriteMessage(address, bytes)};
    // The count in the text is the values only, not the register byte.
    CheckWrites(messages, form, tool.force, tool.assume_yes,
                "Ecriture de " + std::to_string(args.values.size()) + " octet(s) a partir du registre " +
                    Register(reg) + " de " + form.Show(address));
    I2C_TransferResult refused{};
    if (RunMessages(messages, refused) != I2C_OK) {
        throw Failure(kExitNoAnswer, RegisterRefusal(messages, refused, form));
    }
}

// FIRST-LAST, two register numbers in order.
void ParseRange(const std::string &text, int &first, int &last) {
    // Splits at the first dash: everything before it is FIRST, everything after it is LAST.
    const std::size_t dash = text.find('-');
    const std::string accepted = " (attendu FIRST-LAST, de 0 a 0xff, FIRST <= LAST)";
    if (dash == std::string::npos) {
        FailUsage("--range invalide : '" + text + "'" + accepted);
    }
    const auto low = ParseNumber(text.substr(0, dash));
    const auto high = ParseNumber(text.substr(dash + 1));
    if (!low || !high) {
        FailUsage("--range invalide : '" + text + "'" + accepted);
    }
    // Both ends are within one byte and in order; FIRST equal to LAST dumps a single register.
    if (*low > kMaxRegister || *high > kMaxRegister || *low > *high) {
        FailUsage("--range hors limites : " + text + accepted);
    }
    first = static_cast<int>(*low);
    last = static_cast<int>(*high);
}

// One register per transaction (S aw reg Sr ar byte P), as a dump tool's
// byte mode reads: every chip with a register pointer answers it, whatever
// its auto-increment does. A register the device refuses shows as XX; a
// device that does not answer its address at the first register is absent.
void Dump(const GenericArgs &args, const Tool &tool) {
    const AddressForm form(tool.seven_bit);
    if (args.address.empty()) {
        FailUsage("ADDR manquant");
    }
    const int address = form.Parse("ADDR", args.address);
    int first = 0;
    int last = kRegisterCount - 1;
    if (!args.range.empty()) {
        ParseRange(args.range, first, last);
    }
    // Only the transaction for the first register is passed to the write check, as the pattern
    // that every later read repeats.
    CheckWrites(RegisterRead(address, first, 1), form, tool.force, tool.assume_yes,
                "Lecture des registres " + Register(first) + " a " + Register(last) + " de " + form.Show(address));
    // Cells start as kRefused, so any register whose read fails stays XX in the grid.
    std::vector<int> cells(kRegisterCount, kRefused);
    {
        // The total is the number of registers, and Update(reg - first + 1) reaches it at the last
        // one.
        Progress progress("Lecture ", last - first + 1);
        for (int reg = first; reg <= last; ++reg) {
            std::vector<BusMessage> messages = RegisterRead(address, reg, 1);
            I2C_TransferResult refused{};
            if (RunMessages(messages, refused) == I2C_OK) {
                cells[static_cast<std::size_t>(reg)] = messages.back().bytes[0];
            } else if (reg == first && refused.message == 0 && refused.byte == I2C_ADDRESS_BYTE) {
                throw Failure(kExitNoAnswer, RegisterRefusal(messages, refused, form));
            }
            progress.Update(reg - first + 1);
        }
    }
    PrintGridHeader(2, true);
    // The first row starts at FIRST rounded down to a multiple of 16: for FIRST 0x13, the row 0x10
    // shows 0x10 to 0x12 as blanks.
    for (int row = first - first % kGridColumns; row <= last; row += kGridColumns) {
        std::string text;
        std::printf("%02x:", row);
        for (int reg = row; reg < row + kGridColumns; ++reg) {
            const int cell = cells[static_cast<std::size_t>(reg)];
            // Before FIRST the text column gets a space as well, so the characters of the row's
            // later cells stay under their columns.
            if (reg < first) {
                std::printf("   ");
                text += ' ';
            } else if (reg > last) {
                // After LAST nothing follows in the row, so the text column needs no padding.
                std::printf("   ");
            } else if (cell == kRefused) {
                std::printf(" XX");
                text += 'X';
            } else {
                std::printf(" %02x", cell);
                text += GridText(static_cast<unsigned char>(cell));
            }
        }
        std::printf("    %s\n", text.c_str());
    }
}

void Transfer(const GenericArgs &args, const Tool &tool) {
    const AddressForm form(tool.seven_bit);
    // The whole line is parsed into messages first; its words are then joined again for the
    // confirmation text.
    std::vector<BusMessage> messages = ParseMessages(args.values, form);
    std::string line;
    for (const std::string &word : args.values) {
        line += " " + word;
    }
    CheckWrites(messages, form, tool.force, tool.assume_yes, "Transfert :" + line);
    I2C_TransferResult refused{};
    if (RunMessages(messages, refused) != I2C_OK) {
        throw Failure(kExitNoAnswer, MessageRefusal(messages, refused, form));
    }
    // Only read messages print, each on its own line with its bytes separated by spaces.
    for (const BusMessage &message : messages) {
        if (message.read) {
            for (std::size_t i = 0; i < message.bytes.size(); ++i) {
                std::printf(i + 1 < message.bytes.size() ? "0x%02x " : "0x%02x\n", message.bytes[i]);
            }
        }
    }
}

}  // namespace

// args is shared by the four commands' callbacks and kept alive by them; tool is captured by
// reference.
void AddGenericCommands(Tool &tool, CLI::App &app) {
    auto args = std::make_shared<GenericArgs>();

    CLI::App *get =
        tool.AddCommand(app, "get", "Lit un octet (ou un mot de 16 bits) d'un peripherique quelconque",
                        "bustool [-y] [--7bit] [--force] get ADDR [REG] [--word]", [args, &tool] { Get(*args, tool); });
    get->add_option("ADDR", args->address, "Adresse du peripherique (0x90 ; 0x48 avec --7bit)")->type_name("");
    get->add_option("REG", args->reg, "Registre 0 a 0xff ; sans REG, l'octet a la position courante")->type_name("");
    get->add_flag("--word", args->word, "Lit deux octets, poids fort en premier");

    CLI::App *set =
        tool.AddCommand(app, "set", "Ecrit des octets a partir d'un registre d'un peripherique",
                        "bustool [-y] [--7bit] [--force] set ADDR REG VALUE...", [args, &tool] { Set(*args, tool); });
    set->add_option("ADDR", args->address, "Adresse du peripherique (0x90 ; 0x48 avec --7bit)")->type_name("");
    set->add_option("REG", args->reg, "Registre 0 a 0xff")->type_name("");
    // transfer binds its MESSAGE words into this same vector.
    set->add_option("VALUE", args->values, "Octets 0 a 0xff, ecrits en un seul message")->type_name("");

    CLI::App *dump = tool.AddCommand(app, "dump", "Affiche les registres d'un peripherique, en hexadecimal et en texte",
                                     "bustool [-y] [--7bit] [--force] dump ADDR [--range FIRST-LAST]",
                                     [args, &tool] { Dump(*args, tool); });
    dump->add_option("ADDR", args->address, "Adresse du peripherique (0x90 ; 0x48 avec --7bit)")->type_name("");
    dump->add_option("--range", args->range, "Registres a lire (0-0xff par defaut)")->type_name("FIRST-LAST");

    CLI::App *transfer = tool.AddCommand(
        app, "transfer", "Enchaine lectures et ecritures en une transaction (departs repetes, un seul stop)",
        "bustool [-y] [--7bit] [--force] transfer {r|w}LENGTH[@ADDR] [BYTE...]...",
        [args, &tool] { Transfer(*args, tool); });
    transfer
        ->add_option("MESSAGE", args->values,
                     "rLENGTH[@ADDR] (lecture) ou wLENGTH[@ADDR] suivi de ses octets (ecriture)")
        ->type_name("");
}

}  // namespace bustool
