// Fault sweep over every driver operation.
//
// 1. A chip that does not acknowledge the k-th byte written in a transaction,
//    for every written byte of the operation's first transaction.
// 2. The adapter's pin read failing from its N-th call on, for every pin read
//    of the operation. A failed read reads as a released line, so the next
//    acknowledge check finds no acknowledge; this reaches every written byte,
//    later transactions included.
//
// Each case comes from the operation's bus sequence (driver_operations.h),
// never from a hand-written list: the expected outcome is that sequence cut
// right after the failed acknowledge check and closed with a stop, nothing
// more on the wire, I2C_NOACK, and out-parameters as the driver's rules say.
//
// One failed check is of a read address the chip did acknowledge: the chip
// then drives the first bit of its byte onto SDA, and the stop waveform's
// clock pulse reads as that bit. If it is 1, SDA rises while SCL is high and
// the devices see the stop (cutting the chip's byte short, which the bus
// reports). If it is 0, the chip holds SDA low through the pulse, no stop
// reaches the bus, and the chip goes on to drive its second bit. The byte is
// taken from a healthy run of the same operation on the same chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "evidence/driver_operations.h"
#include "evidence/sim_chips.h"
#include "i2c/eeprom.h"
#include "i2c/link.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using evidence::Cost;
using evidence::kOperations;
using evidence::Operation;

// Adapter calls of an acknowledge check followed by the stop: SDA released
// and SCL raised, the sample, SCL low, then the stop waveform.
const char *const kSampleRise = "W 02 03";
const char *const kSampleFall = "W 02";
const char *const kStopWaveform = "W 00 01 03 02";

std::string Steps(const char *sequence) {
    std::string steps;
    for (const char *c = sequence; *c != '\0'; ++c) {
        if (*c != ' ') {
            steps += *c;
        }
    }
    return steps;
}

int PinReads(char step) { return static_cast<int>(evidence::StepCost(step).pin_reads); }

enum class Fault { kNackByte, kPinReadsFail };

struct Case {
    std::size_t op;
    Fault fault;
    int position;  // k-th written byte, or N-th pin read (1-based)
};

std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
    const Case &c = info.param;
    return std::string(kOperations[c.op].name) + (c.fault == Fault::kNackByte ? "_NackByte" : "_PinReadsFailFrom") +
           std::to_string(c.position);
}

// Generated from each operation's sequence: every written byte of its first
// transaction, and every pin read of the whole operation.
std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (std::size_t i = 0; i < kOperations.size(); ++i) {
        const std::string steps = Steps(kOperations[i].sequence);
        const std::string first = steps.substr(0, steps.find('P'));
        int written = 0;
        for (const char step : first) {
            if (step == 'W') {
                cases.push_back({i, Fault::kNackByte, ++written});
            }
        }
        const int reads = static_cast<int>(evidence::SequenceCost(steps).pin_reads);
        for (int n = 1; n <= reads; ++n) {
            cases.push_back({i, Fault::kPinReadsFail, n});
        }
    }
    return cases;
}

// What the operation must do under the fault.
struct Expected {
    std::string steps;           // the bus sequence, up to and including the closing stop
    bool nack = false;           // I2C_NOACK, else I2C_OK
    bool polls_forever = false;  // the acknowledge poll never got its acknowledge
    int forced_from_bit = -1;    // pin reads failed inside the first byte read: from this bit on (0 = MSB) it reads 1
    // The check that failed was a read address (after a repeated start,
    // followed by a byte read), which the chip did acknowledge: it is now
    // driving its byte onto SDA. This is the index of that address byte among
    // the log's tokens ("S", "90+", ...), or -1.
    int chip_transmitting_from = -1;
};

