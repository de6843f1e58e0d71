// Thermometer driver against the simulated DS1621-style chip: the bus
// sequence of every operation, the adapter calls it costs, its arithmetic,
// and what a byte not acknowledged at any position does.
#include <gtest/gtest.h>

#include <string>

#include "i2c/link.h"
#include "i2c/temp.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using simbus::Lines;

// Tests compare an out-parameter against this after a call to show the call never wrote it.
constexpr int kUntouched = 0x5EED;  // an out-parameter's value before the call

// Each test sees one thermometer at device index 0, set up by SetUpBus and changed per case
// through the FTSIM_Therm setters.
class ThermometerDriverTest : public SimBusTest {
protected:
    // Config 0x01 counts as one-shot already, since TEMP_Init then writes nothing; thresholds of
    // -55 and 125 keep the alarm flags clear at any latched reading.
    void SetUpBus() override {
        chip_ = FTSIM_AddThermometer(0);
        ASSERT_GE(chip_, 0);
        // A count of 1 makes a started conversion report done at the first TEMP_IsDone read;
        // DoneFlagIsConfigurationBitSeven raises it to 3.
        FTSIM_ThermSetConversion(chip_, FTSIM_CONV_READS, 1);
        FTSIM_ThermSetConfig(chip_, 0x01);
        FTSIM_ThermSetThresholds(chip_, -55, 125);           // no alarm flag
        FTSIM_ThermSetWriteCycle(chip_, FTSIM_WC_POLLS, 1);  // NVB clear at the first read
    }

    // A finished conversion that latched these register bytes.
    void Convert(int msb, int lsb, int counter, int slope) {
        // The latched bytes come first, so the conversion that follows finishes with exactly these
        // values.
        FTSIM_ThermSetRaw(chip_, msb, lsb, counter, slope);
        ASSERT_EQ(TEMP_StartConversion(0), I2C_OK);
        int done = 0;
        // The cap of 10 polls makes a conversion that never finishes fail the assertion below
        // rather than hang the test.
        for (int poll = 0; poll < 10 && done == 0; ++poll) {
            ASSERT_EQ(TEMP_IsDone(0, &done), I2C_OK);
        }
        ASSERT_EQ(done, 1);
        // Clearing here leaves only the operation under test in the log, the write count and the
        // pin-read count that each test then checks.
        simbus::ClearObservations();
    }

    int chip_ = -1;
};

// ---- Bus sequences and their cost -------------------------------------------

struct SequenceCase {
    const char *operation;
    // A captureless lambda converts to this pointer; each one calls a driver operation on device
    // 0.
    int (*run)(int *out);
    int out;  // expected out-parameter (kUntouched: none)
    // Bus log: S start, Sr repeated start, P stop; a byte marked "+" was acknowledged, one marked
    // "-" was not, as in the master's refusal of the last byte it reads.
    Lines log;
    unsigned long writes;     // FT_Write calls
    unsigned long pin_reads;  // FT_GetBitMode calls
};

// Register bytes latched for every case: 25.5 degC, counter 40, slope 100.
const SequenceCase kSequences[] = {
    {"TEMP_StartConversion", [](int *) { return TEMP_StartConversion(0); }, kUntouched, {"S 90+ EE+ P"}, 8, 2},
    {"TEMP_ReadConfig", [](int *out) { return TEMP_ReadConfig(0, out); }, 0x81, {"S 90+ AC+ Sr 91+ 81- P"}, 30, 12},
    {"TEMP_WriteConfig: low 8 bits",
     [](int *) { return TEMP_WriteConfig(0, 0x185); },  // no flag written 1: the chip would set it
     kUntouched,
     {"S 90+ AC+ 85+ P"},
     11,
     3},
    {"TEMP_IsDone", [](int *out) { return TEMP_IsDone(0, out); }, 1, {"S 90+ AC+ Sr 91+ 81- P"}, 30, 12},
    {"TEMP_Read", [](int *out) { return TEMP_Read(0, out); }, 6528, {"S 90+ AA+ Sr 91+ 19+ 80- P"}, 46, 19},
    {"TEMP_ReadPrecise: one transaction of three exchanges",
     [](int *out) { return TEMP_ReadPrecise(0, out); },
     6489,
     {"S 90+ AA+ Sr 91+ 19- Sr 90+ A9+ Sr 91+ 64- Sr 90+ A8+ Sr 91+ 28- P"},
     85,
     33},
    {"TEMP_Init, already one-shot: nothing written",
     [](int *) { return TEMP_Init(0); },
     kUntouched,
     {"S 90+ AC+ Sr 91+ 81- P"},
     30,
     12},
};

