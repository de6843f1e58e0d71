// bustool's transactions timed on the wire: each command that runs on the
// link's transfers is run as a user runs it, with the simulated adapter's
// capture on (FTSIM_CAPTURE), and the times between the edges of SCL and SDA
// are measured from the VCD file against the I2C-bus limits of the mode that
// --speed names. The clock's traffic is held to standard mode at 100k, the
// PCF8583's own limits; the thermometer's and the EEPROM's to fast mode at
// 400k as well. Each command runs on both simulated libraries: with FT_Read
// (whole-transaction bursts) and without it (one condition at a time); and
// on the simulated FT232H and FT2232H, whose MPSSE runs them.
//
// The whole capture is measured, the stop with which the link's opening ends
// the power-up included: bustool sets --speed before it opens the link.
//
// The timing model is off (no USB latency), so the adapter's calls follow one
// another with no time between them: what is measured is what the pin states
// alone give, the shortest the wire can show.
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
using Args = std::vector<std::string>;

constexpr const char *kThermAndEeprom = "therm:0,eeprom";
constexpr const char *kThermAndClock = "therm:0,clock";

// Every command that runs on transfers, on a bus that answers it.
const struct Command {
    Args args;
    const char *devices;
    bool fast;  // run at 400k too: the thermometer and the EEPROM are fast-mode parts
} kCommands[] = {
    {{"temp"}, kThermAndEeprom, true},
    {{"temp", "limits", "0"}, kThermAndEeprom, true},
    {{"-y", "temp", "mode", "0", "oneshot"}, kThermAndEeprom, true},
    {{"rtc", "get"}, kThermAndClock, false},
    {{"-y", "rtc", "set", "3", "10:00:00"}, kThermAndClock, false},
    {{"-y", "rtc", "date", "set", "31/12/2027"}, kThermAndClock, false},
    {{"eeprom", "read", "0x100", "3"}, kThermAndEeprom, true},
    {{"-y", "eeprom", "write", "0x100", "0x48", "0x69", "0x21"}, kThermAndEeprom, true},
    {{"get", "0x90", "0xa1", "--word"}, kThermAndEeprom, true},
    {{"-y", "set", "0x90", "0xa2", "0x28"}, kThermAndEeprom, true},
    {{"scan"}, kThermAndEeprom, true},
};

const struct Library {
    const char *path;
    const char *dir;
    const char *chip;
} kLibraries[] = {
    {"synchronous bursts", SIM_LIBRARY_DIR, "ft232r"},
    {"one condition at a time", SIM_NOREAD_LIBRARY_DIR, "ft232r"},
    {"MPSSE, open drain (FT232H)", SIM_LIBRARY_DIR, "ft232h"},
    {"MPSSE, SDA let go as an input (FT2232H)", SIM_LIBRARY_DIR, "ft2232h"},
};

const struct Speed {
    const char *option;
    const char *mode;
    const wiretiming::Times &limits;
} kStandard = {"100k", "standard mode", wiretiming::kStandardMode},
  kFast = {"400k", "fast mode", wiretiming::kFastMode};

class BustoolTiming : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string dir = ::testing::TempDir() + "bustool_timing_" + info->name() + "_";
        vcd_ = dir + "bus.vcd";
        log_ = dir + "wire.log";
    }
    void TearDown() override {
        std::remove(vcd_.c_str());
        std::remove(log_.c_str());
    }

    // `command` at `speed` on `library`, its capture measured against the
    // speed's mode.
    void ExpectTimed(const Command &command, const Speed &speed, const Library &library) {
        std::string line = std::string("--speed ") + speed.option;
        for (const std::string &arg : command.args) {
            line += " " + arg;
        }
        SCOPED_TRACE(line);
        std::remove(vcd_.c_str());
        std::remove(log_.c_str());
        Args args = {"--speed", speed.option};
        args.insert(args.end(), command.args.begin(), command.args.end());
        const Outcome run = tooltest::RunProgram(BUSTOOL_PATH, args,
                                                 Env{{"LD_LIBRARY_PATH", library.dir},
                                                     {"FTSIM_CHIP", library.chip},
                                                     {"FTSIM_DEVICES", command.devices},
                                                     {"FTSIM_LATENCY_US", "0"},
                                                     {"FTSIM_CLOCK", "2027-01-02 14:07:45 frozen"},
                                                     {"FTSIM_CONVERSION", "2reads"},
                                                     {"FTSIM_THERM_WRITE", "2reads"},
                                                     {"FTSIM_WRITE_CYCLE", "2polls"},
                                                     {"FTSIM_CAPTURE", vcd_},
                                                     {"FTSIM_LOG", log_}});
        ASSERT_EQ(run.status, 0) << Status(run);
        const std::string wire = ReadFile(log_);
        EXPECT_NE(wire, "");
        EXPECT_EQ(wire.find('!'), std::string::npos) << wire;
        long long timescale = 0;
        const auto edges = wiretiming::ReadEdges(vcd_, timescale);
        EXPECT_EQ(timescale, 1) << "a timescale of 1 ns";
        wiretiming::ExpectWithin(wiretiming::Measure(edges), speed.limits,
                                 line + ", " + speed.mode + ", " + library.path);
    }

    std::string vcd_, log_;
};

TEST_F(BustoolTiming, EveryCommandKeepsTheTimesOfItsSpeedWithAMargin) {
    for (const Library &library : kLibraries) {
        for (const Command &command : kCommands) {
            ExpectTimed(command, kStandard, library);
            if (command.fast) {
                ExpectTimed(command, kFast, library);
            }
        }
    }
}

}  // namespace
