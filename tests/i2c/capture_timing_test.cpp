// The link's transactions timed on the wire: every kind of transfer at 100
// and 400 kHz goes through the simulated adapter with its capture on, and the
// times between the edges of SCL and SDA (the bus line the chips see) are
// measured from the VCD file against the I2C-bus limits of the mode. The same
// file builds once per engine of the link: with an adapter library that has
// FT_Read (the burst engine), and without it (one adapter call per
// condition), so every engine runs every kind at every speed.
//
// The timing model is off (no USB latency), so calls follow one another with
// no time between them: what is measured is what the pin states alone give,
// the shortest the wire can show.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "i2c/link.h"
#include "sim/ftsim.h"
#include "sim_bus.h"
#include "wire_timing.h"

namespace {

#ifdef TRANSFER_BY_CONDITIONS
constexpr const char *kEngine = "the engine of one call per condition";
#else
constexpr const char *kEngine = "the burst engine";
#endif

// The I2C-bus modes, each with the speed the link is set to for it.
struct Mode {
    const char *name;
    long speed;  // I2C_SetSpeed
    const wiretiming::Times &limits;
};
const Mode kModes[] = {
    {"standard mode", I2C_SPEED_STANDARD, wiretiming::kStandardMode},
    {"fast mode", I2C_SPEED_FAST, wiretiming::kFastMode},
};

// ---- The transactions -------------------------------------------------------

class CaptureTimingTest : public SimBusTest {
protected:
    void SetUpBus() override {
        dir_ = std::filesystem::temp_directory_path() / ("capture_timing_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        vcd_ = dir_ / "bus.vcd";
        FTSIM_ThermSetWriteCycle(FTSIM_AddThermometer(0), FTSIM_WC_POLLS, 1);
        eeprom_ = FTSIM_AddEeprom();
        FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_POLLS, 3);
    }
    void TearDown() override {
        FTSIM_CaptureStop();
        I2C_SetSpeed(I2C_SPEED_STANDARD);
        std::filesystem::remove_all(dir_);
    }

    // What the capture shows, once it is closed.
    wiretiming::Times Captured() {
        FTSIM_CaptureStop();
        return wiretiming::MeasureCapture(vcd_);
    }

    std::filesystem::path dir_, vcd_;
    int eeprom_ = -1;
};

TEST_F(CaptureTimingTest, EveryKindOfTransferKeepsTheModesTimesWithAMargin) {
    for (const Mode &mode : kModes) {
        SCOPED_TRACE(mode.name);
        FTSIM_Reset();
        SetUpBus();
        ASSERT_EQ(I2C_SetSpeed(mode.speed), I2C_OK);
        ASSERT_EQ(FTSIM_CaptureStart(vcd_.string().c_str()), 0);

        unsigned char config[] = {0xAC, 0x01};  // a write
        const I2C_Message write = {0x90, 0, 2, config};
        EXPECT_EQ(I2C_Transfer(&write, 1, nullptr), I2C_OK);

        unsigned char command = 0xAA, temperature[2] = {};  // a read after a repeated start
        const I2C_Message read[] = {{0x90, 0, 1, &command}, {0x90, I2C_MSG_READ, 2, temperature}};
        EXPECT_EQ(I2C_Transfer(read, 2, nullptr), I2C_OK);

        unsigned char page[] = {0x10, 0x55, 0xAA, 0x00, 0xFF};  // a page write and its polls
        const I2C_Message page_write = {0xA0, 0, 5, page};
        int ready = 0;
        EXPECT_EQ(I2C_WriteThenPoll(&page_write, 2000, &ready, nullptr), I2C_OK);
        EXPECT_EQ(ready, 1);

        unsigned char pages[2][3] = {{0x20, 0x01, 0x02}, {0x30, 0x03, 0x04}};  // pages of a run, each polled
        const I2C_Message run[] = {{0xA0, 0, 3, pages[0]}, {0xA0, 0, 3, pages[1]}};
        int done = 0;
        EXPECT_EQ(I2C_WritesThenPoll(run, 2, 2000, &done, nullptr), I2C_OK);
        EXPECT_EQ(done, 2);

        unsigned char present[I2C_ADDRESS_COUNT] = {};  // the scan
        EXPECT_EQ(I2C_Scan(present), I2C_OK);
        EXPECT_EQ(present[0x48], 1);

        unsigned char refused[] = {0x20, 0x01, 0x02};  // a byte refused
        const I2C_Message refused_write = {0xA0, 0, 3, refused};
        FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, 3);
        I2C_TransferResult result = {};
        EXPECT_EQ(I2C_Transfer(&refused_write, 1, &result), I2C_NOACK);
        EXPECT_EQ(result.byte, 1);
        FTSIM_ClearFaults();
        const I2C_Message nobody = {0xB0, 0, 0, nullptr};  // an address nobody answers
        EXPECT_EQ(I2C_Transfer(&nobody, 1, nullptr), I2C_NOACK);

        const wiretiming::Times measured = Captured();
        EXPECT_EQ(simbus::Log().find('!'), std::string::npos) << simbus::Log();
        EXPECT_GE(measured.starts, 1 + 2 + 2 + 4 + I2C_ADDRESS_COUNT + 2);
        EXPECT_EQ(measured.stops, measured.starts - 1) << "one repeated start";
        wiretiming::ExpectWithin(measured, mode.limits, std::string(mode.name) + ", " + kEngine);
    }
}

