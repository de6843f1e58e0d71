/*
 * Measures I2C bus timing from a VCD capture and checks it against the bus limits. ReadEdges turns
 * the file's tokens into time-ordered SCL and SDA edges. Measure walks those edges, remembering
 * when SCL last rose and fell and when the last start, stop and data change happened, and keeps
 * the minimum of each interval. ExpectWithin then requires every interval the traffic can show to
 * reach its limit plus a quarter, and prints the shortest figures.
 */
#include "wire_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

namespace wiretiming {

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
            // stoll reads only the leading digits, so "1ns" gives 1 and the unit is whatever text
            // follows them.
            const long long count = std::stoll(value);  // "1" then "ns", or "1ns"
            std::string unit = value.substr(std::to_string(count).size());
            if (unit.empty()) {
                in >> unit;
            }
            // Any other unit leaves the scale at 0, which turns every timestamp into 0.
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
    // The sort is stable, so edges at different times and same-wire edges keep file order; at a
    // shared time only SCL is moved ahead of SDA.
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge &a, const Edge &b) { return a.at != b.at ? a.at < b.at : a.scl && !b.scl; });
    return edges;
}

namespace {

void Shortest(long long &shortest, long long time) { shortest = std::min(shortest, time); }

}  // namespace

// Each wire's first edge only sets its starting level, and repeated equal levels are skipped. For
// example, SCL rising at 0 ns, falling at 4700 ns and rising at 10000 ns gives high 4700, low 5300
// and period 10000.
Times Measure(const std::vector<Edge> &edges) {
    constexpr long long kNever = -1;
    Times t;
    int scl = -1, sda = -1;
    long long scl_rose = kNever, scl_fell = kNever, start_at = kNever, stop_at = kNever, data_set = kNever;
    bool holding_start = false, bus_free = true;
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
                // su_dat runs from the last SDA change in this low phase. data_set is cleared at
                // every SCL edge, so a rise with no data change records nothing.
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
        // SDA changes while SCL is high but before any SCL rise has been seen are not classed at
        // all; they only update the level.
        if (scl == 1 && scl_rose != kNever && edge.level == 0) {
            Shortest(t.su_sta, edge.at - scl_rose);
            if (stop_at != kNever) {
                Shortest(t.buf, edge.at - stop_at);
            }
            start_at = edge.at;
            holding_start = true;
            ++t.starts;
            // A repeated start adds to starts but not to transactions, because no stop has freed
            // the bus.
            t.transactions += bus_free ? 1 : 0;
            bus_free = false;
        } else if (scl == 1 && scl_rose != kNever) {
            Shortest(t.su_sto, edge.at - scl_rose);
            stop_at = edge.at;
            ++t.stops;
            bus_free = true;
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

Times MeasureCapture(const std::filesystem::path &vcd) {
    long long timescale = 0;
    const auto edges = ReadEdges(vcd, timescale);
    EXPECT_EQ(timescale, 1) << vcd << ": a timescale of 1 ns";
    return Measure(edges);
}

const Times kStandardMode = {.period = 10000,
                             .low = 4700,
                             .high = 4000,
                             .su_sta = 4700,
                             .hd_sta = 4000,
                             .su_sto = 4000,
                             .buf = 4700,
                             .su_dat = 250,
                             .hd_dat = 0};
const Times kFastMode = {.period = 2500,
                         .low = 1300,
                         .high = 600,
                         .su_sta = 600,
                         .hd_sta = 600,
                         .su_sto = 600,
                         .buf = 1300,
                         .su_dat = 100,
                         .hd_dat = 0};

namespace {

// Integer arithmetic: 4700 becomes 5875, and a limit of 0 stays 0.
long long WithMargin(long long limit) { return limit * 5 / 4; }

}  // namespace

std::string Us(long long ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1000.0);
    return text;
}

void ExpectWithin(const Times &measured, const Times &limits, const std::string &what) {
    struct Row {
        const char *symbol;
        // A pointer to member, so a single loop can read the same field from both the measured
        // times and the limits.
        long long Times::*time;
        bool on_the_wire;  // the capture's traffic shows this time
    };
    const Row rows[] = {{"1/fSCL", &Times::period, true},
                        {"tLOW", &Times::low, true},
                        {"tHIGH", &Times::high, true},
                        {"tSU;STA", &Times::su_sta, measured.starts > 1},
                        {"tHD;STA", &Times::hd_sta, true},
                        {"tSU;STO", &Times::su_sto, true},
                        {"tBUF", &Times::buf, measured.transactions > 1},
                        {"tSU;DAT", &Times::su_dat, true},
                        {"tHD;DAT", &Times::hd_dat, true}};
    ASSERT_GE(measured.starts, 1) << what << ": no start on the wire";
    ASSERT_GE(measured.stops, 1) << what << ": no stop on the wire";
    std::string figures = what + ", shortest (us):";
    for (const Row &row : rows) {
        const long long got = measured.*row.time;
        figures += std::string(" ") + row.symbol + " " + (got == Times::kNone ? "none" : Us(got));
        // A time can be missing only when the traffic could not show it: tSU;STA needs a second
        // start and tBUF a second transaction.
        if (got == Times::kNone && !row.on_the_wire) {
            continue;
        }
        // ASSERT leaves the function at the first missing time, so the figures line is printed
        // only when every row is present.
        ASSERT_NE(got, Times::kNone) << what << ": no " << row.symbol << " on the wire";
        EXPECT_GE(got, WithMargin(limits.*row.time)) << what << ": " << row.symbol << " " << Us(got) << " us, limit "
                                                     << Us(limits.*row.time) << " us and a quarter more";
    }
    // Period is in ns, so 10000 ns gives 1000000 / 10000 = 100 kHz.
    figures += " (SCL " + std::to_string(1000000 / measured.period) + " kHz)";
    std::printf("%s\n", figures.c_str());
}

}  // namespace wiretiming
