// bustool temp: one measurement, the configuration byte, and the thermostat
// (thresholds, alarm flags, conversion mode, output polarity) of a
// DS1621-style thermometer.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bustool.h"
#include "i2c/link.h"
#include "i2c/temp.h"
#include "interaction.h"
#include "numbers.h"
#include "reading/celsius_text.h"
#include "reading/cycle.h"
#include "thermometer.h"

namespace bustool {

namespace {

constexpr long kMaxIndex = kThermometers - 1;
constexpr long kMaxConfig = 0xFF;
constexpr int kUnitsPerDegree = 256;  // the driver's 1/256 C
// The threshold step in driver units, added to the magnitude when the fraction is one half.
constexpr int kHalfDegree = TEMP_THRESHOLD_STEP;
// At the cap, 1000 * 256 = 256000, far inside a long.
constexpr long kMaxWholeDegrees = 1000;  // far beyond the chip's range: parsing cannot overflow

// One instance is shared by every temp subcommand. `index` belongs to the bare `temp INDEX`
// measurement and `config_index` to the subcommands. AddIndexedCommand refuses a subcommand run
// with `index` set.
struct TempArgs {
    std::string index;
    std::string config_index;
    std::string config_value;
    std::string low;
    std::string high;
    std::string setting;  // mode or polarity word
    bool clear = false;
};

std::string NoAnswer(int index) { return "Erreur : pas de reponse du thermometre " + ThermometerAddress(index); }

// A threshold on the command line: degrees Celsius, "21", "-10.5" or "21,5",
// in the chip's half degrees and range. Returns 1/256 C.
int ParseThreshold(const std::string &name, const std::string &text) {
    const auto invalid = [&] {
        FailUsage(name + " invalide : '" + text + "' (degres Celsius, par exemple 21.5 ou -10)");
    };
    // Only a leading '-' is taken as a sign: "+21" fails the digit test below.
    size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    const bool negative = at == 1;
    long whole = 0;
    const size_t whole_from = at;
    // The cap is tested after each digit, so an overlong number is refused before it can grow
    // further.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        whole = whole * 10 + (text[at] - '0');
        if (whole > kMaxWholeDegrees) {
            invalid();
        }
    }
    // At least one whole digit is required: "-", ".5" and "" are all refused.
    if (at == whole_from) {
        invalid();
    }
    std::string fraction;
    // '.' and ',' are both accepted. What follows must be one or more digits, so "21." and "21.5x"
    // are refused.
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        fraction = text.substr(at + 1);
        if (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string::npos) {
            invalid();
        }
        // The fraction has taken the rest of the text, so `at` jumps to the end for the check
        // below.
        at = text.size();
    }
    if (at != text.size()) {
        invalid();
    }
    // Examples: "21" has an empty fraction, which counts as zeros. "21,50" has fraction "50" and
    // rest "0", so it is a half. "21.25" is neither and is refused. "-0.5" has whole 0, half and
    // negative.
    const std::string rest = fraction.empty() ? "" : fraction.substr(1);
    const bool zeros = fraction.find_first_not_of('0') == std::string::npos;
    const bool half = !fraction.empty() && fraction[0] == '5' && rest.find_first_not_of('0') == std::string::npos;
    if (!zeros && !half) {
        FailUsage(name + " : " + text +
                  " n'est pas un multiple de 0.5 degre (le thermometre garde ses seuils "
                  "par demi-degre)");
    }
    // For "-10.5": whole is 10 and half is true, so the magnitude is 10 * 256 + kHalfDegree, which
    // is then negated.
    const long magnitude = whole * kUnitsPerDegree + (half ? kHalfDegree : 0);
    const long value = negative ? -magnitude : magnitude;
    // The bounds come from the driver, and Celsius prints them in the message.
    if (value < TEMP_THRESHOLD_MIN || value > TEMP_THRESHOLD_MAX) {
        FailUsage(name + " hors limites : " + text + " (de " + Celsius(TEMP_THRESHOLD_MIN) + " a " +
                  Celsius(TEMP_THRESHOLD_MAX) + ")");
    }
    return static_cast<int>(value);
}

