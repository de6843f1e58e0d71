// The bus's times read back from a VCD capture, as a bus analyser measures
// them, and checked against the I2C-bus limits of a mode with the margin the
// link keeps. Written apart from the simulator's capture code and from the
// link's own table of limits, so that neither can agree with itself.
#pragma once

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace wiretiming {

// One change of SCL or SDA (the bus line), at a time in ns.
struct Edge {
    long long at;
    bool scl;  // else SDA
    int level;
};

// The changes of the wires named scl and sda in a VCD file, in time order;
// at one time SCL's change comes first (a chip moves SDA once SCL has
// fallen). The levels at time 0 come first, as changes. `timescale_ns` is
// the file's time unit (0 if it names none the reader knows).
std::vector<Edge> ReadEdges(const std::filesystem::path &path, long long &timescale_ns);

// The shortest of each time, ns (kNone where the wire never showed it), and
// how many starts (repeated ones included), stops and transactions (starts
// that open the bus: the first, and each after a stop) were seen.
struct Times {
    static constexpr long long kNone = std::numeric_limits<long long>::max();
    long long period = kNone, low = kNone, high = kNone, su_sta = kNone, hd_sta = kNone, su_sto = kNone, buf = kNone,
              su_dat = kNone, hd_dat = kNone;
    int starts = 0, stops = 0, transactions = 0;
};

// Walks the edges as a bus analyser does. A start is SDA falling while SCL is
// high, a stop SDA rising while SCL is high; any other SDA change is data.
Times Measure(const std::vector<Edge> &edges);

// The times of a capture file whose timescale is 1 ns (a failure if not).
Times MeasureCapture(const std::filesystem::path &vcd);

// A time in ns as microseconds, three decimals ("1.085").
std::string Us(long long ns);

// The I2C-bus limits of NXP UM10204, ns. Standard mode is
// also the PCF8583 clock's: a 100 kHz part.
extern const Times kStandardMode;
extern const Times kFastMode;

// Every time at least its limit and a quarter more (real FT232R bit-bang
// pulses run long and irregular: the link keeps that margin), the figures
// printed. Every time must show on the wire, except those the capture's
// traffic cannot show: tSU;STA before a repeated start or a second
// transaction, tBUF between two transactions.
void ExpectWithin(const Times &measured, const Times &limits, const std::string &what);

}  // namespace wiretiming
