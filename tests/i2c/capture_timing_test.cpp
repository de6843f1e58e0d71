// The link's transactions timed on the wire: every kind of transfer at 100
// and 400 kHz goes through the simulated adapter with its capture on, and the
// times between the edges of SCL and SDA (the bus line the chips see) are
// measured from the VCD file against the I2C-bus limits of the mode. The same
// file builds twice: once with an adapter library that has FT_Read (bursts),
// once without it (one adapter call per condition).
//
// The timing model is off (no USB latency), so calls follow one another with
// no time between them: what is measured is what the pin states alone give,
// the shortest the wire can show.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "i2c/link.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

#ifdef TRANSFER_BY_CONDITIONS
constexpr const char *kPath = "one condition at a time";
#else
constexpr const char *kPath = "synchronous bursts";
#endif

// ---- The wire as the capture shows it ---------------------------------------

// One change of SCL or SDA (the bus line), at a time in ns.
struct Edge {
    long long at;
    bool scl;  // else SDA
    int level;
};

// The changes of the wires named scl and sda in a VCD file, in time order;
// at one time SCL's change comes first (a chip moves SDA once SCL has
// fallen). The levels at time 0 come first, as changes.
std::vector<Edge> ReadEdges(const std::filesystem::path &path, long long &timescale_ns) {
    std::ifstream in(path);
    std::map<std::string, bool> wires;  // identifier -> is SCL; only scl and sda
    std::vector<Edge> edges;
    long long now = 0;
    timescale_ns = 0;
    for (std::string token; in >> token;) {
        if (token == "$timescale") {
            std::string value;
            in >> value;
            const long long count = std::stoll(value);  // "1" then "ns", or "1ns"
            std::string unit = value.substr(std::to_string(count).size());
            if (unit.empty()) {
                in >> unit;
            }
            timescale_ns = unit == "ns" ? count : unit == "us" ? count * 1000 : 0;
        } else if (token == "$var") {
            std::string type, size, id, name;
            in >> type >> size >> id >> name;
            if (name == "scl" || name == "sda") {
                wires[id] = name == "scl";
            }
        } else if (token[0] == '#') {
            now = std::stoll(token.substr(1)) * timescale_ns;
        } else if ((token[0] == '0' || token[0] == '1') && wires.count(token.substr(1)) != 0) {
            edges.push_back({now, wires[token.substr(1)], token[0] - '0'});
        }
    }
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge &a, const Edge &b) { return a.at != b.at ? a.at < b.at : a.scl && !b.scl; });
    return edges;
}

// The shortest of each time, ns, and how many of each were seen.
struct Times {
    static constexpr long long kNone = std::numeric_limits<long long>::max();
    long long period = kNone, low = kNone, high = kNone, su_sta = kNone, hd_sta = kNone, su_sto = kNone, buf = kNone,
              su_dat = kNone, hd_dat = kNone;
    int starts = 0, stops = 0;
};

void Shortest(long long &shortest, long long time) { shortest = std::min(shortest, time); }

// Walks the edges as a bus analyser does. A start is SDA falling while SCL is
// high, a stop SDA rising while SCL is high; any other SDA change is data.
Times Measure(const std::vector<Edge> &edges) {
    constexpr long long kNever = -1;
    Times t;
    int scl = -1, sda = -1;
    long long scl_rose = kNever, scl_fell = kNever, start_at = kNever, stop_at = kNever, data_set = kNever;
    bool holding_start = false;
    for (const Edge &edge : edges) {
        if (edge.scl ? scl < 0 : sda < 0) {
            (edge.scl ? scl : sda) = edge.level;  // the level at the start: no edge
            continue;
        }
        if (edge.scl) {
            if (scl == edge.level) {
                continue;
            }
            if (edge.level == 1) {
                if (scl_fell != kNever) {
                    Shortest(t.low, edge.at - scl_fell);
                }
                if (scl_rose != kNever) {
                    Shortest(t.period, edge.at - scl_rose);
                }
                if (data_set != kNever) {
                    Shortest(t.su_dat, edge.at - data_set);
                }
                scl_rose = edge.at;
            } else {
                if (scl_rose != kNever) {
                    Shortest(t.high, edge.at - scl_rose);
                }
                if (holding_start) {
                    Shortest(t.hd_sta, edge.at - start_at);
                    holding_start = false;
                }
                scl_fell = edge.at;
            }
            data_set = kNever;
            scl = edge.level;
            continue;
        }
        if (sda == edge.level) {
            continue;
        }
        if (scl == 1 && scl_rose != kNever && edge.level == 0) {
            Shortest(t.su_sta, edge.at - scl_rose);
            if (stop_at != kNever) {
                Shortest(t.buf, edge.at - stop_at);
            }
            start_at = edge.at;
            holding_start = true;
            ++t.starts;
        } else if (scl == 1 && scl_rose != kNever) {
            Shortest(t.su_sto, edge.at - scl_rose);
            stop_at = edge.at;
            ++t.stops;
        } else if (scl == 0 && scl_fell != kNever && data_set == kNever) {
            Shortest(t.hd_dat, edge.at - scl_fell);  // the first change after SCL fell
            data_set = edge.at;
        } else if (scl == 0) {
            data_set = edge.at;
        }
        sda = edge.level;
    }
    return t;
}