// What the console program says of a failed step of its cycle.
std::string StepFailed(int status, int index) {
    // Each failed step of the reading cycle maps to a console message. Only the too-long case
    // names the thermometer, and the two temperature reads share one text with any unknown status.
    switch (status) {
    case READING_TRIGGER_FAILED: return "Erreur lors du trigger";
    case READING_STATUS_FAILED: return "Erreur a la lecture status";
    case READING_TOO_LONG:
        return "Erreur : la conversion ne se termine pas (thermometre " + ThermometerAddress(index) + ")";
    case READING_STANDARD_FAILED:
    case READING_PRECISE_FAILED:
    default: return "Erreur a la lecture temperature";
    }
}

// One-shot mode (1SHOT set alone, the rest of the configuration kept), one
// conversion, both readings: the console program's cycle on whole
// transfers, once, and its line.
void Measure(const TempArgs &args) {
    // INDEX is optional for the measurement and defaults to thermometer 0.
    const int index = args.index.empty() ? 0 : ParseThermometerIndex("INDEX", args.index);
    OpenBus();
    RequireThermometer(TEMP_TransferInit(index), index);
    // Starts from a sample marked READING_OK with link I2C_OK. READING_TakeEach, with a count of
    // 1, runs the cycle for this sample alone and records its outcome.
    READING_Sample sample{index, READING_OK, 0, 0, 0, I2C_OK};
    READING_TakeEach(&sample, 1);
    if (sample.status != READING_OK) {
        const std::string message = StepFailed(sample.status, index);
        RequireTransfer(sample.link, message);  // a failed link or a held line said as such
        // Reached whenever RequireTransfer does not throw, so a failed step is always reported.
        throw Failure(kExitNoAnswer, message);
    }
    // Temp1 is the standard reading and Temp2 the high-resolution one, both formatted from 1/256
    // C.
    std::printf("Temp1=%s   Temp2=%s\n", reading::FormatCelsius256ths(sample.standard).data(),
                reading::FormatCelsius256ths(sample.precise).data());
}

// Without VALUE, the configuration byte is read and printed. With VALUE, the write is confirmed
// before the bus is opened.
void Config(const TempArgs &args, bool assume_yes) {
    const int index = ParseThermometerIndex("INDEX", args.config_index);
    if (args.config_value.empty()) {
        OpenBus();
        int config = 0;
        RequireThermometer(TEMP_TransferReadConfig(index, &config), index);
        std::printf("0x%02x\n", config);
        return;
    }
    const int value = static_cast<int>(ParseArgument("VALUE", args.config_value, 0, kMaxConfig));
    char what[96];
    std::snprintf(what, sizeof what, "Ecriture de 0x%02x dans la configuration du thermometre %s.", value,
                  ThermometerAddress(index).c_str());
    ConfirmWrite(assume_yes, what);
    OpenBus();
    RequireThermometer(TEMP_TransferWriteConfig(index, value), index);
}

// TL and TH, or both written: LOW below HIGH, each in half degrees.
void Limits(const TempArgs &args, bool assume_yes) {
    const int index = ParseThermometerIndex("INDEX", args.config_index);
    // CLI11 fills positionals in order, so HIGH is never set without LOW, and an empty LOW means a
    // read.
    if (args.low.empty()) {
        OpenBus();
        int low = 0;
        int high = 0;
        RequireThermometer(TEMP_ReadTL(index, &low), index);
        // TL is read and checked before TH, so a failure on TL stops before TH is read.
        RequireThermometer(TEMP_ReadTH(index, &high), index);
        std::printf("TL=%s   TH=%s\n", reading::FormatCelsius256ths(low).data(),
                    reading::FormatCelsius256ths(high).data());
        return;
    }
    if (args.high.empty()) {
        FailUsage("LOW et HIGH attendus");
    }
    const int low = ParseThreshold("LOW", args.low);
    const int high = ParseThreshold("HIGH", args.high);
    if (low >= high) {
        // The thermostat output turns on at TH and off at TL: with TL at or
        // above TH it would have no band to switch in.
        FailUsage("LOW (" + args.low + ") doit etre inferieur a HIGH (" + args.high + ")");
    }
    // The confirmation shows the parsed values through Celsius, so "21,5" appears in the
    // formatter's form.
    ConfirmWrite(assume_yes, "Ecriture des seuils du thermometre " + ThermometerAddress(index) +
                                 " dans son EEPROM : TL=" + Celsius(low) + ", TH=" + Celsius(high) + ".");
    OpenBus();
    // TL is written first. If the TH write fails, the new TL stays in place.
    RequireThermometer(TEMP_WriteTL(index, low), index);
    RequireThermometer(TEMP_WriteTH(index, high), index);
}

