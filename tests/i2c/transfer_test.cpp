// Whole transactions (I2C_Transfer, I2C_Scan) against the simulated bus: the
// bytes that come back, the status and refused byte, and the transaction as
// the devices saw it. The same table runs in two programs: one whose adapter
// library has FT_Read (synchronous bursts) and one whose library lacks it
// (one adapter call per condition); both must give the same results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i2c/link.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using simbus::Lines;

using Bytes = std::vector<unsigned char>;

struct Msg {
    int address;
    int flags;
    Bytes bytes;  // written, or expected read (its size is the length)
};

constexpr int R = I2C_MSG_READ;

struct TransferCase {
    const char *name;
    long fault_nack;  // FTSIM_FAULT_NACK_BYTE argument, 0: none
    std::vector<Msg> messages;
    int status;
    I2C_TransferResult refused;
    Lines log;
    // A burst has clocked out the rest of its transaction by the time the
    // refusal is decoded: what the devices saw then, if it differs.
    Lines burst_log = {};
};

#ifdef TRANSFER_BY_CONDITIONS
constexpr bool kBursts = false;
#else
constexpr bool kBursts = true;
#endif

// EEPROM contents: byte at address a is (a * 7 + 3) & 0xFF.
unsigned char Pattern(int address) { return static_cast<unsigned char>(address * 7 + 3); }

const TransferCase kCases[] = {
    {"random read across a block",
     0,
     {{0xA2, 0, {0xFE}}, {0xA2, R, {Pattern(0x1FE), Pattern(0x1FF), Pattern(0x200)}}},
     I2C_OK,
     {-1, 0},
     {"S A2+ FE+ Sr A3+ " + std::string("F5+ FC+ 03- P")}},
    {"page write", 0, {{0xA4, 0, {0x10, 0x01, 0x02, 0x03}}}, I2C_OK, {-1, 0}, {"S A4+ 10+ 01+ 02+ 03+ P"}},
    {"the address alone", 0, {{0x90, 0, {}}}, I2C_OK, {-1, 0}, {"S 90+ P"}},
    {"nobody at the address", 0, {{0xB0, 0, {}}}, I2C_NOACK, {0, I2C_ADDRESS_BYTE}, {"S B0- P"}},
    {"bit 0 of the address is ignored",
     0,
     {{0xB1, 0, {0x00}}},
     I2C_NOACK,
     {0, I2C_ADDRESS_BYTE},
     {"S B0- P"},
     {"S B0- 00- P"}},
    {"third byte refused",
     3,
     {{0xA0, 0, {0x10, 0x55, 0x66}}},
     I2C_NOACK,
     {0, 1},
     {"S A0+ 10+ 55- P"},
     {"S A0+ 10+ 55- 66+ P"}},
    {"read address of the second message refused",
     3,
     {{0xA0, 0, {0x00}}, {0xA0, R, {0, 0}}},
     I2C_NOACK,
     {1, I2C_ADDRESS_BYTE},
     {"S A0+ 00+ Sr A1- P"},
     {"S A0+ 00+ Sr A1- FF+ FF- P"}},
    {"thermometer registers, three messages",
     0,
     {{0x90, 0, {0xAC}}, {0x90, R, {0x81}}, {0x90, 0, {0xAA}}, {0x90, R, {0x19, 0x80}}},
     I2C_OK,
     {-1, 0},
     {"S 90+ AC+ Sr 91+ 81- Sr 90+ AA+ Sr 91+ 19+ 80- P"}},
};

class TransferTest : public SimBusTest {
protected:
    void SetUpBus() override {
        eeprom_ = FTSIM_AddEeprom();
        therm_ = FTSIM_AddThermometer(0);
        ASSERT_GE(eeprom_, 0);
        ASSERT_GE(therm_, 0);
        FTSIM_ThermSetThresholds(therm_, -55, 125);  // no alarm flag
        for (int a = 0; a < 2048; ++a) {
            FTSIM_EepromPoke(eeprom_, a, Pattern(a));
        }
        FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_POLLS, 1);
        FTSIM_ThermSetRaw(therm_, 0x19, 0x80, 0, 0);
        FTSIM_ThermSetConversion(therm_, FTSIM_CONV_MILLIS, 0);
        FTSIM_ThermSetConfig(therm_, 0x01);
        // One conversion latches the raw bytes.
        Bytes start = {0xEE};
        I2C_Message convert = {0x90, 0, 1, start.data()};
        ASSERT_EQ(I2C_Transfer(&convert, 1, nullptr), I2C_OK);
        simbus::ClearObservations();
    }
    int eeprom_ = -1;
    int therm_ = -1;
};

