// bustool lpt: the peripheral's 32 registers behind the two-latch adapter on
// a PC parallel port.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "bustool.h"
#include "grid.h"
#include "interaction.h"
#include "lpt/lpt.h"
#include "numbers.h"

namespace bustool {

namespace {

constexpr long kDefaultPort = 2;  // 0x378, the base in force at start
constexpr int kRegisters = 32;
// 31 is the top of the REG range, so "32" or "0x20" is a usage failure showing the range "de 0 a
// 0x1f".
constexpr long kMaxRegister = kRegisters - 1;
// VALUE must fit in one byte: "256" is refused, with its range shown in hex.
constexpr long kMaxByte = 0xFF;

// One instance serves every lpt subcommand. read and write both bind REG to `reg`, and an empty
// string means the argument was not given.
struct LptArgs {
    std::string port;
    std::string reg;
    std::string value;
};

// The port named by --port (2 by default), selected: LPT_Base() is its base
// from here on. Selecting touches no port register.
void SelectPort(const LptArgs &args) {
    // Decimal radix, because ports are named 1 to 3 and a refusal should read "de 1 a 3", not in
    // hex.
    const long port = args.port.empty()
                          ? kDefaultPort
                          : ParseArgument("--port", args.port, LPT_FIRST_PORT, LPT_LAST_PORT, Radix::kDecimal);
    LPT_SelectPort(static_cast<int>(port));
}

// Three hex digits of the selected base ("0x378", "0x3bc"). This is only meaningful after
// SelectPort has run.
std::string BaseText() { return HexDigits(LPT_Base(), 3); }

// The selected port's registers must be granted before the first access.
void OpenPort() {
    // Any status other than LPT_OK ends the command with kExitNoAdapter. LPT_DENIED only changes
    // the wording.
    const int status = LPT_Acquire();
    if (status == LPT_OK) {
        return;
    }
    const std::string why = LPT_FailureText();
    // The detail is added in parentheses only when LPT_FailureText has something to say.
    const std::string reason = why.empty() ? std::string() : " (" + why + ")";
    if (status == LPT_DENIED) {
        throw Failure(kExitNoAdapter, "Erreur : acces refuse au port parallele " + BaseText() + reason);
    }
    throw Failure(kExitNoAdapter, "Erreur : port parallele " + BaseText() + " inaccessible" + reason);
}

void SelfTest(const LptArgs &args) {
    SelectPort(args);
    OpenPort();
    if (LPT_SelfTest() != 0) {
        throw Failure(kExitNoAnswer, "Erreur : auto-test du port " + BaseText() +
                                         " en echec (l'adaptateur ne renvoie pas les 256 valeurs)");
    }
    std::printf("Auto-test du port %s : OK\n", BaseText().c_str());
}

int ParseRegister(const LptArgs &args) {
    if (args.reg.empty()) {
        FailUsage("REG manquant");
    }
    return static_cast<int>(ParseArgument("REG", args.reg, 0, kMaxRegister));
}

void Read(const LptArgs &args) {
    SelectPort(args);
    // REG is parsed before OpenPort, so a bad argument is a usage failure without the port ever
    // being acquired.
    const int reg = ParseRegister(args);
    OpenPort();
    std::printf("0x%02x\n", LPT_ReadRegister(reg));
}

void Write(const LptArgs &args, bool assume_yes) {
    SelectPort(args);
    const int reg = ParseRegister(args);
    if (args.value.empty()) {
        FailUsage("VALUE manquant");
    }
    const int value = static_cast<int>(ParseArgument("VALUE", args.value, 0, kMaxByte));
    char what[96];
    std::snprintf(what, sizeof what, "Ecriture de 0x%02x dans le registre 0x%02x (port %s).", value, reg,
                  BaseText().c_str());
    // Asked before OpenPort: a declined write, or one with no terminal to ask on, never acquires
    // or touches the port.
    ConfirmWrite(assume_yes, what);
    OpenPort();
    LPT_WriteRegister(reg, value);
}

void Dump(const LptArgs &args) {
    SelectPort(args);
    OpenPort();
    PrintGridHeader(2, false);
    for (int reg = 0; reg < kRegisters; ++reg) {
        // Each grid row starts with its first register's number in hex, and a newline follows a
        // row's last column.
        if (reg % kGridColumns == 0) {
            std::printf("%02x:", reg);
        }
        std::printf(" %02x", LPT_ReadRegister(reg));
        if (reg % kGridColumns == kGridColumns - 1) {
            std::printf("\n");
        }
    }
}

}  // namespace

void AddLptCommands(Tool &tool, CLI::App &app) {
    // Shared so the struct outlives this function: every callback holds it, and CLI11 fills it
    // before the chosen callback runs.
    auto args = std::make_shared<LptArgs>();
    CLI::App *lpt = tool.AddGroup(app, "lpt", "Registres du peripherique sur le port parallele",
                                  "bustool [-y] lpt [--port 1|2|3] selftest|read|write|dump ...");
    lpt->add_option("--port", args->port, "Port parallele : 1 (0x3bc), 2 (0x378, par defaut) ou 3 (0x278)")
        ->type_name("1|2|3")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    tool.AddCommand(*lpt, "selftest", "Boucle les 256 valeurs a travers le verrou de donnees",
                    "bustool lpt [--port 1|2|3] selftest", [args] { SelfTest(*args); });
    CLI::App *read = tool.AddCommand(*lpt, "read", "Lit le registre REG", "bustool lpt [--port 1|2|3] read REG",
                                     [args] { Read(*args); });
    read->add_option("REG", args->reg, "Registre 0 a 31 (0x1f)")->type_name("");
    CLI::App *write = tool.AddCommand(*lpt, "write", "Ecrit VALUE dans le registre REG",
                                      "bustool [-y] lpt [--port 1|2|3] write REG VALUE",
                                      [args, &tool] { Write(*args, tool.assume_yes); });
    write->add_option("REG", args->reg, "Registre 0 a 31 (0x1f)")->type_name("");
    write->add_option("VALUE", args->value, "Octet a ecrire, 0 a 0xff")->type_name("");
    tool.AddCommand(*lpt, "dump", "Affiche les 32 registres", "bustool lpt [--port 1|2|3] dump",
                    [args] { Dump(*args); });
}

}  // namespace bustool