// THF and TLF, as they are or as they were before being cleared.
void Alarms(const TempArgs &args, bool assume_yes) {
    const int index = ParseThermometerIndex("INDEX", args.config_index);
    // Only clearing asks for confirmation. Reading the flags writes nothing.
    if (args.clear) {
        ConfirmWrite(assume_yes,
                     "Effacement des drapeaux d'alarme THF et TLF du thermometre " + ThermometerAddress(index) + ".");
    }
    OpenBus();
    int high = 0;
    int low = 0;
    // A single call reads the flags or clears them. Either way `high` and `low` get values to
    // print, so --clear shows the flags as they were.
    RequireThermometer(args.clear ? TEMP_ClearAlarms(index, &high, &low) : TEMP_ReadAlarms(index, &high, &low), index);
    std::printf("THF=%d   TLF=%d\n", high, low);
}

// A configuration bit the user names by one of two words: its value shown,
// or written.
struct Setting {
    const char *what;      // in the confirmation: "le mode de conversion"
    const char *word_set;  // the word for the bit set
    const char *word_clear;
    // The mask tested against the configuration byte when the setting is shown.
    int bit;
    // Writes the setting. `set` is true for word_set. The call returns a driver status.
    std::function<int(int index, bool set)> write;
};

void ShowOrWrite(const TempArgs &args, bool assume_yes, const Setting &setting) {
    const int index = ParseThermometerIndex("INDEX", args.config_index);
    if (args.setting.empty()) {
        OpenBus();
        int config = 0;
        RequireThermometer(TEMP_TransferReadConfig(index, &config), index);
        // The word shown depends only on whether the mask bit is set in the byte read.
        std::printf("%s\n", (config & setting.bit) != 0 ? setting.word_set : setting.word_clear);
        return;
    }
    // Exact, case-sensitive match against the two words. Anything else is refused before any
    // confirmation or bus access.
    if (args.setting != setting.word_set && args.setting != setting.word_clear) {
        FailUsage("valeur inconnue : '" + args.setting + "' (" + setting.word_set + " ou " + setting.word_clear + ")");
    }
    ConfirmWrite(assume_yes, "Ecriture dans l'EEPROM du thermometre " + ThermometerAddress(index) + " : " +
                                 setting.what + " " + args.setting + ".");
    OpenBus();
    RequireThermometer(setting.write(index, args.setting == setting.word_set), index);
}

// The subcommands take INDEX after their name; `temp INDEX` is the measurement.
CLI::App *AddIndexedCommand(Tool &tool, CLI::App &temp, const std::shared_ptr<TempArgs> &args, const char *name,
                            const char *description, const char *grammar,
                            const std::function<void(const TempArgs &, bool)> &action) {
    // `name` and `action` are captured by value. A non-empty `index` means INDEX came before the
    // subcommand name, as in "temp 3 config", and CLI11 gave it to the measurement's positional.
    CLI::App *command = tool.AddCommand(temp, name, description, grammar, [args, &tool, name, action] {
        if (!args->index.empty()) {
            FailUsage(std::string("INDEX se donne apres '") + name + "'");
        }
        if (args->config_index.empty()) {
            FailUsage("INDEX manquant");
        }
        action(*args, tool.assume_yes);
    });
    // Every indexed subcommand binds the same config_index field.
    command->add_option("INDEX", args->config_index, "Thermometre 0 a 7")->type_name("");
    return command;
}

}  // namespace

// Decimal only, from 0 to kMaxIndex.
int ParseThermometerIndex(const std::string &name, const std::string &text) {
    return static_cast<int>(ParseArgument(name, text, 0, kMaxIndex, Radix::kDecimal));
}

std::string ThermometerAddress(int index) { return HexDigits(ThermometerWriteAddress(index), 2); }

