// bustool's thermometer commands end to end under the link's faults: each
// says what failed, with the exit status of its kind, and prints no value;
// and no command changes a configuration bit the user did not ask to change.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

using tooltest::Outcome;
using tooltest::ReadFile;
using tooltest::SplitLines;
using tooltest::Status;
using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;
using Lines = std::vector<std::string>;

const std::string kBusStuck =
    "Erreur : bus bloque, la ligne SDA reste au niveau bas (un peripherique la tient, meme apres neuf coups "
    "d'horloge et un stop)\n";
const std::string kLinkFailed = "Erreur : l'adaptateur ne repond plus (echange USB en echec)\n";

class TempFaults : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        wire_ = ::testing::TempDir() + "temp_faults_" + info->name() + "_wire.log";
        std::remove(wire_.c_str());
    }

    // The default simulated bus (a thermometer at power-up and an EEPROM),
    // no latency, every transaction logged.
    Env Bus(const Env &extra = {}) const {
        Env env{{"LD_LIBRARY_PATH", SIM_LIBRARY_DIR},
                {"FTSIM_LATENCY_US", "0"},
                {"FTSIM_CONVERSION", "2reads"},
                {"FTSIM_THERM_WRITE", "2reads"},
                {"FTSIM_LOG", wire_}};
        for (const auto &[name, value] : extra) {
            env[name] = value;
        }
        return env;
    }

    Lines Wire() const { return SplitLines(ReadFile(wire_)); }

    std::string wire_;
};

