// Fault sweep over the whole-transaction operations on the burst path (the
// simulated adapter with FT_Read): a chip that refuses the k-th byte written
// in a transaction, for every k; the adapter's FT_Write or FT_Read failing
// from its N-th call on, for every call the healthy operation makes; a
// sample stream cut short; the pin read of the bus check failing.
//
// Every case must give I2C_NOACK (a refusal) or I2C_ERROR (the link), never
// a byte that was not read whole from the chip (a failed read's buffer is all
// zero), and the devices must have seen every transaction end with a stop,
// the bus resting released. Once the fault is gone the link works again: the
// same operation then gives the healthy result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "i2c/eeprom.h"
#include "i2c/link.h"
#include "i2c/rtc.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kUntouched = 0xEE;
constexpr int kClockSeconds = 0x02;  // the clock's seconds register

// An operation and the chip it talks to. `run` fills `out` with what it
// read (sized by the operation) and returns its status.
struct BurstOperation {
    const char *name;
    bool clock;           // the bus holds the clock, else the EEPROM
    bool can_be_refused;  // a refused byte fails it (a scan just finds nobody)
    std::function<int(Bytes &out)> run;
};

// EEPROM contents: byte at address a is (a * 7 + 3) & 0xFF.
unsigned char Pattern(int address) { return static_cast<unsigned char>(address * 7 + 3); }

const BurstOperation kOperations[] = {
    {"EEP_Read across a block", false, true,
     [](Bytes &out) {
         out.assign(16, kUntouched);
         return EEP_Read(0x1F8, out.data(), 16);
     }},
    {"EEP_Read of several chunks", false, true,
     [](Bytes &out) {
         out.assign(600, kUntouched);
         return EEP_Read(0x123, out.data(), 600);
     }},
    {"EEP_Write across a page", false, true,
     [](Bytes &out) {
         out.clear();
         const Bytes data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
         return EEP_Write(0x0FC, data.data(), 8);
     }},
    {"RTC_ReadRegisters", true, true,
     [](Bytes &out) {
         out.assign(5, kUntouched);
         return RTC_ReadRegisters(0, kClockSeconds, out.data(), 5);
     }},
    {"RTC_ReadTime", true, true,
     [](Bytes &out) {
         int t[4] = {-1, -1, -1, -1};
         const int status = RTC_ReadTime(0, &t[0], &t[1], &t[2], &t[3]);
         out.assign(t, t + 4);
         return status;
     }},
    {"RTC_WriteTime", true, true,
     [](Bytes &out) {
         out.clear();
         return RTC_WriteTime(0, 3, 9, 30, 0);
     }},
    {"RTC_StartCounting", true, true,
     [](Bytes &out) {
         out.clear();
         return RTC_StartCounting(0);
     }},
    {"RTC_WriteRegisters", true, true,
     [](Bytes &out) {
         out.clear();
         const Bytes ram = {0x12, 0x34, 0x56};
         return RTC_WriteRegisters(0, 0x20, ram.data(), 3);
     }},
    {"RTC_GetDate", true, true,
     [](Bytes &out) {
         int date[3] = {-1, -1, -1};
         const int status = RTC_GetDate(0, &date[0], &date[1], &date[2]);
         out.assign(date, date + 3);
         return status;
     }},
    {"RTC_SetDate", true, true,
     [](Bytes &out) {
         out.clear();
         return RTC_SetDate(0, 31, 12, 2027);
     }},
    {"I2C_Scan", false, false,
     [](Bytes &out) {
         out.assign(I2C_ADDRESS_COUNT, kUntouched);
         return I2C_Scan(out.data());
     }},
};

class BurstSweep : public SimBusTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    void SetUpBus() override { EEP_SetKind(1); }

    // A fresh bus with the operation's chip, and a link that must look at it
    // before its next transfer.
    void FreshBus(const BurstOperation &op) {
        FTSIM_Reset();
        if (op.clock) {
            const int clock = FTSIM_AddClock(0);
            FTSIM_ClockSetDateTime(clock, 2027, 6, 5, 14, 7, 45);
            FTSIM_ClockFreeze(clock, 1);
            FTSIM_ClockPoke(clock, 0xC0, 27);  // the full year in RAM: 2027
            FTSIM_ClockPoke(clock, 0xC1, 20);
        } else {
            eeprom_ = FTSIM_AddEeprom();
            FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_POLLS, 2);
            for (int a = 0; a < 2048; ++a) {
                FTSIM_EepromPoke(eeprom_, a, Pattern(a));
            }
        }
        I2C_Stop();  // the link no longer knows the bus is free
        simbus::ClearObservations();
    }

    // What the devices saw: every transaction closed by a stop, no protocol
    // violation, and the bus at rest. (A link that failed after its last
    // chunk went out closes the bus once more: a stop outside a transaction.)
    static void ExpectBusClosedAndAtRest() {
        const simbus::Lines lines = simbus::LogLines();
        for (const std::string &line : lines) {
            EXPECT_NE(line.rfind("! ", 0), 0u) << line;
            EXPECT_EQ(line.substr(line.size() - 1), "P") << line;
        }
        EXPECT_GE(FTSIM_GetCounter(FTSIM_COUNT_STOPS), lines.size());
        EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest);
    }

    int eeprom_ = -1;
};