TEST_F(TransferTest, EveryCaseGivesItsBytesStatusAndTransaction) {
    for (const TransferCase &c : kCases) {
        SCOPED_TRACE(c.name);
        FTSIM_ClearFaults();
        if (c.fault_nack != 0) {
            FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, c.fault_nack);
        }
        simbus::ClearObservations();

        std::vector<Bytes> buffers;
        for (const Msg &m : c.messages) {
            buffers.push_back(m.flags == R ? Bytes(m.bytes.size(), 0xEE) : m.bytes);
        }
        std::vector<I2C_Message> messages;
        for (size_t i = 0; i < c.messages.size(); ++i) {
            messages.push_back(
                {c.messages[i].address, c.messages[i].flags, static_cast<int>(buffers[i].size()), buffers[i].data()});
        }
        I2C_TransferResult result = {7, 7};
        EXPECT_EQ(I2C_Transfer(messages.data(), static_cast<int>(messages.size()), &result), c.status);
        EXPECT_EQ(result.message, c.refused.message);
        EXPECT_EQ(result.byte, c.refused.byte);
        EXPECT_EQ(simbus::LogLines(), kBursts && !c.burst_log.empty() ? c.burst_log : c.log);
        EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest);
        if (c.status == I2C_OK) {
            for (size_t i = 0; i < c.messages.size(); ++i) {
                if (c.messages[i].flags == R) {
                    EXPECT_EQ(buffers[i], c.messages[i].bytes) << "message " << i;
                }
            }
        }
    }
}

TEST_F(TransferTest, PageWriteReachesTheChip) {
    Bytes page = {0x35, 0xDE, 0xAD, 0xBE, 0xEF};
    I2C_Message write = {0xA6, 0, 5, page.data()};
    ASSERT_EQ(I2C_Transfer(&write, 1, nullptr), I2C_OK);
    EXPECT_EQ(FTSIM_EepromPeek(eeprom_, 0x335), 0xDE);
    EXPECT_EQ(FTSIM_EepromPeek(eeprom_, 0x338), 0xEF);
    EXPECT_EQ(FTSIM_EepromPeek(eeprom_, 0x339), Pattern(0x339));
}

TEST_F(TransferTest, WholeChipSequentialReadRollsOverAtTheEnd) {
    Bytes word = {0x00};
    Bytes data(2048 + 2, 0);
    I2C_Message messages[2] = {{0xAE, 0, 1, word.data()}, {0xAE, R, static_cast<int>(data.size()), data.data()}};
    ASSERT_EQ(I2C_Transfer(messages, 2, nullptr), I2C_OK);
    for (int i = 0; i < static_cast<int>(data.size()); ++i) {
        ASSERT_EQ(data[static_cast<size_t>(i)], Pattern((0x700 + i) & 0x7FF)) << "byte " << i;
    }
    EXPECT_EQ(simbus::LogLines().size(), 1u);
}

