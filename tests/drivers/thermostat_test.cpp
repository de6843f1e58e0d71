// The thermometer's thermostat against the simulated DS1621-style chip:
// thresholds in 1/256 C through their register bytes, values refused before
// the bus is touched, the wait for the chip's EEPROM copy, alarm flags set by
// conversions and cleared by a write of 0, conversion mode and polarity
// written only when they change, and a byte not acknowledged anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <optional>
#include <string>

#include "i2c/link.h"
#include "i2c/temp.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using simbus::Lines;

constexpr int kUntouched = 0x5EED;

class ThermostatTest : public SimBusTest {
protected:
    // One-shot mode, thresholds out of reach, conversions done at the first
    // configuration read, and an EEPROM copy that shows NVB at the first
    // configuration read after a write and is over at the second.
    void SetUpBus() override { FreshChip(0x01); }

    // A chip just powered up with this configuration, on a bus of its own.
    void FreshChip(int config) {
        chip_ = simbus::FreshThermometer(config);
        ASSERT_GE(chip_, 0);
    }

    // One conversion of `celsius`, done.
    void Convert(double celsius) {
        FTSIM_ThermSetCelsius(chip_, celsius);
        ASSERT_EQ(TEMP_StartConversion(0), I2C_OK);
        int done = 0;
        ASSERT_EQ(TEMP_IsDone(0, &done), I2C_OK);
        ASSERT_EQ(done, 1);
    }

    int chip_ = -1;
};

// ---- Thresholds -------------------------------------------------------------

TEST_F(ThermostatTest, ThresholdsRoundTripThroughTheirRegisterBytes) {
    struct Case {
        int value;  // 1/256 C
        const char *bytes;
    };
    const Case cases[] = {
        {-14080, "C9+ 00"},                                                        // -55 C, the lowest
        {-2688, "F5+ 80"},                                                         // -10.5 C
        {-128, "FF+ 80"},                                                          // -0.5 C
        {0, "00+ 00"},      {128, "00+ 80"}, {6528, "19+ 80"}, {32000, "7D+ 00"},  // +125 C, the highest
    };
    struct Register {
        const char *name, *command;
        int (*write)(int, int);
        int (*read)(int, int *);
    };
    const Register registers[] = {{"TH", "A1", TEMP_WriteTH, TEMP_ReadTH}, {"TL", "A2", TEMP_WriteTL, TEMP_ReadTL}};
    for (const Register &r : registers) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(c.value));
            simbus::ClearObservations();
            ASSERT_EQ(r.write(0, c.value), I2C_OK);
            int value = kUntouched;
            ASSERT_EQ(r.read(0, &value), I2C_OK);
            EXPECT_EQ(value, c.value);
            const std::string command = r.command;
            EXPECT_EQ(simbus::LogLines(), (Lines{"S 90+ " + command + "+ " + c.bytes + "+ P",
                                                 "S 90+ AC+ Sr 91+ 11- P",  // NVB: the chip copies to its EEPROM
                                                 "S 90+ AC+ Sr 91+ 01- P",  // done: the next command may come
                                                 "S 90+ " + command + "+ Sr 91+ " + c.bytes + "- P"}));
        }
    }
}

TEST_F(ThermostatTest, ValuesTheChipCannotHoldAreRefusedNotRounded) {
    const int refused[] = {
        -14081, -14208,  // below -55 C
        32001,  32128,   // above +125 C
        64,     -64,     // a quarter degree
        1,      -1,     6527, INT_MIN, INT_MAX,
    };
    for (const int value : refused) {
        SCOPED_TRACE(value);
        EXPECT_EQ(TEMP_WriteTH(0, value), TEMP_BADTHRESHOLD);
        EXPECT_EQ(TEMP_WriteTL(0, value), TEMP_BADTHRESHOLD);
    }
    EXPECT_EQ(simbus::Writes(), 0u) << "nothing sent";
    EXPECT_EQ(simbus::PinReads(), 0u);
}

// ---- The wait for the EEPROM copy -------------------------------------------

