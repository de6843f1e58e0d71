// The thermometer's whole-transaction operations against the simulated chip:
// the console operations' bus sequences, each as one transfer; the start-up
// that sets 1SHOT alone; and every operation other programs use, under each
// failure of the link, saying what happened and handing back nothing read.
// Built twice: on synchronous bursts, and one condition at a time.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "i2c/link.h"
#include "i2c/temp.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using simbus::Lines;

constexpr int kUntouched = 0x5EED;  // an out-parameter's value before the call

class TempTransfersTest : public SimBusTest {
protected:
    void SetUpBus() override { FreshChip(0x01); }

    // simbus::FreshThermometer, whose last conversion latched 25.5 C,
    // counter 40, slope 100, and a link that checks the bus again before its
    // next transfer, as in a program's first.
    void FreshChip(int config) {
        chip_ = simbus::FreshThermometer(0x01);
        ASSERT_GE(chip_, 0);
        FTSIM_ThermSetRaw(chip_, 0x19, 0x80, 40, 100);
        ASSERT_EQ(TEMP_TransferStartConversion(0), I2C_OK);
        int done = 0;
        ASSERT_EQ(TEMP_TransferIsDone(0, &done), I2C_OK);
        ASSERT_EQ(done, 1);
        FTSIM_ThermSetConfig(chip_, config);
        I2C_Stop();
        simbus::ClearObservations();
    }

    int chip_ = -1;
};

// ---- The console operations' sequences, as transfers ---------------------------

TEST_F(TempTransfersTest, EachCounterpartPutsTheConsoleOperationsSequenceOnTheWire) {
    struct Pair {
        const char *name;
        int (*console)(int *out);
        int (*transfer)(int *out);
    };
    const Pair pairs[] = {
        {"ReadConfig", [](int *o) { return TEMP_ReadConfig(0, o); },
         [](int *o) { return TEMP_TransferReadConfig(0, o); }},
        {"WriteConfig, low 8 bits", [](int *) { return TEMP_WriteConfig(0, 0x1A5); },
         [](int *) { return TEMP_TransferWriteConfig(0, 0x1A5); }},
        {"StartConversion", [](int *) { return TEMP_StartConversion(0); },
         [](int *) { return TEMP_TransferStartConversion(0); }},
        {"IsDone", [](int *o) { return TEMP_IsDone(0, o); }, [](int *o) { return TEMP_TransferIsDone(0, o); }},
        {"Read", [](int *o) { return TEMP_Read(0, o); }, [](int *o) { return TEMP_TransferRead(0, o); }},
        {"ReadPrecise", [](int *o) { return TEMP_ReadPrecise(0, o); },
         [](int *o) { return TEMP_TransferReadPrecise(0, o); }},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.name);
        FreshChip(0x81);
        int console_out = kUntouched;
        ASSERT_EQ(p.console(&console_out), I2C_OK);
        const Lines console_log = simbus::LogLines();
        FreshChip(0x81);
        int transfer_out = kUntouched;
        ASSERT_EQ(p.transfer(&transfer_out), I2C_OK);
        EXPECT_EQ(simbus::LogLines(), console_log);
        EXPECT_EQ(transfer_out, console_out);
    }
    // The values themselves, once: 25.5 C, and 25 - 0.25 + 60/100 C.
    int value = kUntouched;
    ASSERT_EQ(TEMP_TransferRead(0, &value), I2C_OK);
    EXPECT_EQ(value, 6528);
    ASSERT_EQ(TEMP_TransferReadPrecise(0, &value), I2C_OK);
    EXPECT_EQ(value, 6489);
}

// ---- The start-up: 1SHOT alone ---------------------------------------------------