// A page write and the acknowledge polling of the write cycle after it. With
// bursts every poll that fills poll_us goes out in the same round trip (the
// ones after the chip is ready are acknowledged too); without them the polls
// stop at the first acknowledge.
TEST_F(TransferTest, WriteThenPollFindsTheEndOfTheWriteCycle) {
    struct Case {
        const char *name;
        int write_cycle_polls;  // FTSIM_WC_POLLS: ready at this poll; 0: never
        long poll_us;
        long fault_nack;
        int status;
        int ready;
        Lines log;        // each run of equal lines once
        Lines burst_log;  // where a burst differs: empty if it does not
    };
    const Case cases[] = {
        {"ready at the third poll", 3, 5000, 0, I2C_OK, 1, {"S A4+ 10+ 01+ 02+ P", "S A4- P", "S A4+ P"}, {}},
        {"still busy", 0, 5000, 0, I2C_OK, 0, {"S A4+ 10+ 01+ 02+ P", "S A4- P"}, {}},
        {"one poll at least", 1, 0, 0, I2C_OK, 1, {"S A4+ 10+ 01+ 02+ P", "S A4+ P"}, {}},
        // A burst has clocked out the rest of the page and its polls by then.
        {"data refused: no poll counts",
         1,
         5000,
         3,
         I2C_NOACK,
         0,
         {"S A4+ 10+ 01- P"},
         {"S A4+ 10+ 01- 02+ P", "S A4+ P"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FTSIM_ClearFaults();
        if (c.write_cycle_polls == 0) {
            FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_NEVER, 0);
        } else {
            FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_POLLS, c.write_cycle_polls);
        }
        if (c.fault_nack != 0) {
            FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, c.fault_nack);
        }
        simbus::ClearObservations();
        Bytes page = {0x10, 0x01, 0x02};
        const I2C_Message write = {0xA4, 0, 3, page.data()};
        int ready = 7;
        I2C_TransferResult result = {7, 7};
        EXPECT_EQ(I2C_WriteThenPoll(&write, c.poll_us, &ready, &result), c.status);
        EXPECT_EQ(ready, c.ready);
        EXPECT_EQ(simbus::Runs(simbus::LogLines()), kBursts && !c.burst_log.empty() ? c.burst_log : c.log);
        if (c.status == I2C_NOACK) {
            EXPECT_EQ(result.message, 0);
            EXPECT_EQ(result.byte, 1);
        } else {
            EXPECT_EQ(FTSIM_EepromPeek(eeprom_, 0x210), 0x01);
        }
        EXPECT_EQ(FTSIM_GetLines(), simbus::kLinesAtRest);
        FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_POLLS, 1);
        FTSIM_ClearFaults();
        I2C_Stop();  // a fresh look at the bus: a never-ending cycle may still be running
    }
    unsigned char byte = 0;
    const I2C_Message read = {0xA0, R, 1, &byte};
    const I2C_Message write = {0xA0, 0, 1, &byte};
    int ready = 0;
    simbus::ClearObservations();
    EXPECT_EQ(I2C_WriteThenPoll(&read, 100, &ready, nullptr), I2C_BADARGUMENT);
    EXPECT_EQ(I2C_WriteThenPoll(&write, -1, &ready, nullptr), I2C_BADARGUMENT);
    EXPECT_EQ(I2C_WriteThenPoll(&write, I2C_POLL_MAX_US + 1, &ready, nullptr), I2C_BADARGUMENT);
    EXPECT_EQ(I2C_WriteThenPoll(&write, 100, nullptr, nullptr), I2C_BADARGUMENT);
    EXPECT_EQ(simbus::Calls(), "");
}

TEST_F(TransferTest, MessagesTheLinkCannotSendAreRefusedBeforeTheBus) {
    unsigned char byte = 0;
    const I2C_Message empty_read = {0xA0, R, 0, &byte};
    const I2C_Message no_buffer = {0xA0, 0, 1, nullptr};
    const I2C_Message negative = {0xA0, 0, -1, &byte};
    const I2C_Message unknown_flag = {0xA0, 0x10, 1, &byte};
    const I2C_Message good = {0xA0, 0, 0, nullptr};
    struct Bad {
        const char *name;
        const I2C_Message *messages;
        int count;
    } bad[] = {{"no messages", &good, 0},      {"null array", nullptr, 1},        {"read of 0 bytes", &empty_read, 1},
               {"null buffer", &no_buffer, 1}, {"negative length", &negative, 1}, {"unknown flag", &unknown_flag, 1}};
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        simbus::ClearObservations();
        EXPECT_EQ(I2C_Transfer(b.messages, b.count, nullptr), I2C_BADARGUMENT);
        EXPECT_EQ(simbus::Calls(), "");
    }
}

TEST_F(TransferTest, HeldDataLineIsReportedAndNothingIsSent) {
    // The bus as a program finds it: left by the conditions, SDA held low.
    // (After its own transfer the link knows the bus is free from the sample
    // taken after the stop.)
    FTSIM_SetFault(FTSIM_FAULT_SDA_HELD_LOW, 0);
    I2C_Stop();
    unsigned char byte = 0;
    const I2C_Message read = {0xA0, R, 1, &byte};
    I2C_TransferResult result = {3, 3};
    EXPECT_EQ(I2C_Transfer(&read, 1, &result), I2C_BUSSTUCK);
    EXPECT_EQ(result.message, -1);
    EXPECT_EQ(simbus::LogLines(), Lines{}) << "no start: the nine clocks and the stop find no transaction";

    unsigned char present[I2C_ADDRESS_COUNT];
    present[0x50] = 9;
    EXPECT_EQ(I2C_Scan(present), I2C_BUSSTUCK);
    EXPECT_EQ(present[0x50], 0);
}

