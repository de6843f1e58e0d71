// bustool's thermostat commands, temp watch and plot end to end against the
// simulated adapter: console text and exit status, the bytes on the wire,
// the log in each format, Ctrl+C on a terminal, and the chart as an SVG
// renderer draws it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"
#include "svg_chart.h"

namespace {

using charttest::Elements;
using charttest::FromTicks;
using charttest::Linear;
using tooltest::OnTerminal;
using tooltest::Outcome;
using tooltest::ReadFile;
using tooltest::SplitLines;
using tooltest::Status;
using tooltest::WriteFile;
using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

// Each test works under its own prefix in gtest's temp directory, taken from the test's name, so
// the files of different tests never collide.
class TempLog : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = ::testing::TempDir() + "temp_log_" + info->name() + "_";
        wire_ = Path("wire.log");
        // Removed so that a log left by an earlier run of the same test is not read as this run's.
        std::remove(wire_.c_str());
    }

    std::string Path(const std::string &name) const { return dir_ + name; }

    // The simulated bus: thermometers as FTSIM_DEVICES lists them, no
    // latency, conversions done at the second done-flag read, EEPROM copies
    // over at the second configuration read, every transaction logged.
    Env Bus(const std::string &devices, const Env &extra = {}) const {
        // FTSIM_DEVICES is always set here, even to "none" for plot. Entries in extra replace
        // these defaults: the Ctrl+C test, for example, swaps FTSIM_CONVERSION "2reads" for
        // "700ms".
        Env env{{"LD_LIBRARY_PATH", SIM_LIBRARY_DIR}, {"FTSIM_DEVICES", devices},      {"FTSIM_LATENCY_US", "0"},
                {"FTSIM_CONVERSION", "2reads"},       {"FTSIM_THERM_WRITE", "2reads"}, {"FTSIM_LOG", wire_}};
        for (const auto &[name, value] : extra) {
            env[name] = value;
        }
        return env;
    }

    // Unlike Twin's neighbour in the RTC tests, this leaves the wire log in place, so each test
    // that checks the wire removes it itself before the run.
    Outcome Tool(const Args &args, const Env &env) const { return tooltest::RunProgram(BUSTOOL_PATH, args, env); }
    // Several command lines joined by "--and" in one process: the chip keeps
    // what the one before wrote.
    Outcome Twin(const Args &args, const Env &env) const {
        return tooltest::RunProgram(BUSTOOL_SEQUENCE_PATH, args, env);
    }
    Lines Wire() const { return SplitLines(ReadFile(wire_)); }

    std::string dir_;
    std::string wire_;
};

// ---- Thermostat commands ------------------------------------------------------

TEST_F(TempLog, LimitsAreWrittenToTheChipsEepromAndReadBack) {
    struct Case {
        const char *low, *high;
        const char *shown;
        const char *tl, *th;  // register bytes on the wire
    };
    // Each threshold is two bytes on the wire: the whole degrees in two's complement, then 80 for
    // a half degree. So -55 is C9 00 (0xC9 = 256 - 55), 19.5 is 13 80 (0x13 = 19), and -10.5 is F5
    // 80, that is -11 plus one half. The last case checks that a comma is accepted as the decimal
    // point.
    const Case cases[] = {
        {"-55", "125", "TL=-55.00   TH=125.00", "C9+ 00", "7D+ 00"},
        {"-0.5", "0", "TL=-0.50   TH= 0.00", "FF+ 80", "00+ 00"},
        {"19.5", "22", "TL=19.50   TH=22.00", "13+ 80", "16+ 00"},
        {"-10,50", "21,5", "TL=-10.50   TH=21.50", "F5+ 80", "15+ 80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.low) + " " + c.high);
        std::remove(wire_.c_str());
        const Outcome run =
            Twin({"-y", "temp", "limits", "3", c.low, c.high, "--and", "temp", "limits", "3"}, Bus("therm:3"));
        EXPECT_EQ(run.status, 0) << Status(run);
        EXPECT_EQ(run.out, std::string(c.shown) + "\n");
        const std::string tl = c.tl, th = c.th;
        // TL (A2) is written before TH (A1). After each write, the configuration register (AC) is
        // polled until NVB clears; with FTSIM_THERM_WRITE=2reads, the first poll returns 90 and
        // the second 80. The two thresholds are read back last.
        EXPECT_EQ(Wire(), (Lines{"S 96+ A2+ " + tl + "+ P",
                                 "S 96+ AC+ Sr 97+ 90- P",  // NVB: the copy to the chip's EEPROM
                                 "S 96+ AC+ Sr 97+ 80- P",  // done
                                 "S 96+ A1+ " + th + "+ P", "S 96+ AC+ Sr 97+ 90- P", "S 96+ AC+ Sr 97+ 80- P",
                                 "S 96+ A2+ Sr 97+ " + tl + "- P", "S 96+ A1+ Sr 97+ " + th + "- P"}));
    }
}

TEST_F(TempLog, AlarmFlagsSetByAConversionAboveTHAndCleared) {
    // TH is 22 and the room is 23. Flags are clear after the limits write, the conversion sets
    // THF, --clear prints the flags it found before clearing them, and the final read shows them
    // clear.
    const Outcome run =
        Twin({"-y",   "temp",  "limits", "0",      "18",      "22",    "--and", "temp",   "alarms", "0", "--and",  //
              "temp", "--and", "temp",   "alarms", "0",       "--and",                                             //
              "-y",   "temp",  "alarms", "0",      "--clear", "--and", "temp",  "alarms", "0"},
             Bus("therm", {{"FTSIM_TEMP", "23"}}));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out,
              "THF=0   TLF=0\n"
              "Temp1=23.00   Temp2=23.00\n"
              "THF=1   TLF=0\n"
              "THF=1   TLF=0\n"  // as they were before --clear
              "THF=0   TLF=0\n");
}

