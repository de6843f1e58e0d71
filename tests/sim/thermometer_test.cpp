// The DS1621-style thermometer model against its datasheet behaviour.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "chip_helpers.h"

using namespace rawbus;

namespace {

constexpr uint8_t kAddr = 0x90;

class ThermometerModelTest : public RawBusTest {
protected:
    // Conversions done at the first configuration read; unless a test says
    // otherwise, thresholds out of reach (no alarm flag) and an EEPROM copy
    // over by the first configuration read after the write.
    void SetUp() override {
        RawBusTest::SetUp();
        chip_ = FTSIM_AddThermometer(0);
        FTSIM_ThermSetConversion(chip_, FTSIM_CONV_READS, 1);
        FTSIM_ThermSetThresholds(chip_, -55, 125);
        FTSIM_ThermSetWriteCycle(chip_, FTSIM_WC_POLLS, 1);
    }
    int Config() { return ReadAfter(kAddr, {0xAC}, 1)[0]; }
    void Convert() {
        ASSERT_TRUE(WriteTransaction(kAddr, {0xAC, 0x01}));
        ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
        ASSERT_NE(Config() & 0x80, 0);
    }
    int chip_ = -1;
};

TEST_F(ThermometerModelTest, AnswersOnlyItsAddressPins) {
    FTSIM_Reset();
    FTSIM_AddThermometer(5);
    EXPECT_EQ(FTSIM_AddThermometer(13), -1) << "pins 13 & 7 = 5: the address is taken";
    EXPECT_FALSE(WriteTransaction(0x90, {}));
    EXPECT_TRUE(WriteTransaction(0x9A, {}));
    EXPECT_EQ(Log(), "S 90- P\nS 9A+ P\n");
}

TEST_F(ThermometerModelTest, RegistersBeforeAnyConversion) {
    FTSIM_Reset();
    FTSIM_AddThermometer(0);
    EXPECT_EQ(ReadAfter(kAddr, {0xAA}, 2), (std::vector<uint8_t>{0xC4, 0x00})) << "-60 C until a conversion";
    EXPECT_EQ(Config(), 0x80);
    // TH and TL as a part fresh from the factory holds them in its EEPROM.
    EXPECT_EQ(ReadAfter(kAddr, {0xA1}, 2), (std::vector<uint8_t>{0x0F, 0x00})) << "TH +15 C";
    EXPECT_EQ(ReadAfter(kAddr, {0xA2}, 2), (std::vector<uint8_t>{0x0A, 0x00})) << "TL +10 C";
}

TEST_F(ThermometerModelTest, ConversionLatchesTemperatureCounterAndSlope) {
    struct Case {
        double celsius;
        uint8_t msb, lsb;
    };
    const Case cases[] = {
        {25.5, 0x19, 0x80},  {25.0, 0x19, 0x00},  {25.74, 0x19, 0x80}, {25.76, 0x1A, 0x00},
        {0.0, 0x00, 0x00},   {-0.5, 0xFF, 0x80},  {-0.3, 0xFF, 0x80},  {-25.0, 0xE7, 0x00},
        {125.0, 0x7D, 0x00}, {-55.0, 0xC9, 0x00}, {200.0, 0x7D, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.celsius);
        FTSIM_ThermSetCelsius(chip_, c.celsius);
        Convert();
        EXPECT_EQ(ReadAfter(kAddr, {0xAA}, 2), (std::vector<uint8_t>{c.msb, c.lsb}));
        const int counter = ReadAfter(kAddr, {0xA8}, 1)[0];
        const int slope = ReadAfter(kAddr, {0xA9}, 1)[0];
        ASSERT_GT(slope, 0);
        EXPECT_LE(counter, slope);
        // The chip's high-resolution formula gives the temperature back.
        const double precise = static_cast<int8_t>(c.msb) - 0.25 + static_cast<double>(slope - counter) / slope;
        EXPECT_NEAR(precise, std::fmin(c.celsius, 125.0), 0.5 / slope + 1e-9);
    }
}

TEST_F(ThermometerModelTest, RawBytesAreLatchedByTheNextConversion) {
    struct Case {
        int msb, lsb, counter, slope;
    };
    const Case cases[] = {{0x19, 0x80, 40, 100}, {0x00, 0x00, 0, 0}, {0xE7, 0x00, 150, 100}, {0xFF, 0x80, 0x10, 0x10}};
    for (const Case &c : cases) {
        FTSIM_ThermSetRaw(chip_, c.msb, c.lsb, c.counter, c.slope);
        Convert();
        EXPECT_EQ(ReadAfter(kAddr, {0xAA}, 2), (std::vector<uint8_t>{uint8_t(c.msb), uint8_t(c.lsb)}));
        EXPECT_EQ(ReadAfter(kAddr, {0xA8}, 1)[0], c.counter);
        EXPECT_EQ(ReadAfter(kAddr, {0xA9}, 1)[0], c.slope);
    }
}

TEST_F(ThermometerModelTest, OneShotConversionSetsDoneAfterItsTime) {
    FTSIM_ThermSetConversion(chip_, FTSIM_CONV_READS, 3);
    FTSIM_ThermSetCelsius(chip_, 30.0);
    ASSERT_TRUE(WriteTransaction(kAddr, {0xAC, 0x01}));
    ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
    EXPECT_EQ(Config(), 0x01);
    EXPECT_EQ(Config(), 0x01);
    EXPECT_EQ(Config(), 0x81) << "done on the third configuration read";
    EXPECT_EQ(Config(), 0x81);
    EXPECT_EQ(ReadAfter(kAddr, {0xAA}, 1)[0], 30);
    EXPECT_EQ(FTSIM_ThermConversions(chip_), 1);
    // One shot: the next reading needs a new Start Convert.
    FTSIM_ThermSetCelsius(chip_, 31.0);
    for (int i = 0; i < 4; ++i) {
        (void)Config();
    }
    EXPECT_EQ(ReadAfter(kAddr, {0xAA}, 1)[0], 30);
}

TEST_F(ThermometerModelTest, ContinuousModeKeepsConvertingUntilStopped) {
    FTSIM_ThermSetConversion(chip_, FTSIM_CONV_READS, 1);
    FTSIM_ThermSetCelsius(chip_, 20.0);
    ASSERT_TRUE(WriteTransaction(kAddr, {0xAC, 0x00}));
    ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
    EXPECT_EQ(Config(), 0x80);
    FTSIM_ThermSetCelsius(chip_, 22.0);
    (void)Config();
    EXPECT_EQ(ReadAfter(kAddr, {0xAA}, 1)[0], 22);
    ASSERT_TRUE(WriteTransaction(kAddr, {0x22}));
    FTSIM_ThermSetCelsius(chip_, 24.0);
    (void)Config();
    EXPECT_EQ(ReadAfter(kAddr, {0xAA}, 1)[0], 22);
}

TEST_F(ThermometerModelTest, ConversionThatNeverEnds) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "configured never" : "fault");
        FTSIM_ClearFaults();
        FTSIM_ThermSetConversion(chip_, variant == 0 ? FTSIM_CONV_NEVER : FTSIM_CONV_READS, 1);
        if (variant == 1) {
            FTSIM_SetFault(FTSIM_FAULT_THERM_NEVER_DONE, 0);
        }
        ASSERT_TRUE(WriteTransaction(kAddr, {0xAC, 0x01}));
        ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(Config() & 0x80, 0);
        }
    }
}