// Log tokens the steps before steps[end] make: a start, a stop and a byte
// each make one ("S", "P", "90+"); an acknowledge belongs to its byte.
int LogTokensBefore(const std::string &steps, std::size_t end) {
    int tokens = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const char step = steps[i];
        if (step == 'S' || step == 'P' || step == 'W' || step == 'R') {
            ++tokens;
        }
        if (step == 'Q') {
            tokens += 2;
        }
    }
    return tokens;
}

// The transaction log as tokens, violation reports ("! ...") left out.
std::vector<std::string> LogTokens(const std::string &log) {
    std::vector<std::string> tokens;
    for (const std::string &line : simbus::Split(log)) {
        if (line.rfind("! ", 0) == 0) {
            continue;
        }
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t end = std::min(line.find(' ', at), line.size());
            if (end > at) {
                tokens.push_back(line.substr(at, end - at));
            }
            at = end + 1;
        }
    }
    return tokens;
}

std::size_t Violations(const std::string &log) {
    std::size_t count = 0;
    for (const std::string &line : simbus::Split(log)) {
        if (line.rfind("! ", 0) == 0) {
            ++count;
        }
    }
    return count;
}

Expected ForNackByte(const std::string &steps, int k) {
    Expected e;
    int written = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] == 'W' && ++written == k) {
            e.steps = steps.substr(0, i + 1) + "P";
            e.nack = true;
            return e;
        }
    }
    e.steps = steps;
    return e;
}

Expected ForPinReadsFailing(const std::string &steps, int n) {
    Expected e;
    int before = 0;  // pin reads made before this step
    std::size_t transaction_start = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const char step = steps[i];
        if (i > 0 && steps[i - 1] == 'P') {
            transaction_start = i;
        }
        const int reads = PinReads(step);
        if (step == 'R' && e.forced_from_bit < 0 && before + reads >= n) {
            e.forced_from_bit = n > before ? n - before - 1 : 0;
        }
        if ((step == 'W' || step == 'Q') && before + 1 >= n) {
            e.steps = steps.substr(0, i + 1) + "P";
            e.nack = true;
            e.polls_forever = step == 'Q';
            const bool read_address = step == 'W' && i >= 1 && steps[i - 1] == 'S' && i - 1 != transaction_start &&
                                      i + 1 < steps.size() && steps[i + 1] == 'R';
            if (read_address) {
                e.chip_transmitting_from = LogTokensBefore(steps, i);
            }
            return e;
        }
        before += reads;
    }
    e.steps = steps;
    return e;
}

class FaultSweep : public SimBusTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUpBus() override { EEP_SetKind(1); }
};