TEST_F(TempTransfersTest, StartUpSetsOneShotAloneKeepsTheRestAndWaitsForTheCopy) {
    struct Case {
        const char *what;
        int before;
        Lines log;
        int after;  // DONE and NVB left out
    };
    const Case cases[] = {
        {"continuous",
         0x00,
         {"S 90+ AC+ Sr 91+ 00- P", "S 90+ AC+ 01+ P", "S 90+ AC+ Sr 91+ 11- P", "S 90+ AC+ Sr 91+ 01- P"},
         0x01},
        {"continuous, active high: POL kept (the console's TEMP_Init writes 0x01)",
         0x02,
         {"S 90+ AC+ Sr 91+ 02- P", "S 90+ AC+ 03+ P", "S 90+ AC+ Sr 91+ 13- P", "S 90+ AC+ Sr 91+ 03- P"},
         0x03},
        {"both flags set: written back as read, DONE written 0",
         0xE2,
         {"S 90+ AC+ Sr 91+ E2- P", "S 90+ AC+ 63+ P", "S 90+ AC+ Sr 91+ F3- P", "S 90+ AC+ Sr 91+ E3- P"},
         0x63},
        {"one-shot, active high: nothing written", 0x83, {"S 90+ AC+ Sr 91+ 83- P"}, 0x03},
        {"one-shot, TLF: nothing written", 0x21, {"S 90+ AC+ Sr 91+ 21- P"}, 0x21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FreshChip(c.before);
        EXPECT_EQ(TEMP_TransferInit(0), I2C_OK);
        EXPECT_EQ(simbus::LogLines(), c.log);
        EXPECT_EQ(FTSIM_ThermGetConfig(chip_) & 0x6F, c.after);
    }

    FreshChip(0x00);
    FTSIM_ThermSetWriteCycle(chip_, FTSIM_WC_NEVER, 0);
    EXPECT_EQ(TEMP_TransferInit(0), TEMP_NVBUSY) << "NVB still set after the deadline";
}

// ---- A failed link is told as such -----------------------------------------------

struct Operation {
    const char *name;
    int config;                       // before the call
    std::function<int(int *)> run;    // its out-parameter, if any, through the pointer
    int out_on_failure = kUntouched;  // what a failure leaves in it
};

const Operation kOperations[] = {
    {"TEMP_TransferReadConfig", 0x81, [](int *o) { return TEMP_TransferReadConfig(0, o); }, 0},
    {"TEMP_TransferWriteConfig", 0x81, [](int *) { return TEMP_TransferWriteConfig(0, 0x03); }},
    {"TEMP_TransferInit", 0x80, [](int *) { return TEMP_TransferInit(0); }},
    {"TEMP_TransferStartConversion", 0x01, [](int *) { return TEMP_TransferStartConversion(0); }},
    {"TEMP_TransferIsDone", 0x01, [](int *o) { return TEMP_TransferIsDone(0, o); }, 1},
    {"TEMP_TransferRead", 0x81, [](int *o) { return TEMP_TransferRead(0, o); }},
    {"TEMP_TransferReadPrecise", 0x81, [](int *o) { return TEMP_TransferReadPrecise(0, o); }},
    {"TEMP_ReadTH", 0x01, [](int *o) { return TEMP_ReadTH(0, o); }},
    {"TEMP_WriteTL", 0x01, [](int *) { return TEMP_WriteTL(0, 18 * 256); }},
    {"TEMP_ReadAlarms", 0x41, [](int *o) { return TEMP_ReadAlarms(0, o, o); }},
    {"TEMP_ClearAlarms", 0x61, [](int *o) { return TEMP_ClearAlarms(0, o, o); }},
    {"TEMP_SetMode one-shot", 0x00, [](int *) { return TEMP_SetMode(0, TEMP_MODE_ONESHOT); }},
    {"TEMP_SetMode continuous", 0x01, [](int *) { return TEMP_SetMode(0, TEMP_MODE_CONTINUOUS); }},
    {"TEMP_SetPolarity", 0x01, [](int *) { return TEMP_SetPolarity(0, 1); }},
    {"TEMP_StopConversion", 0x01, [](int *) { return TEMP_StopConversion(0); }},
};

TEST_F(TempTransfersTest, AHeldDataLineIsBusStuckAndNothingReachesTheChip) {
    for (const Operation &op : kOperations) {
        SCOPED_TRACE(op.name);
        FreshChip(op.config);
        FTSIM_SetFault(FTSIM_FAULT_SDA_HELD_LOW, 0);
        int out = kUntouched;
        EXPECT_EQ(op.run(&out), I2C_BUSSTUCK);
        EXPECT_EQ(out, op.out_on_failure);
        EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_STARTS), 0u) << simbus::Log();
        EXPECT_EQ(FTSIM_ThermGetConfig(chip_), op.config) << "nothing written";
    }
}

// Every adapter call of a healthy run failing in turn, and every call after
// it: the operation says the link failed, never that a chip did not answer,
// and hands back no value.
TEST_F(TempTransfersTest, AnAdapterCallThatFailsAnywhereIsALinkError) {
    struct Fault {
        const char *name;
        int fault;
        FTSIM_Counter calls;  // the calls it fails
    };
    const Fault faults[] = {
        {"write-from", FTSIM_FAULT_WRITE_FROM, FTSIM_COUNT_WRITES},
        {"read-from", FTSIM_FAULT_READ_FROM, FTSIM_COUNT_READS},
        {"getbitmode-from", FTSIM_FAULT_GETBITMODE_FROM, FTSIM_COUNT_GETBITMODE},
    };
    for (const Operation &op : kOperations) {
        FreshChip(op.config);
        int out = kUntouched;
        ASSERT_EQ(op.run(&out), I2C_OK) << op.name;
        for (const Fault &f : faults) {
            const unsigned long calls = FTSIM_GetCounter(f.calls);
            for (unsigned long n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(op.name) + ", " + f.name + ":" + std::to_string(n));
                FreshChip(op.config);
                FTSIM_SetFault(f.fault, static_cast<long>(n));
                out = kUntouched;
                EXPECT_EQ(op.run(&out), I2C_ERROR);
                EXPECT_EQ(out, op.out_on_failure);
            }
            FreshChip(op.config);  // the healthy run's counters for the next fault
            ASSERT_EQ(op.run(&out), I2C_OK);
        }
    }
}

}  // namespace