// The console's opening of a configuration read or write, condition by
// condition: the thermometer addressed, its configuration register named.
void ConsoleNamesTheConfiguration() {
    I2C_Start();
    I2C_WriteByte(0x90);
    EXPECT_EQ(I2C_ReadBit(), 0);
    I2C_WriteByte(0xAC);
    EXPECT_EQ(I2C_ReadBit(), 0);
}

// The console's waveforms keep their own pace after a transfer at another
// (standard mode paces its conditions at 10000 baud and its bursts at their
// own): each state lasts as long as on a link that never ran a transfer.
TEST_F(CaptureTimingTest, TheConsolesWaveformsAfterATransferKeepTheirOwnPace) {
    const auto console = [this] {
        EXPECT_EQ(FTSIM_CaptureStart(vcd_.string().c_str()), 0);
        ConsoleNamesTheConfiguration();
        I2C_Stop();
        return Captured();
    };
    const wiretiming::Times fresh = console();
    ASSERT_EQ(I2C_SetSpeed(I2C_SPEED_STANDARD), I2C_OK);
    unsigned char command = 0xAC, config = 0;
    const I2C_Message read[] = {{0x90, 0, 1, &command}, {0x90, I2C_MSG_READ, 1, &config}};
    ASSERT_EQ(I2C_Transfer(read, 2, nullptr), I2C_OK);
    const wiretiming::Times after = console();
    EXPECT_EQ(after.high, fresh.high) << wiretiming::Us(after.high) << " us against " << wiretiming::Us(fresh.high)
                                      << " us";
    EXPECT_EQ(after.low, fresh.low);
    EXPECT_EQ(after.su_sto, fresh.su_sto);
    const simbus::Lines log = simbus::LogLines();
    ASSERT_EQ(log.size(), 3u) << simbus::Log();
    EXPECT_EQ(log[0], "S 90+ AC+ P");
    EXPECT_EQ(log[1].rfind("S 90+ AC+ Sr 91+ ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "S 90+ AC+ P");
}

#ifndef TRANSFER_BY_CONDITIONS
// The console thermometer's fixed waveforms at its fixed 57600 baud: its
// configuration read, condition by condition. They are paced for the
// thermometer, a fast-mode part (too fast for the clock chip: see
// docs/simulator.md).
TEST_F(CaptureTimingTest, TheConsolesFixedWaveformsKeepFastModesTimes) {
    ASSERT_EQ(FTSIM_CaptureStart(vcd_.string().c_str()), 0);
    ConsoleNamesTheConfiguration();
    I2C_Start();
    I2C_WriteByte(0x91);
    EXPECT_EQ(I2C_ReadBit(), 0);
    static_cast<void>(I2C_ReadByte());
    static_cast<void>(I2C_ReadBit());
    I2C_Stop();
    I2C_Start();
    I2C_WriteByte(0x90);
    EXPECT_EQ(I2C_ReadBit(), 0);
    I2C_Stop();
    const wiretiming::Times measured = Captured();
    EXPECT_EQ(simbus::Log(), "S 90+ AC+ Sr 91+ 80- P\nS 90+ P\n");
    wiretiming::ExpectWithin(measured, kModes[1].limits, "the console's waveforms at 57600 baud");
}
#endif

}  // namespace