TEST_F(ThermometerDriverTest, EachOperationIsItsBusSequence) {
    for (const SequenceCase &c : kSequences) {
        SCOPED_TRACE(c.operation);
        // Each case starts from a fresh conversion of 0x19 0x80, so TEMP_Read gives 0x1980 = 6528
        // (25.5 degC in 1/256 degC) and TEMP_ReadPrecise gives 25*256 - 64 + (100-40)*256/100 =
        // 6400 - 64 + 153 = 6489.
        Convert(0x19, 0x80, 40, 100);
        int out = kUntouched;
        EXPECT_EQ(c.run(&out), I2C_OK);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(simbus::LogLines(), c.log);
        EXPECT_EQ(simbus::Writes(), c.writes);
        EXPECT_EQ(simbus::PinReads(), c.pin_reads);
        // Each operation, healthy or not, must leave both lines released when it returns.
        EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest) << "bus left at rest";
    }
}

// Bit 0 set (0x8D, 0x01) means one read and no write; when it is clear, 0x01 is written whatever
// else was set, so 0x03 loses its 0x02 bit, and no wait follows the write.
TEST_F(ThermometerDriverTest, InitPutsTheChipInOneShotModeOnlyWhenItIsNot) {
    struct Case {
        int config;
        Lines log;
    };
    const Case cases[] = {
        {0x8D, {"S 90+ AC+ Sr 91+ 8D- P"}},
        {0x01, {"S 90+ AC+ Sr 91+ 01- P"}},
        {0x03, {"S 90+ AC+ Sr 91+ 03- P", "S 90+ AC+ 01+ P"}},
        {0x00, {"S 90+ AC+ Sr 91+ 00- P", "S 90+ AC+ 01+ P"}},
        {0x02, {"S 90+ AC+ Sr 91+ 02- P", "S 90+ AC+ 01+ P"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        // The configuration is forced before the log is cleared, so the set-up itself leaves no
        // bus traffic in the compared log.
        FTSIM_ThermSetConfig(chip_, c.config);
        simbus::ClearObservations();
        EXPECT_EQ(TEMP_Init(0), I2C_OK);
        EXPECT_EQ(simbus::LogLines(), c.log);
    }
}

TEST_F(ThermometerDriverTest, DoneFlagIsConfigurationBitSeven) {
    // With a count of 3, the first two reads of the configuration must show bit 7 clear and the
    // third must show it set.
    FTSIM_ThermSetConversion(chip_, FTSIM_CONV_READS, 3);
    ASSERT_EQ(TEMP_StartConversion(0), I2C_OK);
    int done = kUntouched;
    for (int poll = 1; poll < 3; ++poll) {
        ASSERT_EQ(TEMP_IsDone(0, &done), I2C_OK);
        EXPECT_EQ(done, 0) << "poll " << poll;
    }
    ASSERT_EQ(TEMP_IsDone(0, &done), I2C_OK);
    EXPECT_EQ(done, 1);
}

// Only bits 0 to 2 of the index reach the address: 9 & 7 = 1 gives 0x90 | 1<<1 = 0x92, and 7 gives
// 0x9E, where no chip answers.
TEST_F(ThermometerDriverTest, DeviceIndexKeepsOnlyItsLowThreeBits) {
    const int second = FTSIM_AddThermometer(1);
    ASSERT_GE(second, 0);
    FTSIM_ThermSetConfig(second, 0x01);
    simbus::ClearObservations();
    EXPECT_EQ(TEMP_StartConversion(9), I2C_OK);
    EXPECT_EQ(TEMP_StartConversion(7), I2C_NOACK);
    EXPECT_EQ(simbus::LogLines(), (Lines{"S 92+ EE+ P", "S 9E- P"}));
    // The conversion lands on the second chip alone, which shows index 9 addressed index 1 and not
    // index 0.
    EXPECT_EQ(FTSIM_ThermConversions(second), 1);
    EXPECT_EQ(FTSIM_ThermConversions(chip_), 0);
}

// ---- Readings ---------------------------------------------------------------

TEST_F(ThermometerDriverTest, TwoByteReadingIsTwosComplement) {
    struct Case {
        int msb, lsb, value;
    };
    // The chip's range is -55 (0xC9 0x00) to +125 C (0x7D 0x00); the rest
    // shows where the sign bit and the half-degree byte land.
    for (const Case c :
         {Case{0x19, 0x80, 6528}, Case{0x00, 0x00, 0}, Case{0x00, 0x80, 128}, Case{0xFF, 0x80, -128},
          Case{0xFF, 0x00, -256}, Case{0xFB, 0x00, -1280}, Case{0xC9, 0x00, -14080}, Case{0x7D, 0x00, 32000},
          Case{0x7F, 0xFF, 32767}, Case{0x80, 0x00, -32768}, Case{0xFF, 0xFF, -1}}) {
        SCOPED_TRACE(c.value);
        // TEMP_Read joins msb:lsb as a signed 16-bit value: 0xFF80 gives -128 and 0x8000 gives
        // -32768; counter and slope play no part.
        Convert(c.msb, c.lsb, 0, 0);
        int value = kUntouched;
        EXPECT_EQ(TEMP_Read(0, &value), I2C_OK);
        EXPECT_EQ(value, c.value);
    }
}

// Expected value = msb*256 - 64 + (slope - count)*256/slope, divided with truncation toward zero,
// and no fraction when slope is 0; msb is signed, so 0xFB counts as -5.
TEST_F(ThermometerDriverTest, HighResolutionReadingFromCounterAndSlope) {
    struct Case {
        int t, slope, count, value;
        const char *why;
    };
    const Case cases[] = {
        {25, 100, 40, 6489, "6400 - 64 + 153.6 truncated"},
        {25, 100, 150, 6208, "count above slope: 6400 - 64 - 128"},
        {25, 100, 141, 6232, "-104.96 truncated toward zero to -104"},
        {25, 100, 0, 6592, "6400 - 64 + 256"},
        {25, 0, 0, 6336, "slope 0: no fraction"},
        {25, 0, 77, 6336, "slope 0 whatever the count"},
        {0, 50, 50, -64, "slope = count: -0.25 degC"},
        {0xFB, 100, 40, -1191, "t = -5: -1280 - 64 + 153"},
        {0xFF, 100, 25, -128, "t = -1, three quarters counted: -0.5 degC"},
        {0xC9, 100, 75, -14080, "t = -55: the bottom of the range"},
        {0x7D, 100, 75, 32000, "t = 125: the top of the range"},
        {0x80, 1, 255, -97856, "the lowest value: t = -128, -254 degrees of fraction"},
        {0x7F, 16, 0, 32704, "the highest value"},
        {0x80, 3, 1, -32768 - 64 + 170, "170.67 truncated; msb 0x80 is -128"},
        {10, 7, 9, 2560 - 64 - 73, "-73.14 truncated toward zero"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // The half-degree byte is set to 0x80, yet no expected value includes it, so
        // TEMP_ReadPrecise draws on msb, counter and slope only.
        Convert(c.t, 0x80, c.count, c.slope);
        int value = kUntouched;
        EXPECT_EQ(TEMP_ReadPrecise(0, &value), I2C_OK);
        EXPECT_EQ(value, c.value);
    }
}

// ---- A byte not acknowledged ----------------------------------------------

struct NackCase {
    const char *operation;
    // Each case uses one of the shared lambdas below, so an operation's cases differ only in the
    // byte that fails and the log expected.
    int (*run)(int *out);
    // Only bytes the master writes are counted, including the address byte after each Sr: in
    // TEMP_ReadPrecise, byte 4 is the second "90" and the data bytes it reads are skipped.
    int byte;       // the Nth byte the master writes in a transaction
    // A failure leaves TEMP_ReadConfig's out-parameter at 0 and TEMP_IsDone's at 1; every other
    // operation leaves it untouched.
    int out_after;  // out-parameter after the failure
    Lines log;      // ends with the stop the failure sends
};

const auto kReadConfig = [](int *out) { return TEMP_ReadConfig(0, out); };
const auto kWriteConfig = [](int *) { return TEMP_WriteConfig(0, 0x01); };
const auto kInit = [](int *) { return TEMP_Init(0); };
const auto kStart = [](int *) { return TEMP_StartConversion(0); };
const auto kIsDone = [](int *out) { return TEMP_IsDone(0, out); };
const auto kRead = [](int *out) { return TEMP_Read(0, out); };
const auto kPrecise = [](int *out) { return TEMP_ReadPrecise(0, out); };

// TEMP_StartConversion writes only two bytes and TEMP_ReadPrecise nine, which is why their case
// counts differ.
const NackCase kNacks[] = {
    {"TEMP_ReadConfig", kReadConfig, 1, 0, {"S 90- P"}},
    {"TEMP_ReadConfig", kReadConfig, 2, 0, {"S 90+ AC- P"}},
    {"TEMP_ReadConfig", kReadConfig, 3, 0, {"S 90+ AC+ Sr 91- P"}},
    {"TEMP_WriteConfig", kWriteConfig, 1, kUntouched, {"S 90- P"}},
    {"TEMP_WriteConfig", kWriteConfig, 2, kUntouched, {"S 90+ AC- P"}},
    {"TEMP_WriteConfig", kWriteConfig, 3, kUntouched, {"S 90+ AC+ 01- P"}},
    {"TEMP_Init", kInit, 1, kUntouched, {"S 90- P"}},
    {"TEMP_Init", kInit, 2, kUntouched, {"S 90+ AC- P"}},
    {"TEMP_Init", kInit, 3, kUntouched, {"S 90+ AC+ Sr 91- P"}},
    {"TEMP_StartConversion", kStart, 1, kUntouched, {"S 90- P"}},
    {"TEMP_StartConversion", kStart, 2, kUntouched, {"S 90+ EE- P"}},
    {"TEMP_IsDone", kIsDone, 1, 1, {"S 90- P"}},
    {"TEMP_IsDone", kIsDone, 2, 1, {"S 90+ AC- P"}},
    {"TEMP_IsDone", kIsDone, 3, 1, {"S 90+ AC+ Sr 91- P"}},
    {"TEMP_Read", kRead, 1, kUntouched, {"S 90- P"}},
    {"TEMP_Read", kRead, 2, kUntouched, {"S 90+ AA- P"}},
    {"TEMP_Read", kRead, 3, kUntouched, {"S 90+ AA+ Sr 91- P"}},
    {"TEMP_ReadPrecise", kPrecise, 1, kUntouched, {"S 90- P"}},
    {"TEMP_ReadPrecise", kPrecise, 2, kUntouched, {"S 90+ AA- P"}},
    {"TEMP_ReadPrecise", kPrecise, 3, kUntouched, {"S 90+ AA+ Sr 91- P"}},
    {"TEMP_ReadPrecise", kPrecise, 4, kUntouched, {"S 90+ AA+ Sr 91+ 19- Sr 90- P"}},
    {"TEMP_ReadPrecise", kPrecise, 5, kUntouched, {"S 90+ AA+ Sr 91+ 19- Sr 90+ A9- P"}},
    {"TEMP_ReadPrecise", kPrecise, 6, kUntouched, {"S 90+ AA+ Sr 91+ 19- Sr 90+ A9+ Sr 91- P"}},
    {"TEMP_ReadPrecise", kPrecise, 7, kUntouched, {"S 90+ AA+ Sr 91+ 19- Sr 90+ A9+ Sr 91+ 64- Sr 90- P"}},
    {"TEMP_ReadPrecise", kPrecise, 8, kUntouched, {"S 90+ AA+ Sr 91+ 19- Sr 90+ A9+ Sr 91+ 64- Sr 90+ A8- P"}},
    {"TEMP_ReadPrecise", kPrecise, 9, kUntouched, {"S 90+ AA+ Sr 91+ 19- Sr 90+ A9+ Sr 91+ 64- Sr 90+ A8+ Sr 91- P"}},
};

TEST_F(ThermometerDriverTest, ByteNotAcknowledgedAnywhereEndsTheTransactionWithAStop) {
    for (const NackCase &c : kNacks) {
        SCOPED_TRACE(std::string(c.operation) + ", byte " + std::to_string(c.byte));
        // The conversion runs before the fault is set, so only the operation under test meets the
        // refused byte.
        Convert(0x19, 0x80, 40, 100);
        FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, c.byte);
        int out = kUntouched;
        EXPECT_EQ(c.run(&out), I2C_NOACK);
        EXPECT_EQ(out, c.out_after);
        EXPECT_EQ(simbus::LogLines(), c.log);
        // A single stop means the failing operation ends at the refused byte with no further
        // transaction, not even TEMP_ReadPrecise's remaining exchanges.
        EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_STOPS), 1u);
        EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest) << "bus left at rest";
        // Without this, the fault would refuse a byte of the next case's Convert and fail its
        // assertions there.
        FTSIM_ClearFaults();
    }
}

