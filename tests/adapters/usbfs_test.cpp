// The libftdi adapter library through the real libusb and libftdi, down to
// the kernel's usbfs requests as umockdev emulates them, against the same
// simulated FT232R and I2C chips as the simulated D2XX library
// (sim/usbfs: ftsim_usbfs runs the program under umockdev). Each run is
// compared with the same run on the simulated D2XX library: console text,
// exit status, files and the bus transactions (FTSIM_LOG), byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

using Env = std::map<std::string, std::string>;

struct Ran {
    tooltest::Outcome outcome;
    std::string log;                              // FTSIM_LOG: the transactions the chips saw
    std::map<std::string, unsigned long> counts;  // FTSIM_USB_COUNTS (usbfs runs)

    // A count of the usbfs run; one it did not write matches no expectation.
    [[nodiscard]] unsigned long Count(const std::string &name) const {
        const auto it = counts.find(name);
        return it != counts.end() ? it->second : ULONG_MAX;
    }
};

// Files of their own for each test: ctest runs the tests side by side.
std::string TempPath(const std::string &name) {
    return testing::TempDir() + "usbfs_test_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
           name;
}

std::map<std::string, unsigned long> ReadCounts(const std::string &path) {
    std::map<std::string, unsigned long> counts;
    std::ifstream in(path);
    std::string name;
    unsigned long value = 0;
    while (in >> name >> value) {
        counts[name] = value;
    }
    return counts;
}

// The simulated chips answer at once and the adapter calls cost nothing
// (FTSIM_LATENCY_US=0), unless `env` says otherwise.
Env Quick(Env env) {
    env.emplace("FTSIM_LATENCY_US", "0");
    return env;
}

Ran OnD2xx(const std::string &program, const std::vector<std::string> &args, Env env) {
    const std::string log = TempPath("d2xx.log");
    std::remove(log.c_str());
    env["LD_LIBRARY_PATH"] = SIM_LIBRARY_DIR;
    env["FTSIM_LOG"] = log;
    Ran run{tooltest::RunProgram(program, args, env), "", {}};
    run.log = tooltest::ReadFile(log);
    return run;
}

Ran OverUsbfs(const std::string &program, const std::vector<std::string> &args, Env env) {
    const std::string log = TempPath("usbfs.log");
    const std::string counts = TempPath("usbfs.counts");
    std::remove(log.c_str());
    std::remove(counts.c_str());
    env["LD_LIBRARY_PATH"] = LIBFTDI_LIBRARY_DIR;
    env["FTSIM_LOG"] = log;
    env["FTSIM_USB_COUNTS"] = counts;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    Ran run{tooltest::RunProgram(USBFS_PATH, words, env), "", {}};
    run.log = tooltest::ReadFile(log);
    run.counts = ReadCounts(counts);
    return run;
}

const std::string kLinkFailed = "Erreur : l'adaptateur ne repond plus (echange USB en echec)\n";

