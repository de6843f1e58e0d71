// Command line: the command tree, help in French, and the mapping of every
// failure to its message and exit status.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bustool.h"
#include "i2c/link.h"

namespace bustool {

namespace {

constexpr const char *kProgram = "bustool";

// CLI11's help layout with French labels and our own grammar lines.
class HelpFormatter : public CLI::Formatter {
public:
    explicit HelpFormatter(const Tool &tool) : tool_(tool) {
        label("Usage", "Utilisation");
        label("Positionals", "Arguments");
        label("SUBCOMMAND", "COMMANDE");
        label("SUBCOMMANDS", "COMMANDES");
        label("REQUIRED", "(obligatoire)");
        column_width(26);
    }

    std::string make_usage(const CLI::App *app, std::string name) const override {
        const std::string grammar = tool_.GrammarOf(app);
        if (grammar.empty()) {
            return CLI::Formatter::make_usage(app, name);
        }
        return "Utilisation : " + grammar + "\n";
    }

private:
    const Tool &tool_;
};

// The command the user picked: the deepest parsed subcommand.
const CLI::App *SelectedCommand(const CLI::App &app) {
    const CLI::App *command = &app;
    for (;;) {
        const std::vector<CLI::App *> chosen = command->get_subcommands();
        if (chosen.empty()) {
            return command;
        }
        command = chosen.front();
    }
}

std::string Joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// "bustool eeprom read", as typed.
std::string CommandPath(const CLI::App *command) {
    std::string path = command->get_name();
    for (const CLI::App *up = command->get_parent(); up != nullptr; up = up->get_parent()) {
        path = up->get_name() + " " + path;
    }
    return path;
}

void PrintUsage(const Tool &tool, const CLI::App *command) {
    std::cerr << "Utilisation : " << tool.GrammarOf(command) << "\n"
              << "Aide : " << CommandPath(command) << " --help\n";
}

// CLI11 reports the few errors we leave to it (an option without its value)
// in English; say the same in French. The message starts with the option.
std::string FrenchParseError(const CLI::ParseError &error) {
    const std::string text = error.what();
    const std::string option = text.substr(0, text.find(':'));
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
        return "Erreur : valeur manquante pour " + option;
    }
    return "Erreur : ligne de commande invalide (" + text + ")";
}

}  // namespace

void FailUsage(const std::string &what) { throw UsageFailure(what); }

CLI::App *Tool::Add(CLI::App &parent, const std::string &name, const std::string &description,
                    const std::string &grammar) {
    CLI::App *command = parent.add_subcommand(name, description);
    // Options of the enclosing levels (-y, --select, --port) may come anywhere
    // on the line; everything we do not know is collected and refused after
    // parsing, in French.
    command->fallthrough();
    command->allow_extras();
    command->group("Commandes");
    grammar_[command] = grammar;
    return command;
}

CLI::App *Tool::AddCommand(CLI::App &parent, const std::string &name, const std::string &description,
                           const std::string &grammar, std::function<void()> action) {
    CLI::App *command = Add(parent, name, description, grammar);
    actions_[command] = std::move(action);
    return command;
}

CLI::App *Tool::AddGroup(CLI::App &parent, const std::string &name, const std::string &description,
                         const std::string &grammar) {
    return Add(parent, name, description, grammar);
}

std::string Tool::GrammarOf(const CLI::App *command) const {
    const auto found = grammar_.find(command);
    return found == grammar_.end() ? std::string() : found->second;
}

const std::function<void()> *Tool::ActionOf(const CLI::App *command) const {
    const auto found = actions_.find(command);
    return found == actions_.end() ? nullptr : &found->second;
}

namespace {

// The clock rate of the command line being run (--speed).
long g_speed_hz = I2C_SPEED_STANDARD;

// --speed 100k|400k, checked before the bus is touched.
long ParseSpeed(const std::string &text) {
    if (text == "100k") {
        return I2C_SPEED_STANDARD;
    }
    if (text == "400k") {
        return I2C_SPEED_FAST;
    }
    FailUsage("--speed invalide : '" + text + "' (100k ou 400k)");
}

// The engine of the command line being run (--engine): its name and the
// link's number for it; the link's own choice without the option.
struct Engine {
    const char *name;
    int engine;
    const char *needs;  // what the adapter lacks when it cannot run it
};
constexpr Engine kEngines[] = {
    {"conditions", I2C_ENGINE_CONDITIONS, ""},
    {"bursts", I2C_ENGINE_BURSTS, "une bibliotheque d'adaptateur avec FT_Read"},
    {"mpsse", I2C_ENGINE_MPSSE, "une puce FT232H, FT2232H ou FT4232H et une bibliotheque avec FT_Read"},
};
const Engine *g_engine = nullptr;

const Engine *ParseEngine(const std::string &text) {
    if (text.empty()) {
        return nullptr;
    }
    for (const Engine &engine : kEngines) {
        if (text == engine.name) {
            return &engine;
        }
    }
    FailUsage("--engine invalide : '" + text + "' (conditions, bursts ou mpsse)");
}

}  // namespace