TEST_F(TransferTest, PinReadFailingDuringTheRecoveryClocksEndsWithSclLowAndAStop) {
    FTSIM_SetFault(FTSIM_FAULT_SDA_HELD_LOW, 0);
    I2C_Stop();  // the link must look at the bus again
    simbus::ClearObservations();
    FTSIM_SetFault(FTSIM_FAULT_GETBITMODE_FROM, 2);  // the first recovery clock's sample fails
    unsigned char byte = 0;
    const I2C_Message read = {0xA0, R, 1, &byte};
    EXPECT_EQ(I2C_Transfer(&read, 1, nullptr), I2C_ERROR);
    const Lines calls = simbus::CallLines();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 2], "W 02") << "SCL low after the failed sample";
    EXPECT_EQ(calls.back(), "W 00 01 03 02") << "then a stop";
    EXPECT_EQ(FTSIM_GetLines() & 0x01, 0) << "SCL low";
}

TEST_F(TransferTest, ReadCutShortByTheMasterIsFreedByClocksThenATransferRuns) {
    FTSIM_EepromPoke(eeprom_, 0, 0x00);  // the chip holds SDA low through its byte
    // A read whose byte the master never clocks: the chip drives SDA low.
    I2C_Start();
    I2C_WriteByte(0xA1);
    ASSERT_EQ(I2C_ReadBit(), 0);
    ASSERT_EQ(I2C_ReadDataPin(), 0);
    simbus::ClearObservations();

    unsigned char byte = 0;
    const I2C_Message read = {0xA0, R, 1, &byte};
    EXPECT_EQ(I2C_Transfer(&read, 1, nullptr), I2C_OK);
    EXPECT_EQ(byte, Pattern(1));
    // The log was cleared in the middle of the first transaction ("S A1+").
    EXPECT_EQ(simbus::LogLines(), (Lines{" 00- P", "S A1+ " + std::string("0A- P")}));
}

TEST_F(TransferTest, ScanFindsEveryChipAndWritesNothing) {
    unsigned char present[I2C_ADDRESS_COUNT];
    ASSERT_EQ(I2C_Scan(present), I2C_OK);
    std::vector<int> found;
    for (int a = 0; a < I2C_ADDRESS_COUNT; ++a) {
        if (present[a] != 0) {
            found.push_back(a << 1);
        }
    }
    EXPECT_EQ(found, (std::vector<int>{0x90, 0xA0, 0xA2, 0xA4, 0xA6, 0xA8, 0xAA, 0xAC, 0xAE}));
    const Lines log = simbus::LogLines();
    ASSERT_EQ(log.size(), 128u);
    EXPECT_EQ(log[0], "S 00- P");
    EXPECT_EQ(log[0x48], "S 90+ P");
    EXPECT_EQ(log[127], "S FE- P");
}

TEST_F(TransferTest, SpeedIsOneOfTheTwoRates) {
    EXPECT_EQ(I2C_SetSpeed(100000), I2C_OK);
    EXPECT_EQ(I2C_SetSpeed(400000), I2C_OK);
    EXPECT_EQ(I2C_SetSpeed(0), I2C_BADARGUMENT);
    EXPECT_EQ(I2C_SetSpeed(1000000), I2C_BADARGUMENT);
    Bytes word = {0x00};
    Bytes data(4, 0);
    I2C_Message messages[2] = {{0xA0, 0, 1, word.data()}, {0xA0, R, 4, data.data()}};
    EXPECT_EQ(I2C_Transfer(messages, 2, nullptr), I2C_OK);
    EXPECT_EQ(data, (Bytes{Pattern(0), Pattern(1), Pattern(2), Pattern(3)}));
    EXPECT_EQ(I2C_SetSpeed(100000), I2C_OK);
}