TEST_F(ThermometerModelTest, ConfigurationWriteKeepsReadOnlyBits) {
    struct Case {
        int before, written, after;
    };
    // Every write starts the EEPROM copy of POL and 1SHOT: NVB (0x10) reads
    // 1 until it ends, whatever bit 4 of the value written.
    const Case cases[] = {
        {0x80, 0x01, 0x91},  // 1SHOT set
        {0x81, 0x02, 0x92},  // POL set, 1SHOT cleared
        {0x80, 0xFC, 0xF0},  // DONE is not set by a write; THF and TLF written 1 are
        {0x80, 0xEC, 0xF0},  // the same with bit 4 written 0
        {0xE1, 0x01, 0x91},  // writing 0 clears THF and TLF
        {0xE1, 0x61, 0xF1},  // writing 1 keeps a set flag set
        {0x81, 0x41, 0xD1},  // and sets a clear one: the strict case, which shows a driver writing 1
        {0xE1, 0x41, 0xD1},  // one at a time
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        FTSIM_ThermSetConfig(chip_, c.before);
        ASSERT_TRUE(WriteTransaction(kAddr, {0xAC, uint8_t(c.written)}));
        EXPECT_EQ(FTSIM_ThermGetConfig(chip_), c.after);
        EXPECT_EQ(Config(), c.after & ~0x10) << "the copy is over at the first read";
    }
}