// ---- The limits -------------------------------------------------------------

// The I2C-bus specification's limits (NXP UM10204), ns. Standard mode is
// also the PCF8583 clock's: a 100 kHz part.
struct Mode {
    const char *name;
    long speed;  // I2C_SetSpeed
    Times limits;
};
const Mode kModes[] = {
    {"standard mode",
     I2C_SPEED_STANDARD,
     {.period = 10000,
      .low = 4700,
      .high = 4000,
      .su_sta = 4700,
      .hd_sta = 4000,
      .su_sto = 4000,
      .buf = 4700,
      .su_dat = 250,
      .hd_dat = 0}},
    {"fast mode",
     I2C_SPEED_FAST,
     {.period = 2500,
      .low = 1300,
      .high = 600,
      .su_sta = 600,
      .hd_sta = 600,
      .su_sto = 600,
      .buf = 1300,
      .su_dat = 100,
      .hd_dat = 0}},
};

// Real FT232R bit-bang pulses run long and irregular: the link keeps every
// time a quarter above its limit.
long long WithMargin(long long limit) { return limit * 5 / 4; }

std::string Us(long long ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1000.0);
    return text;
}

// Every time at least its limit and the margin; the figures printed.
void ExpectWithin(const Times &measured, const Times &limits, const std::string &what) {
    struct Row {
        const char *symbol;
        long long Times::*time;
    };
    const Row rows[] = {{"1/fSCL", &Times::period},  {"tLOW", &Times::low},       {"tHIGH", &Times::high},
                        {"tSU;STA", &Times::su_sta}, {"tHD;STA", &Times::hd_sta}, {"tSU;STO", &Times::su_sto},
                        {"tBUF", &Times::buf},       {"tSU;DAT", &Times::su_dat}, {"tHD;DAT", &Times::hd_dat}};
    std::string figures = what + ", shortest (us):";
    for (const Row &row : rows) {
        const long long got = measured.*row.time;
        figures += std::string(" ") + row.symbol + " " + (got == Times::kNone ? "none" : Us(got));
        ASSERT_NE(got, Times::kNone) << what << ": no " << row.symbol << " on the wire";
        EXPECT_GE(got, WithMargin(limits.*row.time)) << what << ": " << row.symbol << " " << Us(got) << " us, limit "
                                                     << Us(limits.*row.time) << " us and a quarter more";
    }
    figures += " (SCL " + std::to_string(1000000 / measured.period) + " kHz)";
    std::printf("%s\n", figures.c_str());
}

// ---- The transactions -------------------------------------------------------

class CaptureTimingTest : public SimBusTest {
protected:
    void SetUpBus() override {
        dir_ = std::filesystem::temp_directory_path() / ("capture_timing_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        vcd_ = dir_ / "bus.vcd";
        FTSIM_ThermSetWriteCycle(FTSIM_AddThermometer(0), FTSIM_WC_POLLS, 1);
        eeprom_ = FTSIM_AddEeprom();
        FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_POLLS, 3);
    }
    void TearDown() override {
        FTSIM_CaptureStop();
        I2C_SetSpeed(I2C_SPEED_STANDARD);
        std::filesystem::remove_all(dir_);
    }

    // What the capture shows, once it is closed.
    Times Captured() {
        FTSIM_CaptureStop();
        long long timescale = 0;
        const auto edges = ReadEdges(vcd_, timescale);
        EXPECT_EQ(timescale, 1) << "a timescale of 1 ns";
        return Measure(edges);
    }

    std::filesystem::path dir_, vcd_;
    int eeprom_ = -1;
};