TEST_F(ThermometerDriverTest, NoChipOnTheBus) {
    // Each operation then fails on its address byte, and TEMP_Init stops after its failed read
    // without trying a write.
    FTSIM_Reset();  // the bus without any device
    int value = kUntouched;
    EXPECT_EQ(TEMP_Init(0), I2C_NOACK);
    EXPECT_EQ(TEMP_StartConversion(0), I2C_NOACK);
    EXPECT_EQ(TEMP_Read(0, &value), I2C_NOACK);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(simbus::LogLines(), (Lines{"S 90- P", "S 90- P", "S 90- P"}));
}

// A link that dies after start-up: every sample fails and reads as a released
// line, so the first acknowledge check fails instead of the chip seeming to
// answer with zeros.
TEST_F(ThermometerDriverTest, DeadLinkShowsAsByteNotAcknowledged) {
    // Every pin read from the first one fails, so the first acknowledge sampled counts as not
    // given; done still reads 1, as in the kNacks table.
    FTSIM_SetFault(FTSIM_FAULT_GETBITMODE_FROM, 1);
    int done = 0;
    EXPECT_EQ(TEMP_IsDone(0, &done), I2C_NOACK);
    EXPECT_EQ(done, 1);
    int value = kUntouched;
    EXPECT_EQ(TEMP_Read(0, &value), I2C_NOACK);
    EXPECT_EQ(value, kUntouched);
}

}  // namespace
