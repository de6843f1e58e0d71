// bustool eeprom: the 2 KB serial EEPROM (24C16 style): sequential reads,
// page writes checked by reading them back.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bustool.h"
#include "file_names.h"
#include "grid.h"
#include "i2c/eeprom.h"
#include "interaction.h"
#include "numbers.h"
#include "output_file.h"

namespace bustool {

namespace {

// 2048 is 0x800, so addresses run from 0 to 0x7ff and three hex digits name any of them, which is
// why Address pads to 3.
constexpr int kSize = 2048;  // bytes in the chip: 11-bit addresses
// Upper bound handed to ParseArgument for ADDR in read and write, so 0x7ff is accepted and 0x800
// is refused.
constexpr long kLastAddress = kSize - 1;
// Given to EEP_SetKind right after the bus opens; read, write, dump, save and load all reach the
// chip through OpenEeprom, so all of them set it first.
constexpr int kKind = 1;  // 24C16: enables the driver
constexpr long kMaxByte = 0xFF;
// Read ends a line after every kColumns values, and Dump prints kSize / kColumns rows: with 16
// columns, 128 rows labelled 000 to 7f0.
constexpr int kColumns = kGridColumns;  // bytes per line of output
// Load writes kSize / kBlock = 8 blocks; 2048 is a multiple of 256, so the last block ends exactly
// at 0x7ff.
constexpr int kBlock = 256;             // bytes behind one device address

// A single instance is bound to every eeprom subcommand's options. Fields keep the raw
// command-line text and are parsed only inside the command that runs, so each range error comes
// from that command.
struct EepromArgs {
    std::string address;
    std::string count;
    std::vector<std::string> bytes;
    std::string file;
};

using Image = std::array<unsigned char, kSize>;

// Used in every message that names an address, so all of them show the same three-digit form.
std::string Address(int address) { return HexDigits(address, 3); }

// Each command calls this only after its arguments are parsed and any write is confirmed, so a
// usage error or a refusal leaves the bus untouched.
void OpenEeprom() {
    OpenBus();
    EEP_SetKind(kKind);
}

std::string NoAnswer(int address) { return "Erreur : pas de reponse de l'EEPROM a l'adresse " + Address(address); }

// `count` bytes from `address` in one sequential read.
std::vector<unsigned char> ReadRun(int address, int count) {
    // Sized to `count` first so EEP_Read fills it in place; callers pass 1 to 2048, and a read
    // never runs past the chip's end.
    std::vector<unsigned char> bytes(static_cast<size_t>(count));
    // The message is built before the call and names only the start address, not the byte where a
    // long run stopped.
    RequireTransfer(EEP_Read(address, bytes.data(), count), NoAnswer(address));
    return bytes;
}

// Page writes of `bytes` from `address`. A chip that took a page but never
// ends its write cycle is answering no more: told apart from one that was not
// there.
void WritePages(int address, const unsigned char *bytes, int count) {
    // Kept in a variable because it is tested twice: first for the write-cycle case, then by
    // RequireTransfer.
    const int status = EEP_Write(address, bytes, count);
    // Tested before RequireTransfer so that this case gets its own message instead of the generic
    // no-answer one.
    if (status == EEP_WRITECYCLE) {
        throw Failure(kExitNoAnswer,
                      "Erreur : l'EEPROM ne termine pas son cycle d'ecriture (octets acceptes, puis "
                      "plus de reponse pendant " +
                          std::to_string(EEP_WRITE_CYCLE_LIMIT_MS) + " ms ; ecriture a partir de l'adresse " +
                          Address(address) + ")");
    }
    // Any other status is handed on with the plain no-answer message for the start address.
    RequireTransfer(status, NoAnswer(address));
}

// One sequential read of what was written: a byte that did not take is named
// by its address.
void Verify(int address, const unsigned char *bytes, int count) {
    // Same address and count as the write, so `back` has `count` entries and back[i] pairs with
    // bytes[i].
    const std::vector<unsigned char> back = ReadRun(address, count);
    for (int i = 0; i < count; ++i) {
        const unsigned char wanted = bytes[i];
        const unsigned char got = back[static_cast<size_t>(i)];
        // Stops at the first difference. Writing 3 bytes from 0x100 where the second did not take
        // reports 0x101, that is address + i.
        if (got != wanted) {
            char values[48];
            std::snprintf(values, sizeof values, " : lu 0x%02x, ecrit 0x%02x", got, wanted);
            throw Failure(kExitNoAnswer, "Erreur : verification en echec, l'EEPROM differe a l'adresse " +
                                             Address(address + i) + values);
        }
    }
}

// The whole chip, in one sequential read.
Image ReadAll() {
    // ReadRun returns exactly kSize bytes, so the copy below fills the whole array without
    // overrun.
    const std::vector<unsigned char> bytes = ReadRun(0, kSize);
    Image image{};
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

// ADDR and an optional COUNT that must stay inside the chip.
void Read(const EepromArgs &args) {
    // ADDR is parsed in the default radix, while COUNT below is forced to decimal, matching the
    // help text "1 a 2048".
    const int address = static_cast<int>(ParseArgument("ADDR", args.address, 0, kLastAddress));
    // With no COUNT a single byte is read. The upper bound kSize - address keeps the run inside
    // the chip: at 0x7f0 (2032), COUNT may be at most 16.
    const int count = args.count.empty()
                          ? 1
                          : static_cast<int>(ParseArgument("COUNT", args.count, 1, kSize - address, Radix::kDecimal));
    OpenEeprom();
    const std::vector<unsigned char> values = ReadRun(address, count);
    for (size_t i = 0; i < values.size(); ++i) {
        // A newline after every kColumns-th value and after the last one. For example, 20 values
        // print 16 on one line and 4 on the next.
        const bool line_end = (i + 1) % kColumns == 0 || i + 1 == values.size();
        std::printf("0x%02x%c", values[i], line_end ? '\n' : ' ');
    }
}

// Every check and the confirmation come before OpenEeprom, so a refused command never opens the
// bus.
void Write(const EepromArgs &args, bool assume_yes) {
    const int address = static_cast<int>(ParseArgument("ADDR", args.address, 0, kLastAddress));
    if (args.bytes.empty()) {
        FailUsage("BYTE manquant");
    }
    // Counted before any BYTE is parsed. From 0x7fe only 2 bytes fit, so a third is refused even
    // if all of them are well formed.
    if (static_cast<long>(args.bytes.size()) > kSize - address) {
        FailUsage("trop d'octets : " + std::to_string(args.bytes.size()) + " a partir de " + Address(address) +
                  " depassent la fin de l'EEPROM (" + Address(static_cast<int>(kLastAddress)) + ")");
    }
    std::vector<unsigned char> values;
    for (const std::string &text : args.bytes) {
        // Each BYTE must lie in 0..0xff; an out-of-range one fails before the confirmation is
        // asked.
        values.push_back(static_cast<unsigned char>(ParseArgument("BYTE", text, 0, kMaxByte)));
    }
    ConfirmWrite(assume_yes, "Ecriture de " + std::to_string(values.size()) + " octet(s) dans l'EEPROM a partir de " +
                                 Address(address) + ".");
    OpenEeprom();
    // One call for the whole run; WritePages throws on failure, so Verify only runs after every
    // byte was accepted.
    WritePages(address, values.data(), static_cast<int>(values.size()));
    Verify(address, values.data(), static_cast<int>(values.size()));
}

void Dump() {
    OpenEeprom();
    const Image image = ReadAll();
    // Row labels are three hex digits ("000:") and a text column follows the hex cells.
    PrintGridHeader(3, true);
    // Rows step by kColumns: 2048 / 16 gives 128 rows, each printed as a label, 16 hex cells and
    // their text.
    for (int row = 0; row < kSize; row += kColumns) {
        std::string text;
        std::printf("%03x:", row);
        for (int column = 0; column < kColumns; ++column) {
            const int at = row + column;
            const unsigned char byte = image[static_cast<size_t>(at)];
            std::printf(" %02x", byte);
            text += GridText(byte);
        }
        std::printf("    %s\n", text.c_str());
    }
}

// The file is checked before the bus is touched, so that a bad path does not
// cost a whole-chip read, and written only once the whole chip has been read.
void Save(const EepromArgs &args) {
    OutputFile file(args.file);
    OpenEeprom();
    const Image image = ReadAll();
    file.Commit(image.data(), image.size());
}

// Exactly one chip's worth of bytes, or nothing is written.
Image ReadImage(const std::string &path) {
    // PathOf, so that on Windows a name typed with accents opens the same file that save would
    // write.
    const std::filesystem::path file = PathOf(path);
    std::error_code ignored;
    // The error_code overload returns false rather than throwing if the status cannot be read; a
    // missing file then fails at the open below.
    if (std::filesystem::is_directory(file, ignored)) {
        FailUsage("impossible de lire le fichier " + path + " (c'est un repertoire)");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        FailUsage("impossible de lire le fichier " + path);
    }
    // One byte more than the chip holds is enough to refuse the file.
    std::vector<char> bytes(kSize + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // gcount is the number of bytes actually read: fewer than kSize for a short file, kSize + 1
    // for any longer one.
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() != kSize) {
        // `ignored` is reused here; file_size resets it on success. The true size is shown when
        // known, otherwise the bytes read, which for a long file is 2049.
        const std::uintmax_t size = std::filesystem::file_size(file, ignored);
        const std::string shown = ignored ? std::to_string(bytes.size()) : std::to_string(size);
        FailUsage("le fichier " + path + " fait " + shown + " octets, il en faut " + std::to_string(kSize));
    }
    Image image{};
    for (size_t i = 0; i < image.size(); ++i) {
        // The cast keeps the bit pattern, so bytes 0x80 to 0xff come back unchanged whether char
        // is signed or not.
        image[i] = static_cast<unsigned char>(bytes[i]);
    }
    return image;
}

void Load(const EepromArgs &args, bool assume_yes) {
    // The file is read and checked before confirmation and before the bus, so a wrong size writes
    // nothing.
    const Image image = ReadImage(args.file);
    ConfirmWrite(assume_yes,
                 "Ecriture de " + args.file + " dans toute l'EEPROM (" + std::to_string(kSize) + " octets).");
    OpenEeprom();
    {
        // A block at a time, so that the bar moves.
        Progress progress("Ecriture", kSize);
        // Eight calls, at 0, 256, ..., 1792. Updating with address + kBlock makes the last value
        // 2048, the total, so the bar reaches 100%.
        for (int address = 0; address < kSize; address += kBlock) {
            WritePages(address, image.data() + address, kBlock);
            progress.Update(address + kBlock);
        }
    }
    // The whole chip is read back in one sequential read after all blocks are in; the first
    // differing address is reported.
    Verify(0, image.data(), kSize);
}

// Shared by save and load, which both need FILE.
void RequireFile(const EepromArgs &args) {
    if (args.file.empty()) {
        FailUsage("FILE manquant");
    }
}

}  // namespace

// The shared_ptr is captured by each command's callback, so the parsed arguments outlive this
// function until the chosen command runs.
void AddEepromCommands(Tool &tool, CLI::App &app) {
    auto args = std::make_shared<EepromArgs>();
    CLI::App *eeprom = tool.AddGroup(app, "eeprom", "EEPROM serie de 2 Ko (0xa0 a 0xae)",
                                     "bustool [-y] eeprom read|write|dump|save|load ...");

    CLI::App *read = tool.AddCommand(*eeprom, "read", "Lit COUNT octets (1 par defaut) a partir de ADDR",
                                     "bustool eeprom read ADDR [COUNT]", [args] {
                                         // A missing ADDR is reported as a usage error here,
                                         // before Read tries to parse empty text.
                                         if (args->address.empty()) {
                                             FailUsage("ADDR manquant");
                                         }
                                         Read(*args);
                                     });
    // type_name("") leaves the type out of the help line.
    read->add_option("ADDR", args->address, "Adresse 0 a 0x7ff")->type_name("");
    read->add_option("COUNT", args->count, "Nombre d'octets, 1 a 2048")->type_name("");

    CLI::App *write = tool.AddCommand(*eeprom, "write", "Ecrit les octets BYTE a partir de ADDR",
                                      "bustool [-y] eeprom write ADDR BYTE...", [args, &tool] {
                                          if (args->address.empty()) {
                                              FailUsage("ADDR manquant");
                                          }
                                          Write(*args, tool.assume_yes);
                                      });
    write->add_option("ADDR", args->address, "Adresse 0 a 0x7ff")->type_name("");
    write->add_option("BYTE", args->bytes, "Octets 0 a 0xff, ecrits aux adresses successives")->type_name("");

    // Dump takes no arguments, so it is passed directly as the callback.
    tool.AddCommand(*eeprom, "dump", "Affiche toute l'EEPROM en hexadecimal et en texte", "bustool eeprom dump", Dump);

    CLI::App *save = tool.AddCommand(*eeprom, "save", "Copie toute l'EEPROM dans FILE (2048 octets)",
                                     "bustool eeprom save FILE", [args] {
                                         RequireFile(*args);
                                         Save(*args);
                                     });
    save->add_option("FILE", args->file, "Fichier image a ecrire")->type_name("");

    CLI::App *load = tool.AddCommand(*eeprom, "load", "Ecrit FILE (exactement 2048 octets) dans toute l'EEPROM",
                                     "bustool [-y] eeprom load FILE", [args, &tool] {
                                         RequireFile(*args);
                                         Load(*args, tool.assume_yes);
                                     });
    load->add_option("FILE", args->file, "Fichier image a lire")->type_name("");
}

}  // namespace bustool