namespace {

// Where the system's loader looks for the adapter library.
#ifdef _WIN32
constexpr const char *kLibrarySearch = "dans le dossier de bustool.exe, puis dans le chemin de recherche du systeme";
#else
constexpr const char *kLibrarySearch = "par le chargeur du systeme, dans LD_LIBRARY_PATH puis les dossiers du systeme";
#endif

// The console program's message, and when the adapter library could not be
// loaded, which file was looked for, where, and the loader's reason.
std::string OpenFailure() {
    std::string failed = "Erreur a l'initialisation I2C";
    const char *library = nullptr;
    const char *reason = nullptr;
    if (I2C_OpenFailure(&library, &reason) != I2C_OPEN_NOLIBRARY) {
        return failed;
    }
    std::string text = failed + " : impossible de charger la bibliotheque de l'adaptateur " + library + " (cherchee " +
                       kLibrarySearch + ")";
    if (*reason != '\0') {
        text += " : " + std::string(reason);
    }
    return text;
}

}  // namespace

// The link is opened once per process and stays open; the speed is that of
// the command line being run, set first so that the open's own stop runs at
// it too.
void OpenBus() {
    static bool open = false;
    static_cast<void>(I2C_SetSpeed(g_speed_hz));  // one of the two it takes
    static_cast<void>(I2C_SetEngine(g_engine != nullptr ? g_engine->engine : I2C_ENGINE_AUTO));
    if (!open && I2C_Open() != I2C_OK) {
        throw Failure(kExitNoAdapter, OpenFailure());
    }
    open = true;
    if (g_engine != nullptr && I2C_EngineRuns(g_engine->engine) == 0) {
        FailUsage("--engine " + std::string(g_engine->name) + " : l'adaptateur ne peut pas le faire (il y faut " +
                  g_engine->needs + ")");
    }
}

void RequireAck(int status, const std::string &message) {
    if (status != I2C_OK) {
        throw Failure(kExitNoAnswer, message);
    }
}

void RequireTransfer(int status, const std::string &refusal) {
    switch (status) {
    case I2C_OK: return;
    case I2C_BUSSTUCK:
        throw Failure(kExitNoAnswer,
                      "Erreur : bus bloque, la ligne SDA reste au niveau bas "
                      "(un peripherique la tient, meme apres neuf coups d'horloge et un stop)");
    case I2C_NOACK: throw Failure(kExitNoAnswer, refusal);
    default: throw Failure(kExitNoAdapter, "Erreur : l'adaptateur ne repond plus (echange USB en echec)");
    }
}

int Run(int argc, char **argv) {
    Tool tool;
    CLI::App app("Operations sur les peripheriques du bus I2C et du port parallele.", kProgram);
    app.formatter(std::make_shared<HelpFormatter>(tool));
    app.set_help_flag("-h,--help", "Affiche cette aide");
    app.allow_extras();
    app.add_flag("-y,--yes", tool.assume_yes, "Ecrit sans demander de confirmation");
    app.add_flag("--7bit", tool.seven_bit,
                 "Adresses des peripheriques sur 7 bits (0x48), non en octet d'ecriture (0x90)");
    app.add_flag("--force", tool.force,
                 "Ecrit aussi aux adresses reservees (sur 7 bits 0x00 a 0x07, 0x78 a 0x7f), et dans une horloge "
                 "sans verifier d'abord qu'elle se lit comme telle");
    std::string speed = "100k";
    app.add_option("--speed", speed,
                   "Horloge du bus pour les lectures et ecritures en bloc : 100k (par defaut) ou 400k")
        ->type_name("100k|400k")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    std::string engine;
    app.add_option("--engine", engine,
                   "Maniere d'envoyer les transactions : conditions (un appel par condition), bursts (bit-bang "
                   "synchrone) ou mpsse (FT232H, FT2232H, FT4232H) ; par defaut, la meilleure que l'adaptateur "
                   "permet")
        ->type_name("conditions|bursts|mpsse")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    tool.SetGrammar(&app, "bustool [-y] [--7bit] [--force] [--speed 100k|400k] COMMANDE [ARGUMENTS...]");
    app.footer(
        "Codes de sortie : 0 succes, 1 erreur d'utilisation, 2 pas de reponse du peripherique,\n"
        "3 adaptateur ou port inaccessible.");

    AddScanCommand(tool, app);
    AddCheckCommand(tool, app);
    AddTempCommands(tool, app);
    AddEepromCommands(tool, app);
    AddRtcCommands(tool, app);
    AddLptCommands(tool, app);
    AddGenericCommands(tool, app);
    AddPlotCommand(tool, app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::cout << app.help();
        return kExitOk;
    } catch (const CLI::ParseError &error) {
        std::cerr << FrenchParseError(error) << "\n";
        PrintUsage(tool, SelectedCommand(app));
        return kExitUsage;
    }

    const CLI::App *command = SelectedCommand(app);
    std::vector<std::string> extras;
    for (const std::string &word : app.remaining(true)) {
        if (word != "--") {
            extras.push_back(word);
        }
    }
    const std::function<void()> *action = tool.ActionOf(command);
    try {
        if (action == nullptr) {
            FailUsage(extras.empty() ? "commande manquante" : "commande inconnue : " + Joined(extras));
        }
        for (const std::string &word : extras) {
            if (word.size() > 1 && word[0] == '-') {
                FailUsage("option inconnue : " + word);
            }
        }
        if (!extras.empty()) {
            FailUsage("argument en trop : " + Joined(extras));
        }
        g_speed_hz = ParseSpeed(speed);
        g_engine = ParseEngine(engine);
        (*action)();
    } catch (const UsageFailure &failure) {
        std::cerr << failure.what() << "\n";
        PrintUsage(tool, command);
        return failure.code();
    } catch (const Failure &failure) {
        std::fflush(stdout);
        std::cerr << failure.what() << "\n";
        return failure.code();
    }
    return kExitOk;
}

}  // namespace bustool
