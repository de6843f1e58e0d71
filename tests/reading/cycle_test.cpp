// The measurement cycle against the simulated thermometer: the transactions
// it makes, and for each step that fails, its code, nothing sent to the chip
// after it, and which readings came in.
#include <gtest/gtest.h>

#include <string>

#include "i2c/link.h"
#include "reading/cycle.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

constexpr int kUntouched = 0x5EED;

// What the fixture's chip reads, in 1/256 degC: 23.5 and 23.5625.
constexpr int kStandard = 6016;
constexpr int kPrecise = 6032;

class ReadingCycleTest : public SimBusTest {
protected:
    void SetUpBus() override {
        chip_ = FTSIM_AddThermometer(0);
        ASSERT_GE(chip_, 0);
        // One-shot mode; every conversion latches 23.5 degC, counter 3,
        // slope 16 (23.5625 degC) and is done at the second done-flag read.
        FTSIM_ThermSetConfig(chip_, 0x01);
        FTSIM_ThermSetRaw(chip_, 23, 0x80, 3, 16);
        FTSIM_ThermSetConversion(chip_, FTSIM_CONV_READS, 2);
        FTSIM_ThermSetThresholds(chip_, -55, 125);  // no alarm flag
        simbus::ClearObservations();
    }

    int chip_ = -1;
    int standard_ = kUntouched;
    int precise_ = kUntouched;
};

TEST_F(ReadingCycleTest, StartsReadsTheDoneFlagUntilSetThenBothReadings) {
    EXPECT_EQ(READING_Take(0, &standard_, &precise_), READING_OK);
    EXPECT_EQ(standard_, kStandard);
    EXPECT_EQ(precise_, kPrecise);
    EXPECT_EQ(simbus::LogLines(), (simbus::Lines{
                                      "S 90+ EE+ P",                 // start of conversion
                                      "S 90+ AC+ Sr 91+ 01- P",      // busy
                                      "S 90+ AC+ Sr 91+ 81- P",      // done
                                      "S 90+ AA+ Sr 91+ 17+ 80- P",  // temperature
                                      // high resolution: temperature, slope, counter
                                      "S 90+ AA+ Sr 91+ 17- Sr 90+ A9+ Sr 91+ 10- Sr 90+ A8+ Sr 91+ 03- P",
                                  }));
}

TEST_F(ReadingCycleTest, EachFailingStepHasItsCodeAndEndsTheCycle) {
    // Pin reads before each step: the start of conversion checks 2
    // acknowledges, a done-flag read takes 12 pin reads (3 acknowledges, 8
    // data bits, the ninth clock), and a pin read that fails counts as an
    // acknowledge not received.
    struct Case {
        const char *step;
        int fault;
        long arg;
        int code;
        int standard;
        int precise;
        size_t transactions;  // in the log, the failed one last
    };
    const Case cases[] = {
        {"start of conversion", FTSIM_FAULT_NACK_BYTE, 1, READING_TRIGGER_FAILED, kUntouched, kUntouched, 1},
        {"done-flag read", FTSIM_FAULT_GETBITMODE_FROM, 2 + 12 + 1, READING_STATUS_FAILED, kUntouched, kUntouched, 3},
        {"temperature", FTSIM_FAULT_GETBITMODE_FROM, 2 + 2 * 12 + 1, READING_STANDARD_FAILED, kUntouched, kUntouched,
         4},
        // Only the high-resolution read writes a fourth byte in one transaction.
        {"high-resolution temperature", FTSIM_FAULT_NACK_BYTE, 4, READING_PRECISE_FAILED, kStandard, kUntouched, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        FTSIM_ClearFaults();
        FTSIM_ThermSetConversion(chip_, FTSIM_CONV_READS, 2);
        simbus::ClearObservations();
        FTSIM_SetFault(c.fault, c.arg);
        standard_ = precise_ = kUntouched;

        EXPECT_EQ(READING_Take(0, &standard_, &precise_), c.code);
        EXPECT_EQ(standard_, c.standard);
        EXPECT_EQ(precise_, c.precise);
        EXPECT_EQ(simbus::LogLines().size(), c.transactions) << simbus::Log();
    }
}

// The console program's cycle stays on the fixed waveforms: with the chip
// done at the first read, 169 adapter writes and 66 pin reads, no FT_Read.
TEST_F(ReadingCycleTest, TheConsoleCycleKeepsItsFixedWaveformTraffic) {
    FTSIM_ThermSetConversion(chip_, FTSIM_CONV_READS, 1);
    simbus::ClearObservations();
    ASSERT_EQ(READING_Take(0, &standard_, &precise_), READING_OK);
    EXPECT_EQ(simbus::Writes(), 169u);
    EXPECT_EQ(simbus::PinReads(), 66u);
    EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_READS), 0u);
}

