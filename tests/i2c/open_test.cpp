// I2C_Open against the simulated adapter. It runs once per process, so every
// case runs it in a child process of its own and reports back what happened.
// The simulated adapter takes its set-up from FTSIM_* variables when it is
// first opened, so each child sets those.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "i2c/link.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using simbus::Lines;

struct Outcome {
    int status = -1;
    unsigned long usb_transfers = 0;  // round trips the open cost
    Lines calls;
};

// Fork, set the adapter up with the given faults (FTSIM_FAULT), run
// I2C_Open (after I2C_SetSpeed at `speed`, as bustool does, unless 0), and
// bring back its status, its USB round trips and the adapter call trace.
Outcome OpenInFreshProcess(const char *faults, long speed = 0) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        setenv("FTSIM_DEVICES", "none", 1);
        setenv("FTSIM_LATENCY_US", "0", 1);
        setenv("FTSIM_FAULT", faults, 1);
        if (*faults == '\0') {
            unsetenv("FTSIM_FAULT");
        }
        if (speed != 0) {
            I2C_SetSpeed(speed);
        }
        const int status = I2C_Open();
        const std::string report = std::to_string(status) + "\n" +
                                   std::to_string(FTSIM_GetCounter(FTSIM_COUNT_USB_TRANSFERS)) + "\n" + simbus::Calls();
        const ssize_t written = write(channel[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    Outcome outcome;
    Lines lines = simbus::Split(report);
    if (lines.size() < 2) {
        return outcome;
    }
    outcome.status = std::stoi(lines[0]);
    outcome.usb_transfers = std::stoul(lines[1]);
    outcome.calls.assign(lines.begin() + 2, lines.end());
    return outcome;
}

// A pin read, with its value hidden: "G FF" -> "G".
Lines WithoutLevels(Lines calls) {
    for (std::string &call : calls) {
        if (call.rfind("G ", 0) == 0 && call != "G !") {
            call = "G";
        }
    }
    return calls;
}

int Level(const std::string &read_call) { return std::stoi(read_call.substr(2), nullptr, 16); }

constexpr int kD1 = 0x02;

TEST(I2COpen, SelfTestsD1HighThenLowThenLeavesTheBusStopped) {
    const Outcome outcome = OpenInFreshProcess("");
    EXPECT_EQ(outcome.status, I2C_OK);
    ASSERT_EQ(WithoutLevels(outcome.calls), (Lines{"W 02", "G", "W 00", "G", "W 00 01 03 02"}));
    EXPECT_EQ(Level(outcome.calls[1]) & kD1, kD1);
    EXPECT_EQ(Level(outcome.calls[3]) & kD1, 0);
    // FT_Open, the baud rate, asynchronous mode, then the calls above.
    EXPECT_EQ(outcome.usb_transfers, 8u);
}

// With the speed chosen first, the line test and the stop are one burst at
// that speed: its samples show D1 high, then low, and SDA released after the
// stop. Seven round trips: FT_Open, the baud rate, synchronous mode, the
// purge of what the chip may hold from before (two requests), the write, the
// read; no latency timer (the requests are sized), no pin read.
TEST(I2COpen, AtAChosenSpeedTheLineTestAndTheStopAreOneBurst) {
    const Outcome outcome = OpenInFreshProcess("", I2C_SPEED_STANDARD);
    EXPECT_EQ(outcome.status, I2C_OK);
    ASSERT_EQ(outcome.calls.size(), 2u);
    EXPECT_EQ(outcome.calls[0].substr(0, 32), "W 02 00 00 01 01 03 03 02 02 02 ");
    const std::string &read = outcome.calls[1];
    ASSERT_EQ(read.substr(0, 2), "R ");
    const auto sample = [&read](size_t i) { return std::stoi(read.substr(2 + 3 * i, 2), nullptr, 16); };
    EXPECT_EQ(sample(1) & kD1, kD1);
    EXPECT_EQ(sample(2) & kD1, 0);
    constexpr int kD2 = 0x04;  // SDA on the bus
    EXPECT_EQ(sample(9) & kD2, kD2) << "the sample after the stop";
    EXPECT_EQ(outcome.usb_transfers, 7u);
}

struct FailureCase {
    const char *what;
    const char *faults;
    Lines calls;  // everything the adapter saw: nothing after the failing step
};

const FailureCase kFailures[] = {
    {"adapter does not open", "open", {}},
    {"baud rate refused", "baud", {}},
    {"bit mode refused", "bitmode", {}},
    {"D1 reads back low after 0x02", "d1-low", {"W 02", "G"}},
    {"D1 reads back high after 0x00", "d1-high", {"W 02", "G", "W 00", "G"}},
    {"first pin read fails", "getbitmode-from:1", {"W 02", "G !"}},
    {"second pin read fails", "getbitmode-from:2", {"W 02", "G", "W 00", "G !"}},
    {"first self-test write fails", "write-from:1", {"W ! 02"}},
    {"second self-test write fails", "write-from:2", {"W 02", "G", "W ! 00"}},
};

TEST(I2COpen, EveryFailingStepReturnsOneAndGoesNoFurther) {
    for (const FailureCase &c : kFailures) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = OpenInFreshProcess(c.faults);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(WithoutLevels(outcome.calls), c.calls);
    }
}

TEST(I2COpen, FailedWriteOfTheClosingStopStillOpens) {
    const Outcome outcome = OpenInFreshProcess("write-from:3");
    EXPECT_EQ(outcome.status, I2C_OK);
    EXPECT_EQ(WithoutLevels(outcome.calls), (Lines{"W 02", "G", "W 00", "G", "W ! 00 01 03 02"}));
}

}  // namespace