TEST_P(BurstSweep, EveryFaultIsAFailureWithNoWrongByteAndTheBusClosed) {
    const BurstOperation &op = kOperations[GetParam()];

    // The healthy run: its result, and the calls and bytes it took.
    FreshBus(op);
    Bytes healthy;
    ASSERT_EQ(op.run(healthy), I2C_OK);
    const unsigned long writes = FTSIM_GetCounter(FTSIM_COUNT_WRITES);
    const unsigned long reads = FTSIM_GetCounter(FTSIM_COUNT_READS);
    int longest = 0;  // bytes the master writes in its longest transaction
    for (const std::string &line : simbus::LogLines()) {
        longest = std::max(longest, simbus::WrittenBytes(line));
    }
    ASSERT_GT(writes, 0u);
    ASSERT_GT(reads, 0u);

    struct Fault {
        std::string name;
        int fault;
        long arg;
        int status;  // what the operation must return
    };
    std::vector<Fault> faults;
    if (op.can_be_refused) {
        for (int k = 1; k <= longest; ++k) {
            faults.push_back({"refused byte " + std::to_string(k), FTSIM_FAULT_NACK_BYTE, k, I2C_NOACK});
        }
    }
    for (unsigned long n = 1; n <= writes; ++n) {
        faults.push_back({"FT_Write failing from call " + std::to_string(n), FTSIM_FAULT_WRITE_FROM,
                          static_cast<long>(n), I2C_ERROR});
    }
    for (unsigned long n = 1; n <= reads; ++n) {
        faults.push_back(
            {"FT_Read failing from call " + std::to_string(n), FTSIM_FAULT_READ_FROM, static_cast<long>(n), I2C_ERROR});
    }
    faults.push_back({"samples cut short", FTSIM_FAULT_READ_SHORT, 0, I2C_ERROR});
    faults.push_back({"bus check's pin read failing", FTSIM_FAULT_GETBITMODE_FROM, 1, I2C_ERROR});

    for (const Fault &f : faults) {
        SCOPED_TRACE(std::string(op.name) + ", " + f.name);
        FreshBus(op);
        FTSIM_SetFault(f.fault, f.arg);
        Bytes out;
        const int status = op.run(out);
        // A refused byte is a refusal wherever it falls, except a refused
        // poll: the write cycle goes on being polled until the chip answers.
        if (f.fault == FTSIM_FAULT_NACK_BYTE && status == I2C_OK) {
            EXPECT_EQ(out, healthy) << "a refused poll was polled again";
        } else {
            EXPECT_EQ(status, f.status);
            EXPECT_EQ(out, Bytes(out.size(), 0)) << "a failed read passes on no byte";
        }
        if (f.fault != FTSIM_FAULT_WRITE_FROM) {
            ExpectBusClosedAndAtRest();  // the states that went out ended with their stop
        }

        // The fault gone, the link works again. (After a write that failed
        // in the middle of a read, the bus check first clocks the chip out
        // of its byte and stops it there, which the chip reports.)
        FTSIM_ClearFaults();
        simbus::ClearObservations();
        Bytes again;
        EXPECT_EQ(op.run(again), I2C_OK);
        EXPECT_EQ(again, healthy);
        if (f.fault != FTSIM_FAULT_WRITE_FROM) {
            ExpectBusClosedAndAtRest();
        }
        EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest);
    }
}

std::string OperationName(const ::testing::TestParamInfo<std::size_t> &info) {
    std::string name = kOperations[info.param].name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(WholeTransactions, BurstSweep,
                         ::testing::Range<std::size_t>(0, sizeof kOperations / sizeof kOperations[0]), OperationName);

}  // namespace