// thermo, detached, until a write fails: the D2XX library's write-from fault
// and the device unplugged as the same write's URB is submitted. Start-up 3
// writes, set-up 41, then 169 a reading cycle, each one bulk OUT URB.
TEST(UsbfsPath, ThermoReadsAndSendsAsOnTheD2xxLibrary) {
    constexpr int kWritesBeforeCycles = 3 + 41;
    constexpr int kWritesPerCycle = 169;
    const std::string third_cycle = std::to_string(kWritesBeforeCycles + 2 * kWritesPerCycle + 1);
    const Env bus = Quick({{"FTSIM_DEVICES", "therm:0"},
                           {"FTSIM_TEMP_RAW", "23,0x80,3,16"},
                           {"FTSIM_CONVERSION", "1reads"},
                           {"FTSIM_THERM_LIMITS", "-55,125"},
                           {"FTSIM_THERM_WRITE", "1reads"}});
    Env d2xx = bus;
    d2xx["FTSIM_FAULT"] = "write-from:" + third_cycle;
    Env usbfs = bus;
    usbfs["FTSIM_USB_FAULT"] = "gone:" + third_cycle;
    const Ran expected = OnD2xx(THERMO_PATH, {}, d2xx);
    const Ran run = OverUsbfs(THERMO_PATH, {}, usbfs);

    const std::string reading = "Temp1=23.50   Temp2=23.56\n";
    EXPECT_EQ(expected.outcome.out,
              "Initialisation : 0\n" + reading + reading + "Erreur lors du trigger\nHit any key ");
    EXPECT_EQ(run.outcome.status, 0) << tooltest::Status(run.outcome);
    EXPECT_EQ(run.outcome.out, expected.outcome.out);
    EXPECT_EQ(run.log, expected.log);
    EXPECT_FALSE(run.log.empty());
    EXPECT_EQ(run.Count("bulk_out"), static_cast<unsigned long>(kWritesBeforeCycles + 2 * kWritesPerCycle));
    EXPECT_EQ(run.Count("sync_modes"), 0U) << "thermo runs on fixed waveforms only";
}