TEST_F(ThermostatTest, AWriteWaitsForNvbToClearUnderADeadline) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char *what;
        int kind;
        long value;
        int status;
        int busy_reads_at_least;  // configuration reads that saw NVB set
        long at_least_ms;         // time the write took
    };
    const Case cases[] = {
        {"copy over at the first read", FTSIM_WC_POLLS, 1, I2C_OK, 0, 0},
        {"three reads see it busy", FTSIM_WC_POLLS, 4, I2C_OK, 3, 0},
        {"a 20 ms copy", FTSIM_WC_MICROS, 20000, I2C_OK, 1, 20},
        {"a copy that never ends", FTSIM_WC_NEVER, 0, TEMP_NVBUSY, 2, TEMP_NV_WRITE_LIMIT_MS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FTSIM_ThermSetWriteCycle(chip_, c.kind, c.value);
        simbus::ClearObservations();
        const auto start = Clock::now();
        EXPECT_EQ(TEMP_WriteTL(0, 2560), c.status);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_GE(took, c.at_least_ms);

        const Lines log = simbus::LogLines();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[0], "S 90+ A2+ 0A+ 00+ P");
        int busy = 0;
        for (size_t i = 1; i < log.size(); ++i) {
            const bool last = i + 1 == log.size();
            if (last && c.status == I2C_OK) {
                EXPECT_EQ(log[i], "S 90+ AC+ Sr 91+ 01- P");
            } else {
                EXPECT_EQ(log[i], "S 90+ AC+ Sr 91+ 11- P") << "read " << i;
                ++busy;
            }
        }
        EXPECT_GE(busy, c.busy_reads_at_least);
        if (c.kind == FTSIM_WC_POLLS) {
            EXPECT_EQ(busy, c.busy_reads_at_least);
        }
        EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest) << "stopped and at rest";
    }
}

TEST_F(ThermostatTest, ALinkThatDiesDuringTheWaitIsALinkError) {
    // The adapter writes of the threshold write alone, sent as a transfer.
    unsigned char th[] = {0xA1, 0x00, 0x00};
    const I2C_Message write = {0x90, 0, 3, th};
    I2C_Stop();  // a bus the link looks at again, as after FreshChip
    simbus::ClearObservations();
    ASSERT_EQ(I2C_Transfer(&write, 1, nullptr), I2C_OK);
    const unsigned long writes = simbus::Writes();

    FreshChip(0x01);
    I2C_Stop();
    FTSIM_ThermSetWriteCycle(chip_, FTSIM_WC_NEVER, 0);
    // The write goes out; every adapter write after it fails: the wait for
    // the chip's EEPROM copy ends on the link's failure, not the chip's.
    FTSIM_SetFault(FTSIM_FAULT_WRITE_FROM, static_cast<long>(writes + 1));
    EXPECT_EQ(TEMP_WriteTH(0, 0), I2C_ERROR);
    EXPECT_EQ(simbus::LogLines(), (Lines{"S 90+ A1+ 00+ 00+ P"}));
}

// ---- Alarm flags --------------------------------------------------------------

TEST_F(ThermostatTest, AlarmFlagsAreSetByCrossingAndClearedByAWriteOfZero) {
    ASSERT_EQ(TEMP_WriteTL(0, 18 * 256), I2C_OK);
    ASSERT_EQ(TEMP_WriteTH(0, 22 * 256), I2C_OK);
    struct Step {
        double celsius;
        bool clear_first;
        int high, low;  // THF, TLF after the conversion
    };
    const Step steps[] = {
        {21.5, false, 0, 0}, {22.0, false, 1, 0}, {20.0, false, 1, 0},  // stays set
        {17.5, false, 1, 1}, {20.0, true, 0, 0},  {18.0, false, 0, 1}, {-55.0, true, 0, 1}, {125.0, true, 1, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.celsius);
        if (s.clear_first) {
            int high = kUntouched, low = kUntouched;
            ASSERT_EQ(TEMP_ClearAlarms(0, &high, &low), I2C_OK);
        }
        Convert(s.celsius);
        int high = kUntouched, low = kUntouched;
        ASSERT_EQ(TEMP_ReadAlarms(0, &high, &low), I2C_OK);
        EXPECT_EQ(high, s.high);
        EXPECT_EQ(low, s.low);
    }

    // Clearing reports the flags as they were and writes 0 to both, the mode
    // bits as read; with no flag set it writes nothing.
    FTSIM_ThermSetConfig(chip_, 0x63);  // THF, TLF, POL, 1SHOT
    simbus::ClearObservations();
    int high = kUntouched, low = kUntouched;
    ASSERT_EQ(TEMP_ClearAlarms(0, &high, &low), I2C_OK);
    EXPECT_EQ(high, 1);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(simbus::LogLines(),
              (Lines{"S 90+ AC+ Sr 91+ 63- P", "S 90+ AC+ 03+ P", "S 90+ AC+ Sr 91+ 13- P", "S 90+ AC+ Sr 91+ 03- P"}));
    simbus::ClearObservations();
    ASSERT_EQ(TEMP_ClearAlarms(0, &high, &low), I2C_OK);
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(simbus::LogLines(), (Lines{"S 90+ AC+ Sr 91+ 03- P"}));
}