TEST_F(TempLog, ModeAndPolarityShownAndWritten) {
    const Outcome run =
        Twin({"temp", "mode", "0",        "--and", "-y",         "temp",     "mode", "0",        "oneshot", "--and",  //
              "temp", "mode", "0",        "--and", "temp",       "polarity", "0",    "--and",                         //
              "-y",   "temp", "polarity", "0",     "high",       "--and",    "temp", "polarity", "0",       "--and",
              "-y",   "temp", "mode",     "0",     "continuous", "--and",    "temp", "mode",     "0"},
             Bus("therm"));
    EXPECT_EQ(run.status, 0) << Status(run);
    // Only the reads print, one line each: the power-up mode, the mode after the oneshot write,
    // the polarity before and after the write, and the final mode.
    EXPECT_EQ(run.out, "continuous\noneshot\nlow\nhigh\ncontinuous\n");
    const Lines wire = Wire();
    // The slice below takes wire[1] to wire[5]; wire[0] comes from the first command's read and is
    // left out.
    ASSERT_GE(wire.size(), 5u);
    // A chip at power-up converts continuously: stopped, then 1SHOT written
    // (the flags as read, DONE 0), then the copy waited for.
    EXPECT_EQ(Lines(wire.begin() + 1, wire.begin() + 6),
              (Lines{"S 90+ 22+ P", "S 90+ AC+ Sr 91+ 80- P", "S 90+ AC+ 01+ P", "S 90+ AC+ Sr 91+ 91- P",
                     "S 90+ AC+ Sr 91+ 81- P"}));
    // 02 is POL from the polarity write, with 1SHOT now clear because of the continuous write.
    EXPECT_EQ(wire.back(), "S 90+ AC+ Sr 91+ 02- P") << "converting: DONE clear";
    EXPECT_EQ(wire[wire.size() - 2], "S 90+ EE+ P") << "continuous conversions started";
}