// bustool's commands that run whole transactions in synchronous bursts, and
// switch to asynchronous bit-bang for the conditions of the link's set-up.
TEST(UsbfsPath, BustoolCommandsMatchTheD2xxLibrary) {
    const std::string image = TempPath("image.bin");
    std::string bytes;
    for (int i = 0; i < 2048; ++i) {
        bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    }
    tooltest::WriteFile(image, bytes);
    struct Case {
        const char *name;
        std::vector<std::string> args;
        Env env;
        std::string file;    // a file the command or the EEPROM at exit writes, compared too ("" none)
        bool async = false;  // the command goes back to asynchronous bit-bang (after the open's burst)
    };
    const std::string saved = TempPath("saved.bin");
    const std::string chip = TempPath("chip.bin");
    const Case cases[] = {
        {"scan", {"scan"}, {}, ""},
        {"eeprom save", {"eeprom", "save", saved}, {}, saved},
        {"eeprom load, verified", {"-y", "eeprom", "load", image}, {{"FTSIM_EEPROM", chip}}, chip},
        {"rtc get",
         {"rtc", "get"},
         {{"FTSIM_DEVICES", "therm,clock"}, {"FTSIM_CLOCK", "2026-12-13 05:00:00 frozen"}},
         ""},
        {"check", {"check"}, {}, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Write cycles and conversions counted in polls, not in time: the
        // same transactions on both paths, however long each poll takes.
        Env env = Quick(c.env);
        env.emplace("FTSIM_WRITE_CYCLE", "2polls");
        env.emplace("FTSIM_CONVERSION", "1reads");
        std::remove(c.file.c_str());
        const Ran expected = OnD2xx(BUSTOOL_PATH, c.args, env);
        const std::string expected_file = c.file.empty() ? "" : tooltest::ReadFile(c.file);
        std::remove(c.file.c_str());
        const Ran run = OverUsbfs(BUSTOOL_PATH, c.args, env);
        EXPECT_EQ(expected.outcome.status, 0) << tooltest::Status(expected.outcome);
        EXPECT_EQ(run.outcome.status, expected.outcome.status) << tooltest::Status(run.outcome);
        EXPECT_EQ(run.outcome.out, expected.outcome.out);
        EXPECT_EQ(run.outcome.err, expected.outcome.err);
        EXPECT_EQ(run.log, expected.log);
        if (!c.file.empty()) {
            EXPECT_EQ(tooltest::ReadFile(c.file), expected_file);
            EXPECT_EQ(expected_file.size(), 2048U);
        }
        EXPECT_GE(run.Count("sync_modes"), 1U);
        // check's probes set the pins' directions in asynchronous mode, a
        // bit-mode request each time.
        EXPECT_EQ(run.Count("async_modes") != 0, c.async);
    }
}

// With the kernel's serial driver bound to the interface, libftdi has it
// detached before claiming the interface (a claim would fail while it is
// bound), and the run is the run without it.
TEST(UsbfsPath, KernelDriverIsDetachedThenTheRunIsTheSame) {
    const Ran plain = OverUsbfs(BUSTOOL_PATH, {"scan"}, Quick({}));
    const Ran run = OverUsbfs(BUSTOOL_PATH, {"scan"}, Quick({{"FTSIM_USB_DRIVER", "ftdi_sio"}}));
    EXPECT_EQ(run.outcome.status, 0) << tooltest::Status(run.outcome);
    EXPECT_EQ(run.Count("detached"), 1U);
    EXPECT_EQ(plain.Count("detached"), 0U);
    EXPECT_EQ(run.outcome.out, plain.outcome.out);
    EXPECT_EQ(run.log, plain.log);
}

// A stalled endpoint, a failed transfer, a transfer short of its last
// packet of samples, the device unplugged: each struck at a bulk URB inside
// the command's bursts (numbered from the first bulk URB of the run, the
// open's line test taking the first three; scan's stall:4 and stall:5 halt
// the two endpoints of its burst). The command fails with the link's message, prints no value and
// writes no file, within the adapter's limits (a second for lost samples,
// the write timeout and three seconds for a piece that never ends).
TEST(UsbfsPath, UsbFaultsAreLinkErrorsNeverData) {
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string fault;
    };
    const std::string saved = TempPath("faulted.bin");
    const std::vector<std::string> save = {"eeprom", "save", saved};
    const std::vector<std::string> rtc = {"rtc", "get"};
    const Case cases[] = {
        {"eeprom save", save, "stall:6"}, {"eeprom save", save, "fail:6"}, {"eeprom save", save, "short:6"},
        {"eeprom save", save, "gone:6"},  {"scan", {"scan"}, "stall:4"},   {"scan", {"scan"}, "stall:5"},
        {"scan", {"scan"}, "fail:4"},     {"scan", {"scan"}, "short:4"},   {"scan", {"scan"}, "gone:4"},
        {"rtc get", rtc, "stall:4"},      {"rtc get", rtc, "fail:4"},      {"rtc get", rtc, "short:4"},
        {"rtc get", rtc, "gone:4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault + ", " + c.name);
        std::remove(saved.c_str());
        const Ran run =
            OverUsbfs(BUSTOOL_PATH, c.args, Quick({{"FTSIM_DEVICES", "therm,clock"}, {"FTSIM_USB_FAULT", c.fault}}));
        EXPECT_EQ(run.outcome.status, 3) << tooltest::Status(run.outcome);
        EXPECT_EQ(run.outcome.err, kLinkFailed);
        EXPECT_EQ(run.outcome.out, "");
        EXPECT_EQ(tooltest::ReadFile(saved), "") << "a file from a failed read";
    }
}

// A read that asks for more than the samples to come ends only when the
// chip's latency timer sends a short packet after the last one (libftdi asks
// for 4 KB unless told otherwise). The adapter sizes each read to its
// piece's packets, so a scan (its bursts far below 16 KB of samples) has no
// read ended by the timer at the model's default timing. A host late to
// submit a read can still meet the timer (a loaded machine): one clean run
// in three tries; sized to 16 KB, every try would wait.
TEST(UsbfsPath, ReadsSizedToThePieceWaitForNoLatencyTimer) {
    unsigned long fewest = ULONG_MAX;
    for (int attempt = 0; attempt < 3 && fewest != 0; ++attempt) {
        const Ran run = OverUsbfs(BUSTOOL_PATH, {"scan"}, {});
        EXPECT_EQ(run.outcome.status, 0) << tooltest::Status(run.outcome);
        EXPECT_GE(run.Count("bulk_in"), 1U);
        fewest = std::min(fewest, run.Count("timer_waits"));
    }
    EXPECT_EQ(fewest, 0U);
}

}  // namespace
