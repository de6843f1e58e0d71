// bustool temp watch: a log of thermometers, one row per thermometer per
// cycle (temp_log.h), written out line by line, until --count cycles are
// done or Ctrl+C.
//
// A cycle starts every chip's conversion, waits for them side by side and
// reads them (READING_TakeEach), so eight chips take one conversion time.
// Cycles start --every seconds apart, counted from start to start; one that
// runs longer than that is followed at once by the next, and the pace is
// taken up again from there (said once on stderr). A chip that fails in one cycle gets an error in
// its row and is asked again in the next; a failed adapter ends the log
// (exit 3).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bustool.h"
#include "i2c/link.h"
#include "i2c/temp.h"
#include "numbers.h"
#include "platform/interrupt.h"
#include "reading/cycle.h"
#include "temp_log.h"
#include "thermometer.h"
#include "timestamp.h"

namespace bustool {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long kConversionMs = 750;          // the chip's longest conversion
constexpr long kMaxIntervalMs = 86'400'000;  // a day
constexpr long kMaxCount = 1'000'000'000;
constexpr int kMsDigits = 3;  // --every is taken to the millisecond
// While waiting for the next cycle, Ctrl+C is looked for this often.
constexpr milliseconds kWaitSlice{50};

struct WatchArgs {
    std::vector<std::string> indexes;
    std::string every = "1";
    std::string count;
    std::string format = "text";
};

struct Settings {
    std::vector<int> indexes;  // empty: every thermometer found on the bus
    milliseconds interval{};
    long count = 0;  // 0: until Ctrl+C
    LogFormat format = LogFormat::kText;
};

// A thermometer being logged.
struct Sensor {
    explicit Sensor(int chip) : index(chip) {}
    int index;
    bool one_shot = false;   // put in one-shot mode, which the cycle needs
    std::optional<int> low;  // TL and TH, read once
    std::optional<int> high;
};

// SECONDS: "1", "0.75" or "2,5", to the millisecond.
long ParseMilliseconds(const std::string &text) {
    const size_t point = text.find_first_of(".,");
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const bool digits = !whole.empty() && whole.find_first_not_of("0123456789") == std::string::npos &&
                        fraction.find_first_not_of("0123456789") == std::string::npos &&
                        (point == std::string::npos || !fraction.empty());
    if (!digits || whole.size() > 6 || fraction.size() > kMsDigits) {
        FailUsage("--every invalide : '" + text + "' (des secondes, par exemple 1, 2.5 ou 0.75)");
    }
    fraction.append(static_cast<size_t>(kMsDigits) - fraction.size(), '0');
    return std::stol(whole) * 1000 + std::stol(fraction);
}

Settings Parse(const WatchArgs &args) {
    Settings settings;
    for (const std::string &text : args.indexes) {
        const int index = ParseThermometerIndex("--index", text);
        if (std::find(settings.indexes.begin(), settings.indexes.end(), index) == settings.indexes.end()) {
            settings.indexes.push_back(index);
        }
    }
    const long interval = ParseMilliseconds(args.every);
    if (interval < kConversionMs) {
        FailUsage("--every " + args.every +
                  " trop court : une conversion du thermometre dure jusqu'a 750 ms "
                  "(0.75 s au moins)");
    }
    if (interval > kMaxIntervalMs) {
        FailUsage("--every hors limites : " + args.every + " (de 0.75 a 86400 s)");
    }
    settings.interval = milliseconds(interval);
    if (!args.count.empty()) {
        settings.count = ParseArgument("--count", args.count, 1, kMaxCount, Radix::kDecimal);
    }
    const std::optional<LogFormat> format = ParseLogFormat(args.format);
    if (!format) {
        FailUsage("--format inconnu : '" + args.format + "' (text, csv ou jsonl)");
    }
    settings.format = *format;
    return settings;
}

// Every thermometer address that acknowledges.
std::vector<Sensor> FoundOnTheBus() {
    unsigned char present[I2C_ADDRESS_COUNT];
    RequireTransfer(I2C_Scan(present), "");
    std::vector<Sensor> sensors;
    for (int index = 0; index < kThermometers; ++index) {
        if (present[ThermometerWriteAddress(index) >> 1] != 0) {
            sensors.emplace_back(index);
        }
    }
    if (sensors.empty()) {
        throw Failure(kExitNoAnswer, "Erreur : aucun thermometre ne repond (adresses 0x90 a 0x9e)");
    }
    return sensors;
}

// The line out, at once: a log read while it grows, or cut short by a kill,
// holds every row completed so far.
void Emit(const std::string &line) {
    if (std::fputs(line.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        throw Failure(kExitUsage, "Erreur : la sortie standard n'accepte plus de lignes");
    }
}

constexpr const char *kBusStuck = "bus bloque (la ligne SDA reste au niveau bas)";
constexpr const char *kLinkFailed = "l'adaptateur ne repond plus";

// A row's error for a step whose transfer failed: `no_answer` for a chip
// that did not acknowledge. A failed link ends the log at once.
std::string Failed(int status, const std::string &no_answer) {
    switch (status) {
    case I2C_NOACK: return no_answer;
    case I2C_BUSSTUCK: return kBusStuck;
    default: RequireTransfer(status, no_answer); return no_answer;
    }
}

// The chip ready for the cycle: in one-shot mode (a chip found converting on
// its own is told so on stderr), TL and TH read once. Returns the error of a
// chip that did not answer, else "".
std::string Prepare(Sensor &sensor) {
    if (!sensor.one_shot) {
        int config = 0;
        if (const int status = TEMP_TransferReadConfig(sensor.index, &config); status != I2C_OK) {
            return Failed(status, "pas de reponse a la lecture de la configuration");
        }
        if ((config & TEMP_CONFIG_1SHOT) == 0) {
            std::fprintf(stderr,
                         "Note : le thermometre %s convertissait en continu ; il passe en mode oneshot pour les "
                         "mesures (bustool -y temp mode %d continuous pour revenir)\n",
                         ThermometerAddress(sensor.index).c_str(), sensor.index);
            const int status = TEMP_SetMode(sensor.index, TEMP_MODE_ONESHOT);
            if (status == TEMP_NVBUSY) {
                return "l'EEPROM ne termine pas son ecriture (NVB reste a 1)";
            }
            if (status != I2C_OK) {
                return Failed(status, "pas de reponse au passage en mode oneshot");
            }
        }
        sensor.one_shot = true;
    }
    if (!sensor.low || !sensor.high) {
        int low = 0;
        int high = 0;
        if (TEMP_ReadTL(sensor.index, &low) == I2C_OK && TEMP_ReadTH(sensor.index, &high) == I2C_OK) {
            sensor.low = low;
            sensor.high = high;
        }
    }
    return "";
}

const char *StepFailed(int status) {
    switch (status) {
    case READING_TRIGGER_FAILED: return "pas de reponse au lancement de la conversion";
    case READING_STATUS_FAILED: return "pas de reponse a la lecture de la configuration";
    case READING_TOO_LONG: return "conversion trop longue (plus de 2 s)";
    case READING_STANDARD_FAILED: return "pas de reponse a la lecture de la temperature";
    case READING_PRECISE_FAILED:
    default: return "pas de reponse a la lecture haute resolution";
    }
}

// One cycle: every sensor's row, written as it is complete. Returns the rows
// that carry an error; a failed link ends the log once they are all out.
long Cycle(std::vector<Sensor> &sensors, LogFormat format) {
    LogRow rows[kThermometers];
    READING_Sample samples[kThermometers];
    int sampled[kThermometers];  // the sample of each sensor, or -1
    int count = 0;
    const std::string time = FormatLocalTime(std::chrono::system_clock::now());
    for (size_t i = 0; i < sensors.size(); ++i) {
        Sensor &sensor = sensors[i];
        rows[i].time = time;
        rows[i].address = ThermometerWriteAddress(sensor.index);
        rows[i].error = Prepare(sensor);
        sampled[i] = -1;
        if (rows[i].error.empty()) {
            samples[count] = READING_Sample{sensor.index, READING_OK, 0, 0, 0, I2C_OK};
            sampled[i] = count++;
        }
    }
    READING_TakeEach(samples, count);
    long failed = 0;
    int link = I2C_OK;
    for (size_t i = 0; i < sensors.size(); ++i) {
        LogRow &row = rows[i];
        row.low = sensors[i].low;
        row.high = sensors[i].high;
        if (sampled[i] >= 0) {
            const READING_Sample &sample = samples[sampled[i]];
            if (sample.status == READING_OK || sample.status == READING_PRECISE_FAILED) {
                row.standard = sample.standard;
            }
            if (sample.status == READING_OK) {
                row.precise = sample.precise;
            } else if (sample.link == I2C_OK || sample.link == I2C_NOACK) {
                row.error = StepFailed(sample.status);
            } else if (sample.link == I2C_BUSSTUCK) {
                row.error = kBusStuck;
            } else {
                row.error = kLinkFailed;
                link = sample.link;  // the log ends once this cycle's rows are out
            }
            if (sample.config != 0) {
                row.config = sample.config;
            }
        }
        failed += row.error.empty() ? 0 : 1;
        Emit(FormatRow(format, row));
    }
    RequireTransfer(link, "");
    return failed;
}

// Waits until `when`, or until Ctrl+C: false then.
bool WaitUntil(Clock::time_point when) {
    for (auto now = Clock::now(); now < when; now = Clock::now()) {
        if (INTERRUPT_Requested() != 0) {
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(kWaitSlice, when - now));
    }
    return INTERRUPT_Requested() == 0;
}

void Watch(const WatchArgs &args) {
    const Settings settings = Parse(args);
    OpenBus();
    std::vector<Sensor> sensors;
    if (settings.indexes.empty()) {
        sensors = FoundOnTheBus();
    } else {
        for (const int index : settings.indexes) {
            sensors.emplace_back(index);
        }
    }
    INTERRUPT_Catch();
    if (settings.format == LogFormat::kCsv) {
        Emit(CsvHeader() + "\n");
    }

    long rows = 0;
    long failed = 0;
    bool told_late = false;
    for (long cycle = 1;; ++cycle) {
        const Clock::time_point start = Clock::now();
        failed += Cycle(sensors, settings.format);
        rows += static_cast<long>(sensors.size());
        if (cycle == settings.count || INTERRUPT_Requested() != 0) {
            break;
        }
        Clock::time_point next = start + settings.interval;
        if (Clock::now() > next) {
            // The first cycle also puts the chips in one-shot mode and reads
            // their thresholds: only a later one says something of the pace.
            if (!told_late && cycle > 1) {
                const double took = std::chrono::duration<double>(Clock::now() - start).count();
                std::fprintf(stderr,
                             "Attention : un cycle a dure %.2f s, plus que --every %s ; les lignes suivent aussi "
                             "vite que le bus le permet\n",
                             took, args.every.c_str());
                told_late = true;
            }
            next = Clock::now();
        }
        if (!WaitUntil(next)) {
            break;
        }
    }
    if (failed > 0) {
        throw Failure(kExitNoAnswer,
                      "Erreur : " + std::to_string(failed) + " ligne(s) en erreur sur " + std::to_string(rows));
    }
}

}  // namespace

void AddWatchCommand(Tool &tool, CLI::App &temp) {
    auto args = std::make_shared<WatchArgs>();
    CLI::App *watch = tool.AddCommand(
        temp, "watch", "Journal des temperatures, une ligne par thermometre et par cycle",
        "bustool temp watch [--index I[,I...]]... [--every SECONDS] [--count N] [--format text|csv|jsonl]",
        [args, &temp] {
            // `temp INDEX` is the one-off measurement: an index there is not for watch.
            const CLI::Option *index = temp.get_option("INDEX");
            if (index->count() > 0) {
                FailUsage("argument en trop : " + index->as<std::string>());
            }
            Watch(*args);
        });
    watch->add_option("--index", args->indexes, "Thermometres 0 a 7 (par defaut : tous ceux qui repondent)")
        ->type_name("I[,I...]")
        ->delimiter(',')
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    watch->add_option("--every", args->every, "Secondes d'un debut de cycle au suivant, 0.75 au moins (1)")
        ->type_name("SECONDS");
    watch->add_option("--count", args->count, "Nombre de cycles (par defaut : jusqu'a Ctrl+C)")->type_name("N");
    watch->add_option("--format", args->format, "text, csv ou jsonl (text)")->type_name("FORMAT");
}

}  // namespace bustool