TEST_F(TempLog, ThermostatFailuresAreExit2) {
    struct Case {
        Env extra;
        Args args;
        std::string err;
    };
    // Bus("therm") has one thermometer at index 0 (0x90); a thermometer's address is 0x90 + 2 *
    // index, so indexes 1 and 2 (0x92 and 0x94) do not answer. therm-nv-busy keeps NVB set, so the
    // EEPROM copy after the limits write times out.
    const Case cases[] = {
        {{}, {"temp", "limits", "1"}, "Erreur : pas de reponse du thermometre 0x92\n"},
        {{}, {"-y", "temp", "alarms", "2", "--clear"}, "Erreur : pas de reponse du thermometre 0x94\n"},
        {{{"FTSIM_FAULT", "therm-nv-busy"}},
         {"-y", "temp", "limits", "0", "18", "22"},
         "Erreur : le thermometre 0x90 ne termine pas l'ecriture de son EEPROM (NVB encore a 1 apres 50 ms)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        const Outcome run = Tool(c.args, Bus("therm", c.extra));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// ---- Command lines refused before the bus is touched ---------------------------

TEST_F(TempLog, BadCommandLinesNeverReachTheBus) {
    const std::string limits =
        "Utilisation : bustool [-y] temp limits INDEX [LOW HIGH]\nAide : bustool temp limits --help\n";
    const std::string alarms =
        "Utilisation : bustool [-y] temp alarms INDEX [--clear]\nAide : bustool temp alarms --help\n";
    const std::string mode =
        "Utilisation : bustool [-y] temp mode INDEX [oneshot|continuous]\nAide : bustool temp mode --help\n";
    const std::string watch =
        "Utilisation : bustool temp watch [--index I[,I...]]... [--every SECONDS] [--count N] "
        "[--format text|csv|jsonl]\nAide : bustool temp watch --help\n";
    const std::string plot = "Utilisation : bustool plot LOG.csv OUT.svg\nAide : bustool plot --help\n";
    const std::string refused =
        "Erreur : ecriture refusee sans confirmation (pas de terminal pour la demander) ; "
        "ajouter -y pour confirmer\n";
    struct Case {
        Args args;
        std::string err;
    };
    // The cases cover each refusal path. A threshold must be a plain decimal, so "20." and "1e1"
    // are invalid; it must lie on a half degree and within -55 to 125; LOW must be strictly below
    // HIGH; a write without -y on a terminal-less run is refused. --every 0.5 counts as too short,
    // while 0.7499 counts as invalid.
    const Case cases[] = {
        {{"temp", "limits"}, "Erreur : INDEX manquant\n" + limits},
        {{"temp", "1", "limits", "1"}, "Erreur : INDEX se donne apres 'limits'\n" + limits},
        {{"-y", "temp", "limits", "0", "20"}, "Erreur : LOW et HIGH attendus\n" + limits},
        {{"-y", "temp", "limits", "0", "22", "18"}, "Erreur : LOW (22) doit etre inferieur a HIGH (18)\n" + limits},
        {{"-y", "temp", "limits", "0", "20", "20"}, "Erreur : LOW (20) doit etre inferieur a HIGH (20)\n" + limits},
        {{"-y", "temp", "limits", "0", "20.25", "22"},
         "Erreur : LOW : 20.25 n'est pas un multiple de 0.5 degre (le thermometre garde ses seuils par demi-degre)\n" +
             limits},
        {{"-y", "temp", "limits", "0", "-55.5", "22"},
         "Erreur : LOW hors limites : -55.5 (de -55.00 a 125.00)\n" + limits},
        {{"-y", "temp", "limits", "0", "20", "125.5"},
         "Erreur : HIGH hors limites : 125.5 (de -55.00 a 125.00)\n" + limits},
        {{"-y", "temp", "limits", "0", "chaud", "22"},
         "Erreur : LOW invalide : 'chaud' (degres Celsius, par exemple 21.5 ou -10)\n" + limits},
        {{"-y", "temp", "limits", "0", "20.", "22"},
         "Erreur : LOW invalide : '20.' (degres Celsius, par exemple 21.5 ou -10)\n" + limits},
        {{"-y", "temp", "limits", "0", "1e1", "22"},
         "Erreur : LOW invalide : '1e1' (degres Celsius, par exemple 21.5 ou -10)\n" + limits},
        {{"temp", "limits", "0", "18", "22"}, refused},
        {{"-y", "temp", "limits", "8"}, "Erreur : INDEX hors limites : 8 (de 0 a 7)\n" + limits},
        {{"temp", "alarms", "0", "--clear"}, refused},
        {{"temp", "alarms", "0", "--reset"}, "Erreur : option inconnue : --reset\n" + alarms},
        {{"-y", "temp", "mode", "0", "fast"}, "Erreur : valeur inconnue : 'fast' (oneshot ou continuous)\n" + mode},
        {{"temp", "mode", "0", "oneshot"}, refused},
        {{"temp", "watch", "--every", "0.5"},
         "Erreur : --every 0.5 trop court : une conversion du thermometre dure jusqu'a 750 ms (0.75 s au moins)\n" +
             watch},
        {{"temp", "watch", "--every", "0.7499"},
         "Erreur : --every invalide : '0.7499' (des secondes, par exemple 1, 2.5 ou 0.75)\n" + watch},
        {{"temp", "watch", "--every", "-1"},
         "Erreur : --every invalide : '-1' (des secondes, par exemple 1, 2.5 ou 0.75)\n" + watch},
        {{"temp", "watch", "--every", "86401"}, "Erreur : --every hors limites : 86401 (de 0.75 a 86400 s)\n" + watch},
        {{"temp", "watch", "--count", "0"}, "Erreur : --count hors limites : 0 (de 1 a 1000000000)\n" + watch},
        {{"temp", "watch", "--format", "xml"}, "Erreur : --format inconnu : 'xml' (text, csv ou jsonl)\n" + watch},
        {{"temp", "watch", "--index", "0,8"}, "Erreur : --index hors limites : 8 (de 0 a 7)\n" + watch},
        {{"temp", "watch", "3"}, "Erreur : argument en trop : 3\n" + watch},
        {{"plot", Path("log.csv")}, "Erreur : LOG.csv et OUT.svg attendus\n" + plot},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &arg : c.args) {
            line += " " + arg;
        }
        SCOPED_TRACE("bustool" + line);
        const Outcome run = Tool(c.args, Bus("therm"));
        // Exit status 1 and an empty wire log together show that each line was refused before the
        // bus was opened.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        // SetUp removed the log and no case opens the bus, so this holds whether the simulator
        // never created the file or left it empty.
        EXPECT_EQ(ReadFile(wire_), "");
    }
}

// ---- temp watch ----------------------------------------------------------------

const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");

// A row with its time taken off, and the time.
struct Row {
    // The timestamp cut out of the row, or "" when the row has no time.
    std::string time;
    // The row with its timestamp replaced by "T", so rows from different runs compare equal.
    std::string rest;
};

// Cuts each line at the first time_before and at the first time_after that follows it. For csv
// (before "", after ","), "2026-12-12T14:03:00.000+01:00,0x90,..." gives the time
// "2026-12-12T14:03:00.000+01:00" and the rest "T,0x90,...". A line that lacks either marker is
// kept whole with an empty time.
std::vector<Row> Rows(const std::string &out, const std::string &time_before, const std::string &time_after) {
    std::vector<Row> rows;
    for (const std::string &line : SplitLines(out)) {
        const size_t at = line.find(time_before);
        const size_t from = at == std::string::npos ? std::string::npos : at + time_before.size();
        const size_t to = from == std::string::npos ? std::string::npos : line.find(time_after, from);
        if (to == std::string::npos) {
            rows.push_back({"", line});
            continue;
        }
        // substr(to) starts at time_after, so the separator stays in rest just after the "T".
        rows.push_back({line.substr(from, to - from), line.substr(0, from) + "T" + line.substr(to)});
    }
    return rows;
}

// Milliseconds since the epoch of a logged time: the offset is checked to be
// the same throughout, so the local fields alone order the rows.
long long LocalMs(const std::string &time) {
    std::tm t{};
    int ms = 0;
    // The sscanf result is not checked; the fields are read as written, ignoring the offset, and
    // timegm treats them as UTC. The values are therefore consistent with one another, so
    // 14:03:00.000 and 14:03:00.750 come out 750 apart.
    std::sscanf(time.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                &t.tm_sec, &ms);
    // struct tm counts years from 1900 and months from 0.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return static_cast<long long>(timegm(&t)) * 1000 + ms;
}

struct Format {
    const char *name;
    // Only csv has a header line; for the others an empty string means that there is none.
    const char *header;  // first line, or ""
    const char *before;  // what comes before the time in a row
    const char *after;   // what follows it
};

// The time comes first in a csv row with a comma after it, sits inside the quotes of the "time"
// field in jsonl, and is followed by two spaces in text.
const Format kFormats[] = {
    {"csv", "time,address,temp_c,temp_hr_c,tl_c,th_c,thf,tlf,error", "", ","},
    {"jsonl", "", "{\"time\":\"", "\","},
    {"text", "", "", "  "},
};

// Three thermometers at the bottom of the range, just below zero and at the
// top, TL -0.5 C and TH 30 C: each format gets a row per chip per cycle.
TEST_F(TempLog, WatchWritesARowPerThermometerPerCycleInEachFormat) {
    // Indexes 0, 3 and 7 give 0x90, 0x96 and 0x9e. With TL -0.5 and TH 30, both -55 and -0.5 set
    // TLF (-0.5 is equal to TL), and 125 sets THF.
    const std::map<std::string, Lines> expected = {
        {"csv",
         {"T,0x90,-55.00,-55.00,-0.50,30.00,0,1,", "T,0x96,-0.50,-0.50,-0.50,30.00,0,1,",
          "T,0x9e,125.00,125.00,-0.50,30.00,1,0,"}},
        {"jsonl",
         {"{\"time\":\"T\",\"address\":\"0x90\",\"temp_c\":-55.00,\"temp_hr_c\":-55.00,\"tl_c\":-0.50,\"th_c\":30.00,"
          "\"thf\":false,\"tlf\":true,\"error\":null}",
          "{\"time\":\"T\",\"address\":\"0x96\",\"temp_c\":-0.50,\"temp_hr_c\":-0.50,\"tl_c\":-0.50,\"th_c\":30.00,"
          "\"thf\":false,\"tlf\":true,\"error\":null}",
          "{\"time\":\"T\",\"address\":\"0x9e\",\"temp_c\":125.00,\"temp_hr_c\":125.00,\"tl_c\":-0.50,\"th_c\":30.00,"
          "\"thf\":true,\"tlf\":false,\"error\":null}"}},
        {"text",
         {"T  0x90  Temp1=-55.00   Temp2=-55.00   THF=0 TLF=1", "T  0x96  Temp1=-0.50   Temp2=-0.50   THF=0 TLF=1",
          "T  0x9e  Temp1=125.00   Temp2=125.00   THF=1 TLF=0"}},
    };
    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.name);
        std::remove(wire_.c_str());
        const Outcome run =
            Tool({"temp", "watch", "--count", "2", "--every", "0.75", "--format", f.name},
                 Bus("therm:0,therm:3,therm:7", {{"FTSIM_TEMP", "-55,-0.5,125"}, {"FTSIM_THERM_LIMITS", "-0.5,30"}}));
        EXPECT_EQ(run.status, 0) << Status(run);
        std::string out = run.out;
        // The csv header is checked exactly, then removed so that only rows remain.
        if (*f.header != '\0') {
            ASSERT_EQ(out.substr(0, out.find('\n')), f.header);
            out = out.substr(out.find('\n') + 1);
        }
        const std::vector<Row> rows = Rows(out, f.before, f.after);
        // Two cycles of three chips each give six rows.
        ASSERT_EQ(rows.size(), 6u) << out;
        const Lines &cycle = expected.at(f.name);
        for (size_t i = 0; i < rows.size(); ++i) {
            // Within a cycle the rows come in address order, so row i matches chip i % 3.
            EXPECT_EQ(rows[i].rest, cycle[i % 3]);
            EXPECT_TRUE(std::regex_match(rows[i].time, kTimestamp)) << rows[i].time;
            // rows[i - i % 3] is the first row of i's cycle; for i = 4, that is row 3.
            EXPECT_EQ(rows[i].time, rows[i - i % 3].time) << "one time for a cycle's rows";
            // The first 23 characters are "2026-12-12T14:03:00.000", so substr(23) is the offset
            // alone, such as "+01:00".
            EXPECT_EQ(rows[i].time.substr(23), rows[0].time.substr(23)) << "one UTC offset";
        }
        // Rows 0 and 3 open the first and second cycles.
        EXPECT_GE(LocalMs(rows[3].time) - LocalMs(rows[0].time), 750) << "cycles start --every apart";
        // Powered up converting continuously: told on stderr, put in one-shot mode.
        EXPECT_EQ(run.err,
                  "Note : le thermometre 0x90 convertissait en continu ; il passe en mode oneshot pour les mesures "
                  "(bustool -y temp mode 0 continuous pour revenir)\n"
                  "Note : le thermometre 0x96 convertissait en continu ; il passe en mode oneshot pour les mesures "
                  "(bustool -y temp mode 3 continuous pour revenir)\n"
                  "Note : le thermometre 0x9e convertissait en continu ; il passe en mode oneshot pour les mesures "
                  "(bustool -y temp mode 7 continuous pour revenir)\n");
        // The three conversions run side by side.
        const std::string wire = ReadFile(wire_);
        // The three start commands are consecutive lines in address order, with no read between
        // them.
        EXPECT_NE(wire.find("S 90+ EE+ P\nS 96+ EE+ P\nS 9E+ EE+ P\n"), std::string::npos) << wire;
    }
}