TEST_F(TransferTest, AWholeChipReadCostsAFewAdapterCallsAsABurst) {
    Bytes word = {0x00};
    Bytes data(2048, 0);
    I2C_Message messages[2] = {{0xA0, 0, 1, word.data()}, {0xA0, R, 2048, data.data()}};
    ASSERT_EQ(I2C_Transfer(messages, 2, nullptr), I2C_OK);
    const unsigned long calls = FTSIM_GetCounter(FTSIM_COUNT_WRITES) + FTSIM_GetCounter(FTSIM_COUNT_READS) +
                                FTSIM_GetCounter(FTSIM_COUNT_GETBITMODE);
    if (kBursts) {
        // 2051 bytes of 36 states: 5 chunks of up to 15872 states, a write and a read each.
        EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_WRITES), 5u);
        EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_READS), 5u);
        EXPECT_EQ(FTSIM_GetCounter(FTSIM_COUNT_GETBITMODE), 0u) << "the bus was seen free after the last stop";
    } else {
        EXPECT_GT(calls, 2048u * 8u * 3u);
    }
}

// A link that fails part-way never hands back bytes as read.
struct LinkFault {
    const char *name;
    int fault;
    long arg;
    bool bursts;  // the path the fault belongs to
};

const LinkFault kLinkFaults[] = {
    {"FT_Read fails", FTSIM_FAULT_READ_FROM, 1, true},
    {"FT_Read fails on the second chunk", FTSIM_FAULT_READ_FROM, 2, true},
    {"the samples come one short", FTSIM_FAULT_READ_SHORT, 0, true},
    {"FT_Write fails", FTSIM_FAULT_WRITE_FROM, 1, true},
    {"FT_Write fails", FTSIM_FAULT_WRITE_FROM, 1, false},
    {"FT_Write fails in the middle", FTSIM_FAULT_WRITE_FROM, 40, false},
    {"a pin read fails", FTSIM_FAULT_GETBITMODE_FROM, 1, false},
    {"a pin read fails in the middle", FTSIM_FAULT_GETBITMODE_FROM, 30, false},
};

TEST_F(TransferTest, AFailedLinkIsAnErrorNeverData) {
    for (const LinkFault &f : kLinkFaults) {
        if (f.bursts != kBursts) {
            continue;
        }
        SCOPED_TRACE(f.name);
        Bytes word = {0x00};
        Bytes data(600, 0x5A);  // two chunks of a burst
        I2C_Message messages[2] = {{0xA0, 0, 1, word.data()}, {0xA0, R, 600, data.data()}};
        FTSIM_ClearFaults();
        FTSIM_SetFault(f.fault, f.arg);
        EXPECT_EQ(I2C_Transfer(messages, 2, nullptr), I2C_ERROR);
        FTSIM_ClearFaults();
        // The link still works once the adapter does, from a checked bus.
        EXPECT_EQ(I2C_Transfer(messages, 2, nullptr), I2C_OK);
        EXPECT_EQ(data[599], Pattern(599));
    }
}

TEST_F(TransferTest, TheClockAt400kHzIsMarkedAsDrivenTooFast) {
    FTSIM_Reset();
    FTSIM_SetLatencyMicros(1);  // the timing model on: states take their time
    const int clock = FTSIM_AddClock(0);
    ASSERT_GE(clock, 0);
    Bytes reg = {0x02};
    Bytes time(5, 0);
    I2C_Message messages[2] = {{0xA0, 0, 1, reg.data()}, {0xA0, R, 5, time.data()}};
    ASSERT_EQ(I2C_Transfer(messages, 2, nullptr), I2C_OK);
    for (const std::string &line : simbus::LogLines()) {
        EXPECT_NE(line.substr(0, 2), "! ") << line;
    }
    ASSERT_EQ(I2C_SetSpeed(I2C_SPEED_FAST), I2C_OK);
    simbus::ClearObservations();
    ASSERT_EQ(I2C_Transfer(messages, 2, nullptr), I2C_OK);
    ASSERT_EQ(I2C_SetSpeed(I2C_SPEED_STANDARD), I2C_OK);
    const Lines log = simbus::LogLines();
    ASSERT_EQ(log.size(), 3u) << simbus::Log();
    EXPECT_EQ(log[0].substr(0, 16), "S A0+ 02+ Sr A1+");
    const std::string high = kBursts ? "1.67" : "1.09";  // two states at 75000 baud, one at 57600
    EXPECT_EQ(log[1], "! SCL high for " + high + " us in a transaction with A0, whose chip needs 4.00 us");
    EXPECT_EQ(log[2].substr(0, 14), "! SCL low for ");
}

}  // namespace
