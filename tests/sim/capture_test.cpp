// VCD capture: the file's structure, and an independent decode with
// sigrok-cli compared token by token with the library's own log.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chip_helpers.h"
#include "sigrok_decode.h"

using namespace rawbus;

namespace {

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CaptureTest : public RawBusTest {
protected:
    void SetUp() override {
        RawBusTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("ftsim_capture_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        vcd_ = dir_ / "bus.vcd";
        const int therm = FTSIM_AddThermometer(0);
        FTSIM_ThermSetConversion(therm, FTSIM_CONV_READS, 1);
        FTSIM_ThermSetRaw(therm, 0x19, 0x80, 0x28, 0x64);
        FTSIM_ThermSetThresholds(therm, -55, 125);           // no alarm flag
        FTSIM_ThermSetWriteCycle(therm, FTSIM_WC_POLLS, 1);  // NVB clear at the first read
        const int eeprom = FTSIM_AddEeprom();
        FTSIM_EepromSetWriteCycle(eeprom, FTSIM_WC_POLLS, 2);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // A few transactions of every kind: writes, reads with repeated start,
    // an unanswered address, acknowledge polling.
    void Traffic() {
        ASSERT_EQ(FTSIM_CaptureStart(vcd_.string().c_str()), 0);
        WriteTransaction(0x90, {0xAC, 0x01});
        WriteTransaction(0x90, {0xEE});
        ReadAfter(0x90, {0xAC}, 1);
        ReadAfter(0x90, {0xAA}, 2);
        WriteTransaction(0x9E, {});
        WriteTransaction(0xA2, {0x23, 0x5A});
        WriteTransaction(0xA2, {});
        WriteTransaction(0xA2, {});
        ReadAfter(0xA2, {0x23}, 1);
        FTSIM_CaptureStop();
    }

    std::filesystem::path dir_, vcd_;
};

// The adapter's pin states last 1 / (16 x 57600) s each at the raw master's baud.
constexpr double kStateNs = 1e9 / (16 * 57600.0);
constexpr double kOpeningNs = 1000;  // the lines at the start, before the first state

// The timestamps of a VCD file, in order.
std::vector<long long> Stamps(const std::string &vcd) {
    std::vector<long long> stamps;
    std::istringstream lines(vcd);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '#') {
            stamps.push_back(std::stoll(line.substr(1)));
        }
    }
    return stamps;
}

TEST_F(CaptureTest, VcdHasThreeWiresATimescaleAndAClosingTimestamp) {
    Traffic();
    const std::string vcd = ReadFile(vcd_);
    EXPECT_NE(vcd.find("$timescale 1 ns $end"), std::string::npos);
    for (const char *wire : {" scl $end", " sda_m $end", " sda $end"}) {
        EXPECT_NE(vcd.find(wire), std::string::npos) << wire;
    }
    // With no latency the writes follow one another at once: the last line
    // is the end of the last pin state.
    const auto states = static_cast<double>(FTSIM_GetCounter(FTSIM_COUNT_PIN_STATES));
    EXPECT_EQ(Stamps(vcd).back(), std::llround(kOpeningNs + states * kStateNs));
    EXPECT_EQ(vcd.back(), '\n');
    EXPECT_EQ(FTSIM_CaptureStart("/nonexistent/dir/bus.vcd"), -1);
}

// Each state lasts its time at the baud set when it went out; with the timing
// model on, the lines hold their state between adapter calls for the USB
// round trip (and more: the host's own time).
TEST_F(CaptureTest, StatesLastWhatTheBaudGivesAndCallsTheirLatency) {
    constexpr long kLatencyUs = 300;
    FTSIM_SetLatencyMicros(kLatencyUs);
    ASSERT_EQ(FTSIM_CaptureStart(vcd_.string().c_str()), 0);
    Write({0x02, 0x03, 0x02, 0x03});  // SCL toggles at 57600
    ASSERT_EQ(FT_SetBaudRate(Adapter(), 10000), 0u);
    Write({0x02, 0x03, 0x02});  // and at 10000: 6.25 us a state
    ASSERT_EQ(FT_SetBaudRate(Adapter(), 57600), 0u);
    FTSIM_CaptureStop();
    FTSIM_SetLatencyMicros(0);
    const auto stamps = Stamps(ReadFile(vcd_));
    // #0, the first write's changes at states 2..4 (state 1 is the resting level),
    // the second's at states 1..3, the closing stamp.
    ASSERT_EQ(stamps.size(), 8u) << ReadFile(vcd_);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_NEAR(static_cast<double>(stamps[i + 1] - stamps[i]), kStateNs, 1.0);
    }
    EXPECT_GE(stamps[4] - stamps[3], std::llround(kStateNs + kLatencyUs * 1000.0) - 1);
    for (size_t i = 4; i < 7; ++i) {
        EXPECT_NEAR(static_cast<double>(stamps[i + 1] - stamps[i]), 6250, 1.0);
    }
}

// sigrok-cli runs on the build machine, so a Windows build under Wine has no
// way to it: the Linux build compares the decode.
#ifndef _WIN32
TEST_F(CaptureTest, SigrokDecodesTheSameTransactionsAsTheLog) {
    if (!sigrok::Installed()) {
        // CI installs it: there its absence is a fault, not a reason to skip.
        if (sigrok::RequiredHere()) {
            FAIL() << "sigrok-cli is not installed (Debian: sigrok-cli)";
        }
        GTEST_SKIP() << "sigrok-cli is not installed";
    }
    Traffic();
    const std::string ours = Log();
    ASSERT_EQ(ours.find('!'), std::string::npos) << ours;
    EXPECT_EQ(ours,
              "S 90+ AC+ 01+ P\nS 90+ EE+ P\nS 90+ AC+ Sr 91+ 81- P\nS 90+ AA+ Sr 91+ 19+ 80- P\nS 9E- P\n"
              "S A2+ 23+ 5A+ P\nS A2- P\nS A2+ P\nS A2+ 23+ Sr A3+ 5A- P\n");
    const auto errors = dir_ / "sigrok.err";
    EXPECT_EQ(sigrok::DecodeWithSigrok(vcd_, errors), ours);
    EXPECT_EQ(ReadFile(errors), "") << "sigrok-cli complained";
}
#endif

}  // namespace