// The bus's third start of conversion is refused: 0x90 in the second cycle.
// Its row says so in every format, the other chip's rows and the next cycle
// go on, and the exit status says a reading failed.
TEST_F(TempLog, AFailureInMidLogGetsAnErrorInItsRowAndLoggingGoesOn) {
    // Starts alternate between 0x90 and 0x96, so the third start is 0x90's in cycle two, which is
    // row 2. The thresholds are still shown (10 and 15 at power-up), while the temperatures and
    // flags are empty, or null in jsonl.
    const std::map<std::string, std::string> failed = {
        {"csv", "T,0x90,,,10.00,15.00,,,pas de reponse au lancement de la conversion"},
        {"jsonl",
         "{\"time\":\"T\",\"address\":\"0x90\",\"temp_c\":null,\"temp_hr_c\":null,\"tl_c\":10.00,"
         "\"th_c\":15.00,\"thf\":null,\"tlf\":null,\"error\":\"pas de reponse au lancement de la conversion\"}"},
        {"text", "T  0x90  Erreur : pas de reponse au lancement de la conversion"},
    };
    for (const Format &f : kFormats) {
        SCOPED_TRACE(f.name);
        const Outcome run =
            Tool({"temp", "watch", "--index", "0,3", "--count", "3", "--every", "0.75", "--format", f.name},
                 Bus("therm:0,therm:3", {{"FTSIM_TEMP", "-5,21"}, {"FTSIM_FAULT", "therm-start-nack:3"}}));
        // One failed row out of six makes the run exit 2, even though it logged to the end.
        EXPECT_EQ(run.status, 2) << Status(run);
        EXPECT_NE(run.err.find("Erreur : 1 ligne(s) en erreur sur 6\n"), std::string::npos) << run.err;
        const std::string out = *f.header != '\0' ? run.out.substr(run.out.find('\n') + 1) : run.out;
        const std::vector<Row> rows = Rows(out, f.before, f.after);
        ASSERT_EQ(rows.size(), 6u) << out;
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].rest);
            // --index 0,3 fixes the order of rows within each cycle: 0x90, then 0x96.
            EXPECT_EQ(rows[i].rest.find(i % 2 == 0 ? "0x90" : "0x96") != std::string::npos, true);
            if (i == 2) {
                EXPECT_EQ(rows[i].rest, failed.at(f.name));
            } else {
                // "rreur" matches both "Erreur" and "erreur".
                EXPECT_EQ(rows[i].rest.find("rreur"), std::string::npos);
                EXPECT_EQ(rows[i].rest.find("pas de reponse"), std::string::npos);
            }
        }
    }
}

