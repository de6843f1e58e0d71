// bustool --engine: each engine the adapter can run gives the same text and
// the same transactions, and is the one that runs (told by its clock on the
// capture: each engine's bit has its own length); one the adapter cannot run
// is refused with a usage error that says what it needs.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "run_tool.h"
#include "wire_timing.h"

namespace {

using tooltest::Outcome;
using tooltest::ReadFile;
using tooltest::Status;
using Env = std::map<std::string, std::string>;

constexpr int kExitUsage = 1;

class BustoolEngine : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string dir = ::testing::TempDir() + "bustool_engine_" + info->name() + "_";
        vcd_ = dir + "bus.vcd";
        log_ = dir + "wire.log";
    }
    void TearDown() override {
        std::remove(vcd_.c_str());
        std::remove(log_.c_str());
    }

    // `eeprom read 0x10 4` at 100k on `chip` through the library in `dir`,
    // with --engine `engine` if not empty.
    Outcome Read(const std::string &engine, const char *dir, const char *chip) {
        std::remove(vcd_.c_str());
        std::remove(log_.c_str());
        std::vector<std::string> args = {"eeprom", "read", "0x10", "4"};
        if (!engine.empty()) {
            args.insert(args.begin(), {"--engine", engine});
        }
        return tooltest::RunProgram(BUSTOOL_PATH, args,
                                    Env{{"LD_LIBRARY_PATH", dir},
                                        {"FTSIM_CHIP", chip},
                                        {"FTSIM_DEVICES", "therm:0,eeprom"},
                                        {"FTSIM_LATENCY_US", "0"},
                                        {"FTSIM_CAPTURE", vcd_},
                                        {"FTSIM_LOG", log_}});
    }

    std::string vcd_, log_;
};

TEST_F(BustoolEngine, EachEngineTheAdapterRunsGivesTheSameTextAndTransactions) {
    // The shortest clock period on the wire at 100k: conditions 18.75 us,
    // bursts 12.5 us (four states at 320 k states/s), MPSSE 15 us (three
    // half periods of 5 us).
    const struct Case {
        const char *engine;
        const char *dir;
        const char *chip;
        long long period_ns;
    } cases[] = {
        {"", SIM_LIBRARY_DIR, "ft232h", 15000},           {"mpsse", SIM_LIBRARY_DIR, "ft232h", 15000},
        {"bursts", SIM_LIBRARY_DIR, "ft232h", 12500},     {"conditions", SIM_LIBRARY_DIR, "ft232h", 18750},
        {"", SIM_LIBRARY_DIR, "ft232r", 12500},           {"bursts", SIM_LIBRARY_DIR, "ft232r", 12500},
        {"conditions", SIM_LIBRARY_DIR, "ft232r", 18750}, {"", SIM_NOREAD_LIBRARY_DIR, "ft232h", 18750},
    };
    const Outcome expected = Read("", SIM_LIBRARY_DIR, "ft232r");
    ASSERT_EQ(expected.status, 0) << Status(expected);
    const std::string expected_log = ReadFile(log_);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " " + c.chip + " " + c.dir);
        const Outcome run = Read(c.engine, c.dir, c.chip);
        ASSERT_EQ(run.status, 0) << Status(run);
        EXPECT_EQ(run.out, expected.out);
        EXPECT_EQ(ReadFile(log_), expected_log);
        EXPECT_EQ(wiretiming::MeasureCapture(vcd_).period, c.period_ns);
    }
}

TEST_F(BustoolEngine, AnEngineTheAdapterCannotRunIsAUsageError) {
    const std::string mpsse =
        "Erreur : --engine mpsse : l'adaptateur ne peut pas le faire (il y faut une puce FT232H, FT2232H ou FT4232H "
        "et une bibliotheque avec FT_Read)\n";
    const std::string bursts =
        "Erreur : --engine bursts : l'adaptateur ne peut pas le faire (il y faut une bibliotheque d'adaptateur avec "
        "FT_Read)\n";
    const struct Case {
        const char *engine;
        const char *dir;
        const char *chip;
        const std::string &message;
    } cases[] = {
        {"mpsse", SIM_LIBRARY_DIR, "ft232r", mpsse},
        {"mpsse", SIM_NOREAD_LIBRARY_DIR, "ft232h", mpsse},
        {"bursts", SIM_NOREAD_LIBRARY_DIR, "ft232r", bursts},
    };
    const std::string usage = "Utilisation : bustool eeprom read ADDR [COUNT]\nAide : bustool eeprom read --help\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " " + c.chip + " " + c.dir);
        const Outcome run = Read(c.engine, c.dir, c.chip);
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message + usage);
    }
    const Outcome unknown = Read("fast", SIM_LIBRARY_DIR, "ft232h");
    EXPECT_EQ(unknown.status, kExitUsage);
    EXPECT_EQ(unknown.err, "Erreur : --engine invalide : 'fast' (conditions, bursts ou mpsse)\n" + usage);
}

}  // namespace