TEST_F(ThermometerModelTest, ThresholdsAndTheirFlags) {
    ASSERT_TRUE(WriteTransaction(kAddr, {0xA1, 0x1E, 0x80}));  // TH 30.5
    ASSERT_TRUE(WriteTransaction(kAddr, {0xA2, 0xFB, 0x00}));  // TL -5
    EXPECT_EQ(ReadAfter(kAddr, {0xA1}, 2), (std::vector<uint8_t>{0x1E, 0x80}));
    EXPECT_EQ(ReadAfter(kAddr, {0xA2}, 2), (std::vector<uint8_t>{0xFB, 0x00}));
    FTSIM_ThermSetCelsius(chip_, 30.5);
    Convert();
    EXPECT_EQ(Config() & 0x60, 0x40);
    FTSIM_ThermSetCelsius(chip_, -5.0);
    ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
    EXPECT_EQ(Config() & 0x60, 0x60) << "flags stay set until written 0";
}

TEST_F(ThermometerModelTest, ReadWithoutCommandRepeatsTheLastOne) {
    FTSIM_ThermSetCelsius(chip_, 19.0);
    Convert();
    (void)ReadAfter(kAddr, {0xAA}, 1);
    Start();
    WriteByte(0x91);
    EXPECT_EQ(ReadByte(true), 19);
    EXPECT_EQ(ReadByte(true), 0x00);
    EXPECT_EQ(ReadByte(false), 0xFF) << "nothing past the register";
    Stop();
}

TEST_F(ThermometerModelTest, MillisecondConversionTime) {
    FTSIM_ThermSetConversion(chip_, FTSIM_CONV_MILLIS, 0);
    ASSERT_TRUE(WriteTransaction(kAddr, {0xAC, 0x01}));
    ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
    EXPECT_EQ(Config(), 0x81);
    FTSIM_ThermSetConversion(chip_, FTSIM_CONV_MILLIS, 60000);
    ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
    EXPECT_EQ(Config(), 0x01);
}

TEST_F(ThermometerModelTest, DriftWandersAFewTenths) {
    FTSIM_ThermSetCelsius(chip_, 21.0);
    FTSIM_ThermSetDrift(chip_, 1);
    for (int i = 0; i < 20; ++i) {
        Convert();
        const auto t = ReadAfter(kAddr, {0xAA}, 1)[0];
        EXPECT_GE(t, 20);
        EXPECT_LE(t, 21);
    }
}

// ---- Thermostat ------------------------------------------------------------