// ---- Mode and polarity --------------------------------------------------------

TEST_F(ThermostatTest, ModeAndPolarityAreWrittenOnlyWhenTheyChange) {
    struct Case {
        const char *what;
        int config_before;
        std::function<int()> run;
        Lines log;
        int config_after;
        int conversions;  // started by the call
    };
    // A configuration write sends the mode bit wanted, the other one and THF
    // and TLF as read, DONE and NVB 0.
    const Case cases[] = {
        {"continuous to one-shot: stop, then 1SHOT",
         0x00,
         [] { return TEMP_SetMode(0, TEMP_MODE_ONESHOT); },
         {"S 90+ 22+ P", "S 90+ AC+ Sr 91+ 00- P", "S 90+ AC+ 01+ P", "S 90+ AC+ Sr 91+ 11- P",
          "S 90+ AC+ Sr 91+ 01- P"},
         0x01,
         0},
        {"one-shot already: only the stop",
         0x01,
         [] { return TEMP_SetMode(0, TEMP_MODE_ONESHOT); },
         {"S 90+ 22+ P", "S 90+ AC+ Sr 91+ 01- P"},
         0x01,
         0},
        {"one-shot to continuous: 1SHOT cleared, then a start",
         0x43,
         [] { return TEMP_SetMode(0, TEMP_MODE_CONTINUOUS); },
         {"S 90+ AC+ Sr 91+ 43- P", "S 90+ AC+ 42+ P", "S 90+ AC+ Sr 91+ 52- P", "S 90+ AC+ Sr 91+ 42- P",
          "S 90+ EE+ P"},
         0x42,
         1},
        {"continuous already: only the start",
         0x02,
         [] { return TEMP_SetMode(0, TEMP_MODE_CONTINUOUS); },
         {"S 90+ AC+ Sr 91+ 02- P", "S 90+ EE+ P"},
         0x02,
         1},
        {"no such mode: nothing sent",
         0x01,
         [] { return TEMP_SetMode(0, 2) == TEMP_BADMODE ? I2C_OK : -1; },
         {},
         0x01,
         0},
        {"active high, THF kept",
         0x41,
         [] { return TEMP_SetPolarity(0, 1); },
         {"S 90+ AC+ Sr 91+ 41- P", "S 90+ AC+ 43+ P", "S 90+ AC+ Sr 91+ 53- P", "S 90+ AC+ Sr 91+ 43- P"},
         0x43,
         0},
        {"active low",
         0x03,
         [] { return TEMP_SetPolarity(0, 0); },
         {"S 90+ AC+ Sr 91+ 03- P", "S 90+ AC+ 01+ P", "S 90+ AC+ Sr 91+ 11- P", "S 90+ AC+ Sr 91+ 01- P"},
         0x01,
         0},
        {"active high already", 0x02, [] { return TEMP_SetPolarity(0, 7); }, {"S 90+ AC+ Sr 91+ 02- P"}, 0x02, 0},
        {"stop", 0x00, [] { return TEMP_StopConversion(0); }, {"S 90+ 22+ P"}, 0x00, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreshChip(c.config_before);
        EXPECT_EQ(c.run(), I2C_OK);
        EXPECT_EQ(simbus::LogLines(), c.log);
        EXPECT_EQ(FTSIM_ThermGetConfig(chip_) & 0x7F, c.config_after);
        EXPECT_EQ(FTSIM_ThermConversions(chip_), c.conversions);
    }
}

// ---- A byte not acknowledged --------------------------------------------------

// The healthy log cut where a chip refuses the nth byte of every transaction:
// the first transaction with n written bytes ends with that byte refused and
// a stop; nothing follows it. Nothing if no transaction has n bytes.
std::optional<Lines> CutAtRefusedByte(const Lines &healthy, int n) {
    Lines cut;
    for (const std::string &transaction : healthy) {
        if (simbus::WrittenBytes(transaction) < n) {
            cut.push_back(transaction);
            continue;
        }
        std::string prefix;
        for (size_t at = 0;;) {
            const size_t end = std::min(transaction.find(' ', at), transaction.size());
            prefix += (prefix.empty() ? "" : " ") + transaction.substr(at, end - at);
            at = end + 1;
            if (simbus::WrittenBytes(prefix) == n) {
                break;
            }
        }
        prefix.back() = '-';
        cut.push_back(prefix + " P");
        return cut;
    }
    return std::nullopt;
}

TEST_F(ThermostatTest, AByteNotAcknowledgedAnywhereEndsTheOperationWithAStop) {
    struct Operation {
        const char *name;
        int config;  // before the call
        std::function<int()> run;
    };
    int out1 = 0, out2 = 0;
    const Operation operations[] = {
        {"TEMP_WriteTH", 0x01, [] { return TEMP_WriteTH(0, -2688); }},
        {"TEMP_ReadTL", 0x01, [&] { return TEMP_ReadTL(0, &out1); }},
        {"TEMP_ReadAlarms", 0x41, [&] { return TEMP_ReadAlarms(0, &out1, &out2); }},
        {"TEMP_ClearAlarms", 0x61, [&] { return TEMP_ClearAlarms(0, &out1, &out2); }},
        {"TEMP_SetMode one-shot", 0x00, [] { return TEMP_SetMode(0, TEMP_MODE_ONESHOT); }},
        {"TEMP_SetMode continuous", 0x01, [] { return TEMP_SetMode(0, TEMP_MODE_CONTINUOUS); }},
        {"TEMP_SetPolarity", 0x01, [] { return TEMP_SetPolarity(0, 1); }},
        {"TEMP_StopConversion", 0x01, [] { return TEMP_StopConversion(0); }},
        // The console operations' counterparts on transfers.
        {"TEMP_TransferInit", 0x00, [] { return TEMP_TransferInit(0); }},
        {"TEMP_TransferReadConfig", 0x01, [&] { return TEMP_TransferReadConfig(0, &out1); }},
        {"TEMP_TransferWriteConfig", 0x01, [] { return TEMP_TransferWriteConfig(0, 0x03); }},
        {"TEMP_TransferStartConversion", 0x01, [] { return TEMP_TransferStartConversion(0); }},
        {"TEMP_TransferIsDone", 0x01, [&] { return TEMP_TransferIsDone(0, &out1); }},
        {"TEMP_TransferRead", 0x01, [&] { return TEMP_TransferRead(0, &out1); }},
        {"TEMP_TransferReadPrecise", 0x01, [&] { return TEMP_TransferReadPrecise(0, &out1); }},
    };
    for (const Operation &op : operations) {
        FreshChip(op.config);
        ASSERT_EQ(op.run(), I2C_OK) << op.name;
        const Lines healthy = simbus::LogLines();
        for (int n = 1;; ++n) {
            const std::optional<Lines> expected = CutAtRefusedByte(healthy, n);
            if (!expected) {
                break;
            }
            SCOPED_TRACE(std::string(op.name) + ", byte " + std::to_string(n));
            FreshChip(op.config);
            FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, n);
            EXPECT_EQ(op.run(), I2C_NOACK);
            // The transactions before it as in the healthy run, and the
            // refused one last, ended by a stop. A synchronous burst has
            // clocked out the rest of that transaction before the link saw
            // the refusal: its log line goes on past the refused byte.
            const Lines log = simbus::LogLines();
            ASSERT_EQ(log.size(), expected->size()) << simbus::Log();
            EXPECT_EQ(Lines(log.begin(), log.end() - 1), Lines(expected->begin(), expected->end() - 1));
            const std::string refused = expected->back().substr(0, expected->back().size() - 2);  // " P" off
            EXPECT_EQ(log.back().substr(0, refused.size()), refused);
            EXPECT_EQ(log.back().substr(log.back().size() - 2), " P");
            EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest) << "bus left at rest";
        }
    }
}

}  // namespace