TEST_F(TempLog, WatchFindsTheThermometersOnTheBusOrTakesThoseNamed) {
    struct Case {
        std::string devices;
        Args options;
        int status;
        Lines addresses;
        std::string err;
    };
    // The first case scans: 0x94 (index 2) and 0x9a (index 5) are listed in address order and the
    // EEPROM is skipped. In the second, repeated --index options combine in the order given,
    // without duplicates: 5, then 2, then 5 again gives 0x9a, 0x94. In the last, a named index
    // where no chip sits still gets its own row, an error row.
    const Case cases[] = {
        {"therm:5,eeprom,therm:2", {}, 0, {"0x94", "0x9a"}, ""},
        {"therm:5,therm:2", {"--index", "5", "--index", "2,5"}, 0, {"0x9a", "0x94"}, ""},
        {"eeprom", {}, 2, {}, "Erreur : aucun thermometre ne repond (adresses 0x90 a 0x9e)\n"},
        {"therm:2", {"--index", "4"}, 2, {"0x98"}, "Erreur : 1 ligne(s) en erreur sur 1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.devices);
        Args args{"temp", "watch", "--count", "1", "--format", "csv"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome run = Tool(args, Bus(c.devices, {{"FTSIM_TEMP", "20"}}));
        EXPECT_EQ(run.status, c.status) << Status(run);
        Lines addresses;
        // With before "" the header also splits, into "time" and "T,address,...", which the "T,0x"
        // test discards. substr(2, 4) takes the four characters of an address such as "0x9a".
        for (const Row &row : Rows(run.out, "", ",")) {
            if (row.rest.rfind("T,0x", 0) == 0) {
                addresses.push_back(row.rest.substr(2, 4));
            }
        }
        EXPECT_EQ(addresses, c.addresses) << run.out;
        if (!c.err.empty()) {
            // Only the end of stderr is compared, because notes about chips switched to oneshot
            // can come before the error.
            EXPECT_EQ(run.err.substr(run.err.size() - c.err.size()), c.err) << run.err;
        }
    }
}

// ---- Ctrl+C on a terminal -----------------------------------------------------

bool WaitForLines(const std::string &path, size_t lines) {
    // Checks every 10 ms, up to 1000 times (about 10 s); a file that does not exist yet counts as
    // zero lines.
    for (int i = 0; i < 1000; ++i) {
        if (SplitLines(ReadFile(path)).size() >= lines) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(TempLog, CtrlCEndsTheLogAfterTheCycleUnderWayWithStatus0) {
    struct Case {
        const char *what;
        const char *every;
        const char *conversion;
    };
    // With 2reads and an hour between cycles, the first cycle is over at once and the Ctrl+C
    // arrives during the wait. With 700ms and 0.75 s between cycles, most of the time is spent
    // converting.
    const Case cases[] = {
        // Typed while waiting an hour for the next cycle: the wait ends.
        {"between cycles", "3600", "2reads"},
        // Typed while the chips convert, cycle after cycle: the cycle's rows
        // are all written first.
        {"during a cycle", "0.75", "700ms"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The --every value goes into the file name so that the two cases write to separate files.
        const std::string out = Path(std::string("ctrl_c_") + c.every + ".csv");
        std::remove(out.c_str());
        Env env = Bus("therm:0,therm:3", {{"FTSIM_CONVERSION", c.conversion}});
        OnTerminal run(BUSTOOL_PATH, {"temp", "watch", "--every", c.every, "--format", "csv"}, env, out);
        // Three lines means the header plus both chips' rows of the first cycle.
        ASSERT_TRUE(WaitForLines(out, 3)) << "no first cycle";
        run.Type("\x03");  // Ctrl+C
        // Wait gives -1 if the program is still running after 20 s; the destructor then kills it.
        EXPECT_EQ(run.Wait(std::chrono::seconds(20)), 0);
        const std::string log = ReadFile(out);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n') << "the last line is whole";
        const Lines lines = SplitLines(log);
        // One header line plus two rows per cycle always makes an odd count, for example 5 after
        // two cycles; an even count would mean a cycle was cut off.
        EXPECT_EQ(lines.size() % 2, 1u) << "the header, then both chips' rows of every cycle:\n" << log;
    }
}

// ---- plot ----------------------------------------------------------------------

// Text of the y-tick labels' y attribute is "y"; of the x ticks' "x".
std::vector<std::map<std::string, std::string>> Texts(const std::string &svg, const std::string &cls) {
    return Elements(svg, "text", cls);
}

// Ten seconds of a log watch might write for two thermometers, all in the
// local time UTC+01:00: 0x90 fails at 14:03:03 and the log goes on; a second
// run, appended with its own header line, follows at 14:03:06; 0x96 has one
// lone reading between two failures.
const char kLog[] =
    "time,address,temp_c,temp_hr_c,tl_c,th_c,thf,tlf,error\n"
    "2026-12-12T14:03:00.000+01:00,0x90,21.00,21.04,19.50,22.00,0,0,\n"
    "2026-12-12T14:03:00.000+01:00,0x96,-0.50,-0.45,-5.00,0.00,0,0,\n"
    "2026-12-12T14:03:01.000+01:00,0x90,21.50,21.61,19.50,22.00,0,0,\n"
    "2026-12-12T14:03:01.000+01:00,0x96,,,-5.00,0.00,,,pas de reponse au lancement de la conversion\n"
    "2026-12-12T14:03:02.000+01:00,0x90,22.00,22.13,19.50,22.00,1,0,\n"
    "2026-12-12T14:03:02.000+01:00,0x96,0.00,0.10,-5.00,0.00,1,0,\n"
    "2026-12-12T14:03:03.000+01:00,0x90,,,19.50,22.00,,,conversion trop longue (plus de 2 s)\n"
    "2026-12-12T14:03:03.000+01:00,0x96,,,-5.00,0.00,,,pas de reponse a la lecture de la temperature\n"
    "2026-12-12T14:03:04.000+01:00,0x90,21.00,20.98,19.50,22.00,1,0,\n"
    "2026-12-12T14:03:05.000+01:00,0x90,20.50,20.52,19.50,22.00,1,0,\n"
    "time,address,temp_c,temp_hr_c,tl_c,th_c,thf,tlf,error\n"
    "2026-12-12T14:03:06.000+01:00,0x90,20.00,19.91,19.50,22.00,0,0,\n"
    "2026-12-12T14:03:07.500+01:00,0x90,19.50,19.47,19.50,22.00,0,1,\n"
    "2026-12-12T14:03:09.000+01:00,0x90,19.00,19.20,19.50,22.00,0,1,\n";

// 14:03:00+01:00 on 12/12/2026, in ms since 1970 UTC.
constexpr long long kStartMs = 1797080580000LL;

TEST_F(TempLog, PlotDrawsEachReadingWhereItsTimeAndTemperatureSay) {
    const std::string log = Path("two.csv");
    const std::string svg_path = Path("two.svg");
    WriteFile(log, kLog);
    // plot only reads files, so Bus("none") is enough, and the wire log has to stay empty.
    const Outcome run = Tool({"plot", log, svg_path}, Bus("none"));
    ASSERT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(wire_), "") << "plot does not open the bus";
    const std::string svg = ReadFile(svg_path);

    // The axes, from their tick labels: time ticks on whole seconds of the
    // local clock, labelled as it shows them.
    const auto x_ticks = Texts(svg, "x-tick");
    const auto y_ticks = Texts(svg, "y-tick");
    ASSERT_GE(x_ticks.size(), 2u);
    ASSERT_GE(y_ticks.size(), 2u);
    // At most nine labels on each axis keeps the ticks readable.
    EXPECT_LE(x_ticks.size(), 9u);
    EXPECT_LE(y_ticks.size(), 9u);
    // The first time tick lies exactly at the log's first reading.
    EXPECT_EQ(x_ticks.front().at("data-ms"), std::to_string(kStartMs));
    EXPECT_NE(svg.find(">14:03:00</text>"), std::string::npos);
    EXPECT_NE(svg.find("Heure locale (UTC+01:00) le 12/12/2026"), std::string::npos);
    // FromTicks uses only the first and last ticks: scale = (p1 - p0) / (v1 - v0) and origin = p0
    // - scale * v0.
    const Linear x = FromTicks(x_ticks, "data-ms", "x");
    const Linear y = FromTicks(y_ticks, "data-celsius", "y");
    EXPECT_GT(x.scale, 0);
    // SVG's y axis points downward, so a higher temperature needs a smaller y and the scale is
    // negative.
    EXPECT_LT(y.scale, 0) << "warmer is higher";
    // Every tick, not just the two that built the map, has to fall on the same line, so ticks are
    // evenly spaced.
    for (const auto &tick : x_ticks) {
        EXPECT_NEAR(std::stod(tick.at("x")), x(std::stod(tick.at("data-ms"))), 0.01);
    }
    for (const auto &tick : y_ticks) {
        EXPECT_NEAR(std::stod(tick.at("y")), y(std::stod(tick.at("data-celsius"))), 0.01);
    }

    // Every high-resolution reading where it belongs; a new line after each
    // failure and after the second header; a lone reading as a dot.
    struct Point {
        double seconds, celsius;
    };
    // temp_hr_c is the value drawn. 0x90's line breaks at its 3 s failure and again at the second
    // header at 6 s. 0x96's readings at 0 s and 2 s each stand alone next to a failure (1 s and 3
    // s), so each is a single dot.
    const std::map<std::string, std::vector<std::vector<Point>>> lines = {
        {"0x90",
         {{{0, 21.04}, {1, 21.61}, {2, 22.13}}, {{4, 20.98}, {5, 20.52}}, {{6, 19.91}, {7.5, 19.47}, {9, 19.20}}}},
        {"0x96", {{{0, -0.45}}, {{2, 0.10}}}},
    };
    std::map<std::string, std::vector<std::vector<Point>>> drawn;
    for (const auto &polyline : Elements(svg, "polyline", "reading")) {
        std::vector<Point> points;
        std::istringstream text(polyline.at("points"));
        for (std::string pair; text >> pair;) {
            const size_t comma = pair.find(',');
            points.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
        }
        // Polylines are grouped by address in document order, which is the order the segments are
        // expected in.
        drawn[polyline.at("data-address")].push_back(points);
    }
    for (const auto &dot : Elements(svg, "circle", "reading")) {
        // Dots are appended after every polyline of their address; that matches the expected order
        // here because 0x96 has only dots and 0x90 has none.
        drawn[dot.at("data-address")].push_back({{std::stod(dot.at("cx")), std::stod(dot.at("cy"))}});
    }
    for (const auto &[address, segments] : lines) {
        SCOPED_TRACE(address);
        ASSERT_EQ(drawn[address].size(), segments.size());
        for (size_t s = 0; s < segments.size(); ++s) {
            ASSERT_EQ(drawn[address][s].size(), segments[s].size()) << "segment " << s;
            for (size_t p = 0; p < segments[s].size(); ++p) {
                const Point &want = segments[s][p];
                // Seconds are turned into milliseconds from kStartMs, then through the scale taken
                // from the ticks.
                EXPECT_NEAR(drawn[address][s][p].seconds, x(kStartMs + want.seconds * 1000), 0.01);
                EXPECT_NEAR(drawn[address][s][p].celsius, y(want.celsius), 0.01);
            }
        }
    }

    // The thresholds as dashed lines at their temperatures, one colour with
    // their thermometer's line; a mark on the time axis for each failure.
    std::map<std::string, std::string> colour;
    for (const auto &polyline : Elements(svg, "polyline", "reading")) {
        colour[polyline.at("data-address")] = polyline.at("stroke");
    }
    for (const auto &dot : Elements(svg, "circle", "reading")) {
        colour[dot.at("data-address")] = dot.at("fill");
    }
    EXPECT_NE(colour["0x90"], colour["0x96"]);
    std::map<std::string, double> thresholds;
    for (const auto &line : Elements(svg, "line", "threshold")) {
        // Each threshold line is dashed "6 4" and horizontal, since y1 equals y2.
        EXPECT_EQ(line.at("stroke-dasharray"), "6 4");
        EXPECT_EQ(line.at("stroke"), colour[line.at("data-address")]);
        EXPECT_EQ(line.at("y1"), line.at("y2"));
        const double celsius = std::stod(line.at("data-celsius"));
        EXPECT_NEAR(std::stod(line.at("y1")), y(celsius), 0.01);
        thresholds[line.at("data-address") + " " + line.at("data-kind")] = celsius;
    }
    // One TL and one TH per chip, taken from the log's tl_c and th_c, which stay the same
    // throughout kLog.
    EXPECT_EQ(thresholds, (std::map<std::string, double>{
                              {"0x90 TH", 22.0}, {"0x90 TL", 19.5}, {"0x96 TH", 0.0}, {"0x96 TL", -5.0}}));
    std::vector<double> failures;
    for (const auto &mark : Elements(svg, "line", "failure")) {
        failures.push_back(std::stod(mark.at("x1")));
    }
    // Three failing rows: 0x90 at 3 s, and 0x96 at 1 s and at 3 s. The marks are expected grouped
    // by address, and in time order within each address.
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_NEAR(failures[0], x(kStartMs + 3000), 0.01);  // 0x90
    EXPECT_NEAR(failures[1], x(kStartMs + 1000), 0.01);  // 0x96
    EXPECT_NEAR(failures[2], x(kStartMs + 3000), 0.01);

    // A real renderer takes it: rsvg-convert (librsvg) to PNG.
#ifdef RSVG_CONVERT
    const std::string png = Path("two.png");
    // An empty env still inherits the runner's environment, minus the simulator's variables.
    const Outcome render = tooltest::RunProgram(RSVG_CONVERT, {svg_path, "-o", png}, {});
    EXPECT_EQ(render.status, 0);
    EXPECT_EQ(render.err, "") << "the renderer complained";
    const std::string image = ReadFile(png);
    // The 8-byte PNG signature is followed by the IHDR chunk's 4-byte length and 4-byte type, then
    // the width at byte 16 and the height at byte 20; 24 bytes covers both.
    ASSERT_GE(image.size(), 24u);
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // PNG stores integers big-endian.
    const auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(image[at]) << 24) | (static_cast<unsigned char>(image[at + 1]) << 16) |
               (static_cast<unsigned char>(image[at + 2]) << 8) | static_cast<unsigned char>(image[at + 3]);
    };
    EXPECT_EQ(be32(16), 960u) << "width";
    EXPECT_EQ(be32(20), 540u) << "height";
#else
    const char *ci = std::getenv("CI");
    // When CI is set to anything but "", "false" or "0", a missing renderer fails the test instead
    // of skipping it.
    if (ci != nullptr && *ci != '\0' && std::string(ci) != "false" && std::string(ci) != "0") {
        FAIL() << "rsvg-convert is not installed (Debian: librsvg2-bin)";
    }
    GTEST_SKIP() << "rsvg-convert is not installed (Debian: librsvg2-bin): the chart is not rendered";
#endif
}

TEST_F(TempLog, PlotOfALogWatchWroteItself) {
    const std::string log = Path("watch.csv");
    const std::string svg = Path("watch.svg");
    // The sixth start of conversion is refused: 0x92 in the third cycle.
    const Outcome watch =
        Tool({"temp", "watch", "--count", "5", "--every", "0.75", "--format", "csv"},
             Bus("therm:0,therm:1", {{"FTSIM_TEMP", "-10.5,3"}, {"FTSIM_FAULT", "therm-start-nack:6"}}));
    EXPECT_EQ(watch.status, 2);
    // The log is watch's standard output, header included, exactly as the user would save it.
    WriteFile(log, watch.out);
    const Outcome run = Tool({"plot", log, svg}, Bus("none"));
    EXPECT_EQ(run.status, 0) << Status(run);
    // 0x90 draws one line over five cycles; 0x92 is split by its failure into cycles one to two
    // and four to five.
    EXPECT_EQ(Elements(ReadFile(svg), "polyline", "reading").size(), 2u + 1u) << "0x92 broken by its failure";
    EXPECT_EQ(Elements(ReadFile(svg), "line", "failure").size(), 1u);
}

TEST_F(TempLog, PlotRefusesALogWatchDidNotWriteWithTheLineAndWhy) {
    const std::string header = "time,address,temp_c,temp_hr_c,tl_c,th_c,thf,tlf,error\n";
    const std::string good = "2026-12-12T14:03:00.000+01:00,0x90,21.00,21.04,19.50,22.00,0,0,\n";
    struct Case {
        std::string contents;
        std::string why;
    };
    // Line numbers count from 1 and include the header. The cases are refused for an empty file, a
    // wrong header, no readings, eight fields, a blank line, a date that does not exist, an
    // address outside 0x90 to 0x9e, a non-numeric temp_hr_c, a flag other than 0 or 1, a missing
    // temperature without an error, and an unclosed quote. A log whose every row is in error has
    // nothing to draw.
    const Case cases[] = {
        {"", "ligne 1 : fichier vide (il faut au moins l'en-tete et une mesure)"},
        {"date;temperature\n12/12/2026;21\n",
         "ligne 1 : en-tete inattendu : ce n'est pas un journal de bustool temp watch --format csv (attendu '" +
             header.substr(0, header.size() - 1) + "')"},
        {header, "ligne 1 : aucune mesure apres l'en-tete"},
        {header + good + "2026-12-12T14:03:01.000+01:00,0x90,21.00,21.04,19.50,22.00,0,0\n",
         "ligne 3 : 8 champs au lieu de 9"},
        {header + good + "\n" + good, "ligne 3 : ligne vide"},
        {header + "2026-12-12 14:03:00,0x90,21.00,21.04,19.50,22.00,0,0,\n",
         "ligne 2 : heure invalide : '2026-12-12 14:03:00' (attendu AAAA-MM-JJTHH:MM:SS.mmm+HH:MM)"},
        {header + "2026-02-30T14:03:00.000+01:00,0x90,21.00,21.04,19.50,22.00,0,0,\n",
         "ligne 2 : heure invalide : '2026-02-30T14:03:00.000+01:00' (attendu AAAA-MM-JJTHH:MM:SS.mmm+HH:MM)"},
        {header + "2026-12-12T14:03:00.000+01:00,0xa0,21.00,21.04,19.50,22.00,0,0,\n",
         "ligne 2 : adresse invalide : '0xa0' (attendu 0x90, 0x92 ... 0x9e)"},
        {header + "2026-12-12T14:03:00.000+01:00,0x90,21.00,vingt,19.50,22.00,0,0,\n",
         "ligne 2 : temp_hr_c invalide : 'vingt'"},
        {header + "2026-12-12T14:03:00.000+01:00,0x90,21.00,21.04,19.50,22.00,oui,0,\n",
         "ligne 2 : thf invalide : 'oui' (attendu 0 ou 1)"},
        {header + "2026-12-12T14:03:00.000+01:00,0x90,21.00,,19.50,22.00,0,0,\n",
         "ligne 2 : mesure incomplete sans erreur"},
        {header + good + "2026-12-12T14:03:01.000+01:00,0x90,,,,,,,\"pas de reponse\n",
         "ligne 3 : guillemets mal fermes"},
        {header + "2026-12-12T14:03:01.000+01:00,0x90,,,,,,,pas de reponse\n",
         "aucune temperature a tracer (toutes les lignes du journal sont en erreur)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const std::string log = Path("bad.csv");
        const std::string svg = Path("bad.svg");
        WriteFile(log, c.contents);
        // The chart is removed first, so reading "" below shows that plot did not create it.
        std::remove(svg.c_str());
        const Outcome run = Tool({"plot", log, svg}, Bus("none"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Errors tied to a line are prefixed with the log's path; the nothing-to-plot error is
        // not.
        const std::string where = c.why.rfind("ligne", 0) == 0 ? log + ", " : "";
        EXPECT_EQ(run.err, "Erreur : " + where + c.why + "\n");
        EXPECT_EQ(ReadFile(svg), "") << "no chart written";
    }
    // A log that cannot be read is reported with its path alone, with no line number.
    const Outcome missing = Tool({"plot", Path("missing.csv"), Path("x.svg")}, Bus("none"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "Erreur : impossible de lire le fichier " + Path("missing.csv") + "\n");
}

}  // namespace