TEST_P(FaultSweep, EndsWithAStopRightAfterTheFailedCheckAndOutsByTheRules) {
    const Case &c = GetParam();
    const Operation &op = kOperations[c.op];
    const std::string steps = Steps(op.sequence);

    // A healthy run first, on a chip set up the same way, for the bytes a
    // chip sends; then the bus is set up afresh for the run under the fault.
    ASSERT_GE(evidence::AddChipFor(op), 0);
    {
        evidence::Outs healthy_outs;
        ASSERT_EQ(op.run(healthy_outs), I2C_OK);
    }
    const std::vector<std::string> healthy = LogTokens(simbus::Log());
    FTSIM_Reset();

    const int dev = evidence::AddChipFor(op);
    ASSERT_GE(dev, 0);
    const int stored = op.chip == evidence::Chip::kThermometer ? FTSIM_ThermGetConfig(dev)
                       : op.chip == evidence::Chip::kEeprom    ? evidence::kEepromStored
                                                               : evidence::kClockStored;
    simbus::ClearObservations();
    if (c.fault == Fault::kNackByte) {
        FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, c.position);
    } else {
        FTSIM_SetFault(FTSIM_FAULT_GETBITMODE_FROM, c.position);
    }
    Expected e = c.fault == Fault::kNackByte ? ForNackByte(steps, c.position) : ForPinReadsFailing(steps, c.position);
    // TEMP_Init writes the configuration only if it was not in one-shot mode:
    // when the failed reads set no more than bit 0 of it, it reads as one-shot.
    if (std::string(op.name) == "TEMP_Init" && e.forced_from_bit == 7) {
        e = Expected{steps.substr(0, steps.find('P') + 1)};
    }

    evidence::Outs outs;
    outs.fill(evidence::kUntouched);
    const int status = op.run(outs);
    SCOPED_TRACE("expected sequence " + e.steps + "\nlog:\n" + simbus::Log());

    ASSERT_EQ(status, e.nack ? I2C_NOACK : I2C_OK);

    // Nothing on the wire beyond the cut sequence and its stop. An endless
    // poll repeats its start and address byte until it gives up.
    const Cost counted = evidence::Counted();
    const Cost cut = evidence::SequenceCost(e.steps);
    auto stops = static_cast<unsigned long>(std::count(e.steps.begin(), e.steps.end(), 'P'));
    // The bus as the devices leave it: no violation, SCL low, SDA released
    // and high; unless a chip was sending (see the top of this file).
    std::size_t violations = 0;
    int lines_left = simbus::kLinesAtRest;
    if (e.chip_transmitting_from >= 0) {
        const auto at = static_cast<std::size_t>(e.chip_transmitting_from) + 1;
        ASSERT_LT(at, healthy.size()) << "healthy run ends before the chip's byte";
        const int sent = std::stoi(healthy[at].substr(0, 2), nullptr, 16);
        constexpr int kSdaOnBus = 0x04;
        if ((sent & 0x80) != 0) {
            violations = 1;  // the stop cuts the chip's byte short
        } else {
            --stops;  // the chip held SDA low: no stop
            if ((sent & 0x40) == 0) {
                lines_left &= ~kSdaOnBus;  // and now drives its second bit
            }
        }
    }
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_STOPS), stops);
    if (e.polls_forever) {
        const Cost attempt = evidence::StepCost('Q');
        ASSERT_GE(counted.writes, cut.writes + attempt.writes);
        const unsigned long extra = (counted.writes - cut.writes) / attempt.writes;
        EXPECT_EQ(counted, cut + attempt * extra) << extra << " extra poll attempts";
    } else {
        EXPECT_EQ(counted, cut);
    }

    // The last adapter calls: the acknowledge check that failed, then the stop.
    const std::vector<std::string> calls = simbus::CallLines();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.back(), kStopWaveform);
    if (e.nack) {
        const std::size_t n = calls.size();
        EXPECT_EQ(calls[n - 4], kSampleRise);
        EXPECT_EQ(calls[n - 3].substr(0, 2), "G ");
        EXPECT_EQ(calls[n - 2], kSampleFall);
    }

    // The devices saw a proper bus and it rests released.
    const std::string log = simbus::Log();
    EXPECT_EQ(Violations(log), violations);
    EXPECT_EQ(FTSIM_GetLines(), lines_left);
    if (c.fault == Fault::kNackByte) {
        // "S 90+ AA+ Sr 91- P": the k-th byte is the last one, refused, then the stop.
        const std::vector<std::string> lines = simbus::Split(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "- P");
    }

    // Out-parameters.
    for (std::size_t i = 0; i < op.outs; ++i) {
        if (e.nack) {
            EXPECT_EQ(outs[i], op.outs_after_nack) << "out-parameter " << i;
        } else {
            EXPECT_NE(outs[i], evidence::kUntouched) << "out-parameter " << i << " not written";
        }
    }
    // A single byte read whose pin reads failed part-way reads 1 from there on.
    const bool single_byte_out =
        op.outs == 1 && std::count(steps.begin(), steps.end(), 'R') == 1 && std::string(op.name) != "TEMP_IsDone";
    if (!e.nack && single_byte_out && e.forced_from_bit >= 0) {
        const int forced = (1 << (8 - e.forced_from_bit)) - 1;
        EXPECT_EQ(outs[0], stored | forced);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultSweep, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
