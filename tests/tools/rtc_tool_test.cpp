// bustool rtc end to end: every clock write looks first that a clock answers
// at the address, failures of the bus are reported as they happened, and the
// clock's traffic runs at --speed. The program is run as a user runs it
// against the simulated adapter; what reached the chips is read from the
// transaction log (FTSIM_LOG) and the EEPROM's file (FTSIM_EEPROM).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

using tooltest::Outcome;
using tooltest::ReadFile;
using tooltest::Status;
using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

constexpr int kEepromSize = 2048;
constexpr const char *kFrozenClock = "2027-01-02 14:07:45 frozen";  // a Saturday: weekday 6

const char *const kBusStuck =
    "Erreur : bus bloque, la ligne SDA reste au niveau bas (un peripherique la tient, meme apres neuf coups "
    "d'horloge et un stop)\n";

// The four commands that write to the clock, each with its arguments.
const struct {
    const char *name;
    Args args;
} kClockWrites[] = {
    {"set", {"-y", "rtc", "set", "3", "10:00:00"}},
    {"start", {"-y", "rtc", "start"}},
    {"reg write", {"-y", "rtc", "reg", "write", "0x10", "0x41"}},
    {"date set", {"-y", "rtc", "date", "set", "31/12/2027"}},
};

class RtcTool : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = ::testing::TempDir() + "rtc_tool_" + info->name() + "_";
        log_ = dir_ + "wire.log";
    }

    // The simulated bus: `devices` as FTSIM_DEVICES (none: the default bus,
    // a thermometer and the EEPROM at 0xa0), the clock frozen, no latency
    // unless `extra` says so, every transaction logged.
    Env Bus(const std::string &devices, const Env &extra = {}) const {
        Env env{{"LD_LIBRARY_PATH", SIM_LIBRARY_DIR},
                {"FTSIM_LATENCY_US", "0"},
                {"FTSIM_CLOCK", kFrozenClock},
                {"FTSIM_LOG", log_}};
        if (!devices.empty()) {
            env["FTSIM_DEVICES"] = devices;
        }
        for (const auto &[name, value] : extra) {
            env[name] = value;
        }
        return env;
    }

    Outcome Tool(const Args &args, const Env &env) const {
        std::remove(log_.c_str());
        return tooltest::RunProgram(BUSTOOL_PATH, args, env);
    }
    // Several command lines on one simulated bus ("--and" between them).
    Outcome Twin(const Args &args, const Env &env) const {
        std::remove(log_.c_str());
        return tooltest::RunProgram(BUSTOOL_SEQUENCE_PATH, args, env);
    }

    Lines Wire() const { return tooltest::SplitLines(ReadFile(log_)); }

    std::string dir_;
    std::string log_;
};

// ---- Nothing written to a chip that is not a clock ----------------------------

// The default bus has the EEPROM at 0xa0 and no clock. Its contents here are
// a pattern (byte a is a * 7 + 3), so registers 0x02..0x04 read 11 18 1f: the
// hours are not BCD. Each write stops at the look, and the EEPROM keeps
// every byte: the only byte written is the register number of the look,
// which an EEPROM takes as the address to read from.
TEST_F(RtcTool, ClockWriteToTheEepromIsRefusedAndWritesNothing) {
    std::string image(kEepromSize, '\0');
    for (int a = 0; a < kEepromSize; ++a) {
        image[static_cast<size_t>(a)] = static_cast<char>(a * 7 + 3);
    }
    const std::string chip = dir_ + "eeprom.bin";
    for (const auto &write : kClockWrites) {
        SCOPED_TRACE(write.name);
        tooltest::WriteFile(chip, image);
        const Outcome run = Tool(write.args, Bus("", {{"FTSIM_EEPROM", chip}}));
        EXPECT_EQ(run.status, 2) << Status(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "Erreur : pas d'horloge a 0xa0 (registres 0x02 a 0x04 lus : 11 18 1f, pas une heure en BCD) ; "
                  "rien n'a ete ecrit, ajouter --force pour ecrire quand meme\n");
        EXPECT_EQ(Wire(), Lines{"S A0+ 02+ Sr A1+ 11+ 18+ 1F+ 26+ 2D- P"});
        EXPECT_EQ(ReadFile(chip), image) << "the EEPROM is unchanged";
    }
}