// Every other program's cycle runs on transfers and says how a step failed:
// a chip that did not answer, a held data line, or the link itself, at
// whatever adapter call it fails.
TEST_F(ReadingCycleTest, TheTransfersCycleTellsAFailedLinkFromAChipThatDoesNotAnswer) {
    struct Case {
        const char *what;
        int fault;
        long arg;
        int status;
        int link;
    };
    const Case cases[] = {
        {"address refused", FTSIM_FAULT_NACK_BYTE, 1, READING_TRIGGER_FAILED, I2C_NOACK},
        {"data line held", FTSIM_FAULT_SDA_HELD_LOW, 0, READING_TRIGGER_FAILED, I2C_BUSSTUCK},
        {"high-resolution read's fourth byte refused", FTSIM_FAULT_NACK_BYTE, 4, READING_PRECISE_FAILED, I2C_NOACK},
    };
    const auto take = [] {
        READING_Sample sample{0, -1, kUntouched, kUntouched, -1, -1};
        READING_TakeEach(&sample, 1);
        return sample;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FTSIM_ClearFaults();
        I2C_Stop();  // a bus the link looks at again
        FTSIM_SetFault(c.fault, c.arg);
        const READING_Sample sample = take();
        EXPECT_EQ(sample.status, c.status);
        EXPECT_EQ(sample.link, c.link);
    }

    FTSIM_ClearFaults();
    simbus::ClearObservations();
    const READING_Sample healthy = take();
    ASSERT_EQ(healthy.status, READING_OK);
    EXPECT_EQ(healthy.link, I2C_OK);
    EXPECT_EQ(healthy.standard, kStandard);
    EXPECT_EQ(healthy.precise, kPrecise);
    struct Calls {
        int fault;
        unsigned long count;
    };
    const Calls sweeps[] = {{FTSIM_FAULT_WRITE_FROM, simbus::Writes()},
                            {FTSIM_FAULT_READ_FROM, FTSIM_GetCounter(FTSIM_COUNT_READS)}};
    for (const Calls &sweep : sweeps) {
        for (unsigned long n = 1; n <= sweep.count; ++n) {
            SCOPED_TRACE("fault " + std::to_string(sweep.fault) + " from call " + std::to_string(n));
            FTSIM_ClearFaults();
            FTSIM_SetFault(sweep.fault, static_cast<long>(n));
            const READING_Sample sample = take();
            EXPECT_NE(sample.status, READING_OK);
            EXPECT_EQ(sample.link, I2C_ERROR);
            EXPECT_EQ(sample.precise, kUntouched) << "no value from a failed link";
        }
    }
}

TEST_F(ReadingCycleTest, ADoneFlagThatStaysClearEndsAfterTheLimit) {
    FTSIM_ThermSetConversion(chip_, FTSIM_CONV_NEVER, 0);
    // Adapter calls that take their time, as over USB: at no latency a fast
    // machine makes so many done-flag reads in 2 s that the log drops its
    // oldest lines, the start of conversion among them.
    FTSIM_SetLatencyMicros(20);
    EXPECT_EQ(READING_Take(0, &standard_, &precise_), READING_TOO_LONG);
    EXPECT_EQ(standard_, kUntouched);
    EXPECT_EQ(precise_, kUntouched);
    // Nothing but done-flag reads after the start, and the last one ended.
    const simbus::Lines log = simbus::LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), "S 90+ EE+ P");
    for (size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i], "S 90+ AC+ Sr 91+ 01- P") << "transaction " << i;
    }
}

// Several chips in one cycle: every start first, so the conversions run side
// by side, then done-flag reads round the chips still converting, then each
// chip's readings; a chip that fails drops out and the others go on.
TEST_F(ReadingCycleTest, SeveralChipsConvertSideBySideAndOneFailureStaysItsOwn) {
    const int second = FTSIM_AddThermometer(3);
    ASSERT_GE(second, 0);
    FTSIM_ThermSetConfig(second, 0x01);
    FTSIM_ThermSetRaw(second, 0xFB, 0x00, 40, 100);  // -5 C, -4.65 C
    FTSIM_ThermSetConversion(second, FTSIM_CONV_READS, 1);
    ASSERT_EQ(FTSIM_ThermSetThresholds(second, -5, 30), 0);  // TLF from this conversion
    simbus::ClearObservations();

    READING_Sample samples[] = {{0, -1, kUntouched, kUntouched, -1, -1},
                                {5, -1, kUntouched, kUntouched, -1, -1},  // nobody at 0x9A
                                {3, -1, kUntouched, kUntouched, -1, -1}};
    READING_TakeEach(samples, 3);

    EXPECT_EQ(samples[0].status, READING_OK);
    EXPECT_EQ(samples[0].standard, kStandard);
    EXPECT_EQ(samples[0].precise, kPrecise);
    EXPECT_EQ(samples[0].config, 0x81);
    EXPECT_EQ(samples[1].status, READING_TRIGGER_FAILED);
    EXPECT_EQ(samples[1].link, I2C_NOACK);
    EXPECT_EQ(samples[1].standard, kUntouched);
    EXPECT_EQ(samples[1].config, 0);
    EXPECT_EQ(samples[2].status, READING_OK);
    EXPECT_EQ(samples[2].standard, -1280);
    EXPECT_EQ(samples[2].precise, -1191);
    EXPECT_EQ(samples[2].config, 0xA1) << "done, TLF, one-shot";
    EXPECT_EQ(simbus::LogLines(), (simbus::Lines{
                                      "S 90+ EE+ P",
                                      "S 9A- EE- P",  // the burst's command byte, which no chip takes
                                      "S 96+ EE+ P",
                                      "S 90+ AC+ Sr 91+ 01- P",  // busy
                                      "S 96+ AC+ Sr 97+ A1- P",  // done
                                      "S 90+ AC+ Sr 91+ 81- P",  // done
                                      "S 90+ AA+ Sr 91+ 17+ 80- P",
                                      "S 90+ AA+ Sr 91+ 17- Sr 90+ A9+ Sr 91+ 10- Sr 90+ A8+ Sr 91+ 03- P",
                                      "S 96+ AA+ Sr 97+ FB+ 00- P",
                                      "S 96+ AA+ Sr 97+ FB- Sr 96+ A9+ Sr 97+ 64- Sr 96+ A8+ Sr 97+ 28- P",
                                  }));
}

}  // namespace