// Strips the formatter's leading padding so the value fits inside a sentence.
std::string Celsius(int value) {
    const std::string padded = reading::FormatCelsius256ths(value).data();
    return padded.substr(padded.find_first_not_of(' '));
}

void RequireThermometer(int status, int index) {
    // NVBUSY is tested first so that an unfinished EEPROM write gets its own message, which quotes
    // the driver's time limit.
    if (status == TEMP_NVBUSY) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "Erreur : le thermometre %s ne termine pas l'ecriture de son EEPROM (NVB encore a 1 apres %d ms)",
                      ThermometerAddress(index).c_str(), TEMP_NV_WRITE_LIMIT_MS);
        throw Failure(kExitNoAnswer, message);
    }
    RequireTransfer(status, NoAnswer(index));
}

void AddTempCommands(Tool &tool, CLI::App &app) {
    auto args = std::make_shared<TempArgs>();
    // `temp` both runs a measurement and holds the subcommands registered below it.
    CLI::App *temp = tool.AddCommand(app, "temp", "Une mesure : temperature standard et haute resolution",
                                     "bustool temp [INDEX]", [args] { Measure(*args); });
    temp->add_option("INDEX", args->index, "Thermometre 0 a 7 (adresse 0x90 + 2 x INDEX), 0 par defaut")->type_name("");

    CLI::App *config = AddIndexedCommand(tool, *temp, args, "config", "Lit, ou ecrit, l'octet de configuration",
                                         "bustool [-y] temp config INDEX [VALUE]", Config);
    config->add_option("VALUE", args->config_value, "Octet a ecrire, 0 a 0xff")->type_name("");

    CLI::App *limits = AddIndexedCommand(tool, *temp, args, "limits",
                                         "Lit, ou ecrit, les seuils du thermostat TL et TH (degres Celsius)",
                                         "bustool [-y] temp limits INDEX [LOW HIGH]", Limits);
    limits->add_option("LOW", args->low, "Seuil bas TL, -55 a 125 par demi-degre")->type_name("");
    limits->add_option("HIGH", args->high, "Seuil haut TH, au-dessus de LOW")->type_name("");

    CLI::App *alarms =
        AddIndexedCommand(tool, *temp, args, "alarms", "Drapeaux d'alarme THF (temperature >= TH) et TLF (<= TL)",
                          "bustool [-y] temp alarms INDEX [--clear]", Alarms);
    alarms->add_flag("--clear", args->clear, "Les remet a 0 apres les avoir affiches");

    // The mask is TEMP_CONFIG_1SHOT. "oneshot" is the set word and selects TEMP_MODE_ONESHOT,
    // while "continuous" selects TEMP_MODE_CONTINUOUS.
    const Setting mode{"le mode de conversion", "oneshot", "continuous", TEMP_CONFIG_1SHOT,
                       [](int index, bool one_shot) {
                           return TEMP_SetMode(index, one_shot ? TEMP_MODE_ONESHOT : TEMP_MODE_CONTINUOUS);
                       }};
    AddIndexedCommand(tool, *temp, args, "mode", "Conversion a la demande (oneshot) ou en continu (continuous)",
                      "bustool [-y] temp mode INDEX [oneshot|continuous]",
                      [mode](const TempArgs &a, bool yes) { ShowOrWrite(a, yes, mode); })
        ->add_option("MODE", args->setting, "oneshot ou continuous")
        ->type_name("");

    // The mask is TEMP_CONFIG_POL. "high" is the set word and passes 1 to TEMP_SetPolarity, while
    // "low" passes 0.
    const Setting polarity{"la polarite de la sortie du thermostat", "high", "low", TEMP_CONFIG_POL,
                           [](int index, bool active_high) { return TEMP_SetPolarity(index, active_high ? 1 : 0); }};
    AddIndexedCommand(tool, *temp, args, "polarity", "Sortie du thermostat active a l'etat haut ou bas",
                      "bustool [-y] temp polarity INDEX [high|low]",
                      [polarity](const TempArgs &a, bool yes) { ShowOrWrite(a, yes, polarity); })
        ->add_option("LEVEL", args->setting, "high ou low")
        ->type_name("");

    // The watch subcommand is registered under `temp` as well.
    AddWatchCommand(tool, *temp);
}

}  // namespace bustool