TEST_F(CaptureTimingTest, EveryKindOfTransferKeepsTheModesTimesWithAMargin) {
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        FTSIM_Reset();
        SetUpBus();
        ASSERT_EQ(I2C_SetSpeed(mode.speed), I2C_OK);
        ASSERT_EQ(FTSIM_CaptureStart(vcd_.string().c_str()), 0);

        unsigned char config[] = {0xAC, 0x01};  // a write
        const I2C_Message write = {0x90, 0, 2, config};
        EXPECT_EQ(I2C_Transfer(&write, 1, nullptr), I2C_OK);

        unsigned char command = 0xAA, temperature[2] = {};  // a read after a repeated start
        const I2C_Message read[] = {{0x90, 0, 1, &command}, {0x90, I2C_MSG_READ, 2, temperature}};
        EXPECT_EQ(I2C_Transfer(read, 2, nullptr), I2C_OK);

        unsigned char page[] = {0x10, 0x55, 0xAA, 0x00, 0xFF};  // a page write and its polls
        const I2C_Message page_write = {0xA0, 0, 5, page};
        int ready = 0;
        EXPECT_EQ(I2C_WriteThenPoll(&page_write, 2000, &ready, nullptr), I2C_OK);
        EXPECT_EQ(ready, 1);

        unsigned char present[I2C_ADDRESS_COUNT] = {};  // the scan
        EXPECT_EQ(I2C_Scan(present), I2C_OK);
        EXPECT_EQ(present[0x48], 1);

        unsigned char refused[] = {0x20, 0x01, 0x02};  // a byte refused
        const I2C_Message refused_write = {0xA0, 0, 3, refused};
        FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, 3);
        I2C_TransferResult result = {};
        EXPECT_EQ(I2C_Transfer(&refused_write, 1, &result), I2C_NOACK);
        EXPECT_EQ(result.byte, 1);
        FTSIM_ClearFaults();
        const I2C_Message nobody = {0xB0, 0, 0, nullptr};  // an address nobody answers
        EXPECT_EQ(I2C_Transfer(&nobody, 1, nullptr), I2C_NOACK);

        const Times measured = Captured();
        EXPECT_EQ(simbus::Log().find('!'), std::string::npos) << simbus::Log();
        EXPECT_GE(measured.starts, 1 + 2 + 2 + I2C_ADDRESS_COUNT + 2);
        EXPECT_EQ(measured.stops, measured.starts - 1) << "one repeated start";
        ExpectWithin(measured, mode.limits, std::string(mode.name) + ", " + kPath);
    }
}

// The console's opening of a configuration read or write, condition by
// condition: the thermometer addressed, its configuration register named.
void ConsoleNamesTheConfiguration() {
    I2C_Start();
    I2C_WriteByte(0x90);
    EXPECT_EQ(I2C_ReadBit(), 0);
    I2C_WriteByte(0xAC);
    EXPECT_EQ(I2C_ReadBit(), 0);
}

// The console's waveforms keep their own pace after a transfer at another
// (standard mode paces its conditions at 10000 baud and its bursts at their
// own): each state lasts as long as on a link that never ran a transfer.
TEST_F(CaptureTimingTest, TheConsolesWaveformsAfterATransferKeepTheirOwnPace) {
    const auto console = [this] {
        EXPECT_EQ(FTSIM_CaptureStart(vcd_.string().c_str()), 0);
        ConsoleNamesTheConfiguration();
        I2C_Stop();
        return Captured();
    };
    const Times fresh = console();
    ASSERT_EQ(I2C_SetSpeed(I2C_SPEED_STANDARD), I2C_OK);
    unsigned char command = 0xAC, config = 0;
    const I2C_Message read[] = {{0x90, 0, 1, &command}, {0x90, I2C_MSG_READ, 1, &config}};
    ASSERT_EQ(I2C_Transfer(read, 2, nullptr), I2C_OK);
    const Times after = console();
    EXPECT_EQ(after.high, fresh.high) << Us(after.high) << " us against " << Us(fresh.high) << " us";
    EXPECT_EQ(after.low, fresh.low);
    EXPECT_EQ(after.su_sto, fresh.su_sto);
    const simbus::Lines log = simbus::LogLines();
    ASSERT_EQ(log.size(), 3u) << simbus::Log();
    EXPECT_EQ(log[0], "S 90+ AC+ P");
    EXPECT_EQ(log[1].rfind("S 90+ AC+ Sr 91+ ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "S 90+ AC+ P");
}

#ifndef TRANSFER_BY_CONDITIONS
// The console thermometer's fixed waveforms at its fixed 57600 baud: its
// configuration read, condition by condition. They are paced for the
// thermometer, a fast-mode part (too fast for the clock chip: see
// docs/simulator.md).
TEST_F(CaptureTimingTest, TheConsolesFixedWaveformsKeepFastModesTimes) {
    ASSERT_EQ(FTSIM_CaptureStart(vcd_.string().c_str()), 0);
    ConsoleNamesTheConfiguration();
    I2C_Start();
    I2C_WriteByte(0x91);
    EXPECT_EQ(I2C_ReadBit(), 0);
    static_cast<void>(I2C_ReadByte());
    static_cast<void>(I2C_ReadBit());
    I2C_Stop();
    I2C_Start();
    I2C_WriteByte(0x90);
    EXPECT_EQ(I2C_ReadBit(), 0);
    I2C_Stop();
    const Times measured = Captured();
    EXPECT_EQ(simbus::Log(), "S 90+ AC+ Sr 91+ 80- P\nS 90+ P\n");
    ExpectWithin(measured, kModes[1].limits, "the console's waveforms at 57600 baud");
}
#endif

}  // namespace