// What the thermometer commands gave before they ran on transfers: invented
// values, writes said done that reached no chip, the wrong exit status.
TEST_F(TempFaults, EachCommandTellsTheFaultAndPrintsNoValue) {
    struct Case {
        const char *fault;
        Args args;
        int status;
        const std::string &err;
    };
    const Case cases[] = {
        {"sda-low", {"temp", "limits", "0"}, 2, kBusStuck},                    // was TL= 0.00 TH= 0.00, exit 0
        {"sda-low", {"temp", "config", "0"}, 2, kBusStuck},                    // was 0x00, exit 0
        {"sda-low", {"temp", "mode", "0"}, 2, kBusStuck},                      // was continuous, exit 0
        {"sda-low", {"-y", "temp", "limits", "0", "18", "22"}, 2, kBusStuck},  // was exit 0
        {"sda-low", {"-y", "temp", "mode", "0", "oneshot"}, 2, kBusStuck},
        {"sda-low", {"-y", "temp", "alarms", "0", "--clear"}, 2, kBusStuck},
        {"sda-low", {"temp"}, 2, kBusStuck},
        {"write-from:10", {"temp"}, 3, kLinkFailed},  // was exit 2
    };
    for (const Case &c : cases) {
        std::string line = c.fault;
        for (const std::string &arg : c.args) {
            line += " " + arg;
        }
        SCOPED_TRACE(line);
        std::remove(wire_.c_str());
        const Outcome run = tooltest::RunProgram(BUSTOOL_PATH, c.args, Bus({{"FTSIM_FAULT", c.fault}}));
        EXPECT_EQ(run.status, c.status) << Status(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        if (std::string(c.fault) == "sda-low") {
            EXPECT_EQ(Wire(), Lines{}) << "nothing reached a chip";
        }
    }
}

// Each adapter call of a healthy run failing in turn, and every one after
// it: exit 3 and no value, until the first run the fault no longer reaches.
// (`write-from:40 temp limits 0`, which printed TL=10.00 TH= 0.00 on the
// fixed waveforms, is such a run now: the command takes fewer writes.)
TEST_F(TempFaults, AnAdapterCallFailingAnywhereIsExit3AndNoValue) {
    struct Case {
        const char *fault;
        Args args;
        std::string healthy;
    };
    const Case cases[] = {
        {"write-from", {"temp", "limits", "0"}, "TL=10.00   TH=15.00\n"},
        {"read-from", {"temp", "limits", "0"}, "TL=10.00   TH=15.00\n"},
        {"write-from", {"temp"}, "Temp1=23.00   Temp2=23.00\n"},
        {"read-from", {"temp"}, "Temp1=23.00   Temp2=23.00\n"},
        {"write-from", {"temp", "config", "0"}, "0x80\n"},
        {"write-from", {"-y", "temp", "mode", "0", "oneshot"}, ""},
    };
    constexpr int kOpenWrites = 2;  // the adapter's own start-up, which fails with its own message
    constexpr int kEnough = 400;    // far more calls than any of these commands makes
    for (const Case &c : cases) {
        int n = kOpenWrites + 1;
        for (; n < kEnough; ++n) {
            const std::string fault = std::string(c.fault) + ":" + std::to_string(n);
            SCOPED_TRACE(fault + " " + c.args.front() + " " + c.args.back());
            const Outcome run =
                tooltest::RunProgram(BUSTOOL_PATH, c.args, Bus({{"FTSIM_FAULT", fault}, {"FTSIM_TEMP", "23"}}));
            if (run.status == 0) {
                EXPECT_EQ(run.out, c.healthy);
                break;
            }
            EXPECT_EQ(run.status, 3) << Status(run);
            EXPECT_EQ(run.out, "");
            if (run.err != "Erreur a l'initialisation I2C\n") {
                EXPECT_EQ(run.err, kLinkFailed);
            }
        }
        EXPECT_LT(n, kEnough);
    }
}

// temp watch: a failed adapter ends the log with status 3 wherever it fails;
// the rows finished before it are kept, and a row of the cycle it cuts says
// the adapter failed, not that a chip did not answer. (The first FT_Read is
// the open's line test: failing there, the open fails.)
TEST_F(TempFaults, WatchEndsWithExit3WhenTheAdapterFails) {
    constexpr int kEnough = 60;  // more FT_Read calls than two cycles make
    int rows_seen = 0;
    for (int n = 2; n < kEnough; ++n) {
        const std::string fault = "read-from:" + std::to_string(n);
        SCOPED_TRACE(fault);
        const Outcome run =
            tooltest::RunProgram(BUSTOOL_PATH, {"temp", "watch", "--count", "2", "--every", "0.75"},
                                 Bus({{"FTSIM_FAULT", fault}, {"FTSIM_DEVICES", "therm"}, {"FTSIM_TEMP", "23"}}));
        if (run.status == 0) {
            break;
        }
        EXPECT_EQ(run.status, 3) << Status(run);
        EXPECT_EQ(SplitLines(run.err).back() + "\n", kLinkFailed);
        for (const std::string &row : SplitLines(run.out)) {
            const bool good = row.find("Temp1=23.00   Temp2=23.00") != std::string::npos;
            const bool link = row.find("Erreur : l'adaptateur ne repond plus") != std::string::npos;
            EXPECT_TRUE(good || link) << row;
            rows_seen += good ? 1 : 0;
        }
    }
    EXPECT_GT(rows_seen, 0) << "some runs failed after a finished row";
}

// The thermometer at power-up (continuous, active low, TL 10 C, TH 15 C) in a
// 23 C room. Polarity set high, then measured twice (1SHOT set once, POL
// kept), continuous mode and a measurement again: every configuration write
// changes the one bit asked for, THF set by the conversions stays set, and
// the thresholds are never written.
TEST_F(TempFaults, NoCommandChangesABitTheUserDidNotAskFor) {
    const Outcome run = tooltest::RunProgram(
        BUSTOOL_SEQUENCE_PATH, {"-y",    "temp",   "polarity", "0",     "high", "--and",      "temp",  "--and", "temp",
                                "--and", "-y",     "temp",     "mode",  "0",    "continuous", "--and", "temp",  "--and",
                                "temp",  "config", "0",        "--and", "temp", "limits",     "0"},
        Bus({{"FTSIM_DEVICES", "therm"}, {"FTSIM_TEMP", "23"}}));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out,
              "Temp1=23.00   Temp2=23.00\n"
              "Temp1=23.00   Temp2=23.00\n"
              "Temp1=23.00   Temp2=23.00\n"
              "0xc3\n"  // DONE, THF, POL, 1SHOT
              "TL=10.00   TH=15.00\n");
    Lines writes;  // configuration and threshold writes on the wire
    const std::regex write(R"(S 90\+ (AC|A1|A2)\+ [0-9A-F]{2}\+( [0-9A-F]{2}\+)? P)");
    for (const std::string &line : Wire()) {
        if (std::regex_match(line, write)) {
            writes.push_back(line);
        }
    }
    EXPECT_EQ(writes, (Lines{
                          "S 90+ AC+ 02+ P",  // POL, from 0x80
                          "S 90+ AC+ 03+ P",  // 1SHOT, POL kept
                          "S 90+ AC+ 42+ P",  // 1SHOT cleared, THF written back as read
                          "S 90+ AC+ 43+ P",  // 1SHOT again, THF and POL kept
                      }));
}

}  // namespace