// TH and TL sit in EEPROM: a write of either starts a copy (up to 10 ms on
// the chip) during which NVB reads 1; the copy starts at the stop.
TEST_F(ThermometerModelTest, ThresholdAndConfigurationWritesSetNvbUntilTheCopyEnds) {
    struct Case {
        const char *what;
        uint8_t command, msb, lsb;
    };
    const Case cases[] = {{"TH", 0xA1, 0x1E, 0x80}, {"TL", 0xA2, 0xFB, 0x00}, {"configuration", 0xAC, 0x01, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto write = [&c] {
            return c.command == 0xAC ? WriteTransaction(kAddr, {c.command, c.msb})
                                     : WriteTransaction(kAddr, {c.command, c.msb, c.lsb});
        };
        FTSIM_ThermSetWriteCycle(chip_, FTSIM_WC_POLLS, 3);
        ASSERT_TRUE(write());
        EXPECT_EQ(Config() & 0x10, 0x10);
        EXPECT_EQ(Config() & 0x10, 0x10);
        EXPECT_EQ(Config() & 0x10, 0) << "clear at the third read";

        // Timed: a copy of a minute is still running; one of no time is over.
        FTSIM_ThermSetWriteCycle(chip_, FTSIM_WC_MICROS, 60'000'000);
        ASSERT_TRUE(write());
        EXPECT_EQ(Config() & 0x10, 0x10);
        FTSIM_ThermSetWriteCycle(chip_, FTSIM_WC_MICROS, 0);
        EXPECT_EQ(Config() & 0x10, 0);
    }
    // Reads, conversions and the thermometer's other commands start no copy.
    ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
    (void)ReadAfter(kAddr, {0xA1}, 2);
    EXPECT_EQ(FTSIM_ThermGetConfig(chip_) & 0x10, 0);
    EXPECT_EQ(Log().find('!'), std::string::npos) << Log();
}

TEST_F(ThermometerModelTest, AWriteBeforeTheCopyEndsIsTakenAndMarked) {
    FTSIM_ThermSetWriteCycle(chip_, FTSIM_WC_NEVER, 0);
    ASSERT_TRUE(WriteTransaction(kAddr, {0xA1, 0x1E, 0x00}));
    ASSERT_TRUE(WriteTransaction(kAddr, {0xA2, 0x14, 0x80}));
    EXPECT_EQ(Log(),
              "S 90+ A1+ 1E+ 00+ P\n"
              "! write to TL of 90 while NVB is set: the EEPROM copy of the last write has not ended\n"
              "S 90+ A2+ 14+ 80+ P\n");
    EXPECT_EQ(ReadAfter(kAddr, {0xA2}, 2), (std::vector<uint8_t>{0x14, 0x80}));
}

TEST_F(ThermometerModelTest, FaultNvbNeverClears) {
    FTSIM_SetFault(FTSIM_FAULT_THERM_NV_BUSY, 0);
    ASSERT_TRUE(WriteTransaction(kAddr, {0xAC, 0x01}));
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(Config(), 0x91);
    }
    FTSIM_ClearFaults();
    EXPECT_EQ(Config(), 0x81) << "the copy was over long ago";
}

// The datasheet: THF is set when a conversion gives a temperature >= TH, TLF
// when it gives one <= TL; each stays set until written 0, whatever later
// conversions give.
TEST_F(ThermometerModelTest, AlarmFlagsAreSetByConversionsThatReachTheThresholds) {
    struct Case {
        double tl, th, celsius;
        int flags;  // THF 0x40, TLF 0x20
    };
    const Case cases[] = {
        {18, 22, 21.5, 0x00},   {18, 22, 22, 0x40},   {18, 22, 22.5, 0x40},    {18, 22, 18, 0x20},
        {18, 22, 17.5, 0x20},   {18, 22, 18.5, 0x00}, {-10.5, 0, -10.5, 0x20}, {-10.5, 0, -10, 0x00},
        {-10.5, 0, -0.5, 0x00}, {-10.5, 0, 0, 0x40},  {-55, 125, 125, 0x40},   {-55, 125, -55, 0x20},
        {20, 20, 20, 0x60},     {-55, -55, 30, 0x40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "TL " << c.tl << ", TH " << c.th << ", " << c.celsius << " C");
        ASSERT_EQ(FTSIM_ThermSetThresholds(chip_, c.tl, c.th), 0);
        ASSERT_TRUE(WriteTransaction(kAddr, {0xAC, 0x01}));  // flags written 0
        FTSIM_ThermSetCelsius(chip_, c.celsius);
        EXPECT_EQ(Config() & 0x60, 0) << "no flag before the conversion";
        ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
        EXPECT_EQ(Config() & 0xE0, 0x80 | c.flags);
    }
    // Sticky: a conversion back between the thresholds leaves both set.
    ASSERT_EQ(FTSIM_ThermSetThresholds(chip_, 18, 22), 0);
    ASSERT_TRUE(WriteTransaction(kAddr, {0xAC, 0x01}));
    for (const double celsius : {25.0, 15.0, 20.0}) {
        FTSIM_ThermSetCelsius(chip_, celsius);
        ASSERT_TRUE(WriteTransaction(kAddr, {0xEE}));
        ASSERT_NE(Config() & 0x80, 0);
    }
    EXPECT_EQ(Config() & 0x60, 0x60);
}