// The issue's own case: the erased EEPROM of a fresh default bus.
TEST_F(RtcTool, SetTimeOnAnErasedEepromSaysWhatItRead) {
    const Outcome run = Tool({"-y", "rtc", "set", "3", "14:07:45"}, Bus(""));
    EXPECT_EQ(run.status, 2) << Status(run);
    EXPECT_EQ(run.err,
              "Erreur : pas d'horloge a 0xa0 (registres 0x02 a 0x04 lus : ff ff ff, pas une heure en BCD) ; "
              "rien n'a ete ecrit, ajouter --force pour ecrire quand meme\n");
    EXPECT_EQ(Wire(), Lines{"S A0+ 02+ Sr A1+ FF+ FF+ FF+ FF+ FF- P"});
}

// A clock whose time registers hold something else than a time is refused
// the same way; --force sets it without looking.
TEST_F(RtcTool, ForceSetsAClockWhoseTimeIsNotATime) {
    Outcome run =
        Twin({"-y", "rtc", "reg", "write", "2", "0xaa", "--and", "-y", "rtc", "set", "1", "10:00:00"}, Bus("clock"));
    EXPECT_EQ(run.status, 2) << Status(run);
    EXPECT_EQ(run.err,
              "Erreur : pas d'horloge a 0xa0 (registres 0x02 a 0x04 lus : aa 07 14, pas une heure en BCD) ; "
              "rien n'a ete ecrit, ajouter --force pour ecrire quand meme\n");
    EXPECT_EQ(Wire(), (Lines{"S A0+ 02+ Sr A1+ 45+ 07+ 14+ C2+ C1- P", "S A0+ 02+ AA+ P",
                             "S A0+ 02+ Sr A1+ AA+ 07+ 14+ C2+ C1- P"}));

    run = Twin({"-y", "rtc", "reg", "write", "2", "0xaa", "--and", "-y", "--force", "rtc", "set", "1", "10:00:00",
                "--and", "rtc", "get"},
               Bus("clock"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "1 10:00:00\n");
    EXPECT_EQ(Wire(), (Lines{"S A0+ 02+ Sr A1+ 45+ 07+ 14+ C2+ C1- P", "S A0+ 02+ AA+ P",
                             "S A0+ 00+ 80+ 00+ 00+ 00+ 10+ 01+ 20+ P", "S A0+ 00+ 00+ P",
                             "S A0+ 02+ Sr A1+ 00+ 00+ 10+ 01+ 20- P"}));
}

// A clock at power-on (00:00:00, 1 January) and a stopped clock read as a
// clock: the look lets every write through.
TEST_F(RtcTool, StoppedClockIsStartedAfterTheLook) {
    const Outcome run = Twin(
        {"-y", "rtc", "reg", "write", "0", "0x80", "--and", "-y", "rtc", "start", "--and", "rtc", "reg", "read", "0"},
        Bus("clock"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "0x00\n");
    EXPECT_EQ(Wire(), (Lines{"S A0+ 02+ Sr A1+ 45+ 07+ 14+ C2+ C1- P", "S A0+ 00+ 80+ P",
                             "S A0+ 02+ Sr A1+ 45+ 07+ 14+ C2+ C1- P", "S A0+ 00+ 00+ P", "S A0+ 00+ Sr A1+ 00- P"}));
}

// ---- Failures of the bus ------------------------------------------------------

// Which byte the master wrote in `transaction` was the first refused
// ("S A0+ 00+ 80+ 00- ..." -> 4), counting address bytes; 0 for none.
int FirstRefused(const std::string &transaction) {
    std::istringstream words(transaction);
    std::string word;
    int written = 0;
    while (words >> word) {
        if (word == "S" || word == "Sr" || word == "P") {
            continue;
        }
        ++written;
        if (word.back() == '-') {
            return written;
        }
    }
    return 0;
}

// Each write under a held data line, an adapter whose writes fail once it is
// open (the look's burst: the open's line test is the first write), a refused address, and a refused fourth
// byte: the look's transaction writes only three, so that is the write's
// own (set and date set; start and reg write write three bytes too).
TEST_F(RtcTool, ClockWriteFailuresAreReportedAsTheyHappened) {
    const struct {
        const char *fault;
        bool long_writes_only;
        int status;
        std::string err;
        size_t transactions;  // what the chips saw; date set reads the weekday before it writes
        int refused;          // the byte refused in the last one, 0 for none
    } faults[] = {
        {"sda-low", false, 2, kBusStuck, 0, 0},
        {"write-from:2", false, 3, "Erreur : l'adaptateur ne repond plus (echange USB en echec)\n", 0, 0},
        {"nack:1", false, 2, "Erreur : pas de reponse de l'horloge 0xa0\n", 1, 1},
        {"nack:4", true, 2, "Erreur : pas de reponse de l'horloge 0xa0\n", 2, 4},
    };
    for (const auto &write : kClockWrites) {
        for (const auto &f : faults) {
            const std::string name = write.name;
            if (f.long_writes_only && name != "set" && name != "date set") {
                continue;
            }
            SCOPED_TRACE(name + " under " + f.fault);
            const Outcome run = Tool(write.args, Bus("clock", {{"FTSIM_FAULT", f.fault}}));
            EXPECT_EQ(run.status, f.status) << Status(run);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, f.err);
            const Lines wire = Wire();
            const bool reads_weekday = name == "date set" && f.transactions > 1;
            ASSERT_EQ(wire.size(), f.transactions + (reads_weekday ? 1 : 0));
            if (f.refused > 0) {
                EXPECT_EQ(FirstRefused(wire.back()), f.refused) << wire.back();
            }
        }
    }
}

// An adapter that fails in the middle of the write: exit 3, not a success.
TEST_F(RtcTool, SetTimeWhoseSamplesAreLostIsAnAdapterFailure) {
    const Outcome run = Tool({"-y", "rtc", "set", "1", "10:00:00"}, Bus("clock", {{"FTSIM_FAULT", "read-from:3"}}));
    EXPECT_EQ(run.status, 3) << Status(run);
    EXPECT_EQ(run.err, "Erreur : l'adaptateur ne repond plus (echange USB en echec)\n");
    EXPECT_EQ(Wire(), (Lines{"S A0+ 02+ Sr A1+ 45+ 07+ 14+ C2+ C1- P", "S A0+ 00+ 80+ 00+ 00+ 00+ 10+ 01+ 20+ P"}))
        << "the look, then the time, whose acknowledges never came back: the clock is left stopped";
}

// ---- The bus's speed ------------------------------------------------------------

// With the simulator's timing model on, a transaction that clocks the clock
// faster than its 100 kHz is followed by "! SCL high/low ..." lines. At the
// default --speed every transaction of every rtc command is within the
// chip's limits; at 400k (too fast for it, on purpose) every one is marked.
TEST_F(RtcTool, EveryClockCommandRunsAtTheBusSpeed) {
    Args reads[] = {{"rtc", "get"}, {"rtc", "date", "get"}, {"rtc", "reg", "read", "0x10"}};
    std::vector<Args> commands(std::begin(reads), std::end(reads));
    for (const auto &write : kClockWrites) {
        commands.push_back(write.args);
    }
    const Env timed = {{"FTSIM_LATENCY_US", "1"}};
    for (Args args : commands) {
        std::string name;
        for (const std::string &word : args) {
            name += word + " ";
        }
        SCOPED_TRACE(name);
        Outcome run = Tool(args, Bus("clock", timed));
        // date get: the RAM holds no year yet (status 2); the bus worked.
        EXPECT_TRUE(run.status == 0 || args[1] == "date") << Status(run);
        size_t transactions = 0;
        for (const std::string &line : Wire()) {
            EXPECT_NE(line.rfind("! ", 0), 0u) << line;
            transactions += line.rfind("S ", 0) == 0 ? 1u : 0u;
        }
        EXPECT_GE(transactions, 1u);

        args.insert(args.begin(), {"--speed", "400k"});
        run = Tool(args, Bus("clock", timed));
        size_t marked = 0;
        for (const std::string &line : Wire()) {
            marked += line.rfind("! SCL", 0) == 0 ? 1u : 0u;
        }
        EXPECT_EQ(marked, 2 * transactions) << "SCL high and low too short in each transaction at 400k";
    }
}

}  // namespace