TEST_F(ThermometerModelTest, ThresholdsTheControlCallRefuses) {
    EXPECT_EQ(FTSIM_ThermSetThresholds(chip_, 20.25, 30), -1) << "not a half degree";
    EXPECT_EQ(FTSIM_ThermSetThresholds(chip_, -55.5, 30), -1);
    EXPECT_EQ(FTSIM_ThermSetThresholds(chip_, 10, 125.5), -1);
    EXPECT_EQ(FTSIM_ThermSetThresholds(chip_ + 1, 10, 20), -1) << "no such chip";
    EXPECT_EQ(ReadAfter(kAddr, {0xA2}, 2), (std::vector<uint8_t>{0xC9, 0x00})) << "as the fixture set them";
    EXPECT_EQ(ReadAfter(kAddr, {0xA1}, 2), (std::vector<uint8_t>{0x7D, 0x00}));
}

// The bus's Nth start of conversion, to whichever thermometer, is refused:
// its command byte is not acknowledged and nothing starts.
TEST_F(ThermometerModelTest, FaultRefusesOneStartOfConversion) {
    const int second = FTSIM_AddThermometer(3);
    FTSIM_SetFault(FTSIM_FAULT_THERM_START_NACK, 3);
    EXPECT_TRUE(WriteTransaction(kAddr, {0xEE}));
    EXPECT_TRUE(WriteTransaction(0x96, {0xEE}));
    EXPECT_FALSE(WriteTransaction(kAddr, {0xEE}));
    EXPECT_TRUE(WriteTransaction(0x96, {0xEE}));
    EXPECT_TRUE(WriteTransaction(kAddr, {0xEE}));
    EXPECT_EQ(FTSIM_ThermConversions(chip_), 2);
    EXPECT_EQ(FTSIM_ThermConversions(second), 2);
    EXPECT_EQ(Log(), "S 90+ EE+ P\nS 96+ EE+ P\nS 90+ EE- P\nS 96+ EE+ P\nS 90+ EE+ P\n");
}

TEST_F(ThermometerModelTest, SwingMovesTheTemperatureAroundTheSetOne) {
    FTSIM_ThermSetCelsius(chip_, 20);
    FTSIM_ThermSetSwing(chip_, 4, 0.2);
    // Conversions at whatever moments this machine manages, until both ends
    // of the swing have shown (a slow machine needs more of them).
    int lowest = 127, highest = -128;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((lowest > 17 || highest < 23) && std::chrono::steady_clock::now() < end) {
        Convert();
        const int whole = static_cast<int8_t>(ReadAfter(kAddr, {0xAA}, 1)[0]);
        lowest = std::min(lowest, whole);
        highest = std::max(highest, whole);
    }
    EXPECT_LE(lowest, 17);
    EXPECT_GE(highest, 23);
    EXPECT_GE(lowest, 16);
    EXPECT_LE(highest, 24);
}

}  // namespace
