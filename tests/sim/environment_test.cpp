// FTSIM_* variables, applied through FTSIM_ConfigureFromEnvironment in this
// process (FT_Open applies them the first time it runs; see the ctest cases
// in CMakeLists.txt for that path).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "chip_helpers.h"

using namespace rawbus;

namespace {

// Every variable the tests set; SetUp and TearDown unset them all, so no value from the shell or
// an earlier test reaches a configuration.
constexpr const char *kVariables[] = {"FTSIM_DEVICES",      "FTSIM_TEMP",       "FTSIM_TEMP_RAW", "FTSIM_CONVERSION",
                                      "FTSIM_WRITE_CYCLE",  "FTSIM_LATENCY_US", "FTSIM_FAULT",    "FTSIM_CAPTURE",
                                      "FTSIM_LOG",          "FTSIM_CLOCK",      "FTSIM_EEPROM",   "FTSIM_TEMP_SWING",
                                      "FTSIM_THERM_LIMITS", "FTSIM_THERM_WRITE"};

class EnvironmentTest : public RawBusTest {
protected:
    void SetUp() override {
        RawBusTest::SetUp();
        for (const char *name : kVariables) {
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char *name : kVariables) {
            unsetenv(name);
        }
        // Resets after unsetting, so state applied by this test's configuration does not reach the
        // next test.
        FTSIM_Reset();
    }
    // Applies the variables; returns what went to stderr.
    std::string Configure(int expected) {
        // Stderr is where refused variables are named; a configuration that succeeds writes
        // nothing there, which tests check as an empty string.
        testing::internal::CaptureStderr();
        EXPECT_EQ(FTSIM_ConfigureFromEnvironment(), expected);
        return testing::internal::GetCapturedStderr();
    }
    // S 90 EE P, done polling, then the two temperature bytes.
    std::vector<uint8_t> Measure(uint8_t address = 0x90) {
        // Writes 0x01 with command 0xAC and starts a conversion with 0xEE. The loop condition then
        // reads the 0xAC byte until bit 0x80 is set, at most five times, and command 0xAA returns
        // the two temperature bytes.
        WriteTransaction(address, {0xAC, 0x01});
        WriteTransaction(address, {0xEE});
        for (int i = 0; i < 5 && (ReadAfter(address, {0xAC}, 1)[0] & 0x80) == 0; ++i) {
        }
        return ReadAfter(address, {0xAA}, 2);
    }
};

TEST_F(EnvironmentTest, MalformedVariablesAreNamedAndChangeNothing) {
    struct Case {
        const char *name, *value;
    };
    // Refusals cover unknown words, units the parser does not take (23.5C, 5ms, 1ms), values out
    // of range such as a temperature of 300 or a raw byte of 256, a duplicate thermometer, an
    // empty capture path, impossible dates and times, and more temperatures than thermometers.
    const Case cases[] = {
        {"FTSIM_DEVICES", "therm:8"},
        {"FTSIM_DEVICES", "thermometer"},
        {"FTSIM_DEVICES", "eeprom,clock"},
        {"FTSIM_DEVICES", "therm:1,therm:1"},
        {"FTSIM_DEVICES", "eeprom:2"},
        {"FTSIM_TEMP", "warm"},
        {"FTSIM_TEMP", "23.5C"},
        {"FTSIM_TEMP", "300"},
        {"FTSIM_TEMP_RAW", "25,0,1"},
        {"FTSIM_TEMP_RAW", "0x19,0x80,40,256"},
        {"FTSIM_CONVERSION", "750"},
        {"FTSIM_CONVERSION", "fast"},
        {"FTSIM_CONVERSION", "-3reads"},
        {"FTSIM_WRITE_CYCLE", "5ms"},
        {"FTSIM_LATENCY_US", "1ms"},
        {"FTSIM_LATENCY_US", "-1"},
        {"FTSIM_FAULT", "nack"},
        {"FTSIM_FAULT", "nack:0"},
        {"FTSIM_FAULT", "open:3"},
        {"FTSIM_FAULT", "sda-high"},
        {"FTSIM_CAPTURE", ""},
        {"FTSIM_LOG", "/nonexistent/dir/log"},
        {"FTSIM_CLOCK", "2027-02-29 12:00:00"},
        {"FTSIM_CLOCK", "2027-12-31"},
        {"FTSIM_CLOCK", "2027-12-31 24:00:00"},
        {"FTSIM_CLOCK", "31/12/2027 23:59:59"},
        {"FTSIM_CLOCK", "2027-12-31 23:59:59 stopped"},
        {"FTSIM_CLOCK", "2027-12-31 23:59:59x"},
        {"FTSIM_TEMP", "20,21"},  // two temperatures, one thermometer
        {"FTSIM_TEMP_SWING", "3"},
        {"FTSIM_TEMP_SWING", "3,0"},
        {"FTSIM_TEMP_SWING", "-1,60"},
        {"FTSIM_THERM_LIMITS", "20.25,30"},
        {"FTSIM_THERM_LIMITS", "10"},
        {"FTSIM_THERM_LIMITS", "-55.5,20"},
        {"FTSIM_THERM_LIMITS", "10,126"},
        {"FTSIM_THERM_WRITE", "10ms"},
        {"FTSIM_FAULT", "therm-start-nack"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Each case starts from a reset with one EEPROM added by hand; after the refusal its cell
        // 0 must still read 0xFF, the erased value, so the refused variable changed no devices.
        FTSIM_Reset();
        const int eeprom = FTSIM_AddEeprom();
        setenv(c.name, c.value, 1);
        const std::string message = Configure(-1);
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
        unsetenv(c.name);
        EXPECT_EQ(FTSIM_EepromPeek(eeprom, 0), 0xFF) << "the bus is as it was";
    }
}

// FTSIM_EEPROM at open: the file's 2048 bytes, or an erased chip where no
// file is yet; any other file is refused and left as it was. (Writing back at
// exit is checked end to end by the bustool tests.)
TEST_F(EnvironmentTest, EepromFileGivesTheChipItsContents) {
    const std::string dir = testing::TempDir() + "ftsim_eeprom_file_";
    const std::string image = dir + "image.bin";
    // Cell i holds i % 251, so cells at the same offset in different 256-byte blocks differ and a
    // wrong block mapping would show; cell 0x7FF gets 2047 % 251 = 39.
    std::string bytes(2048, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(i % 251);
    }
    std::ofstream(image, std::ios::binary) << bytes;
    setenv("FTSIM_DEVICES", "eeprom", 1);
    setenv("FTSIM_EEPROM", image.c_str(), 1);
    EXPECT_EQ(Configure(0), "");
    // FTSIM_DEVICES lists only the EEPROM, so it is chip index 0.
    const int chip = 0;
    EXPECT_EQ(FTSIM_EepromPeek(chip, 0x000), 0);
    EXPECT_EQ(FTSIM_EepromPeek(chip, 0x7FF), 0x7FF % 251);

    const std::string missing = dir + "missing.bin";
    std::filesystem::remove(missing);
    setenv("FTSIM_EEPROM", missing.c_str(), 1);
    EXPECT_EQ(Configure(0), "");
    EXPECT_EQ(FTSIM_EepromPeek(chip, 0x000), 0xFF) << "erased";
    EXPECT_FALSE(std::filesystem::exists(missing)) << "made at exit, not at open";

    struct Bad {
        const char *name;
        std::string path;
        std::string contents;  // written first unless the path is a folder or has none
    };
    const Bad bad[] = {
        {"one byte short", dir + "short.bin", std::string(2047, 'x')},
        {"one byte long", dir + "long.bin", std::string(2049, 'x')},
        {"empty", dir + "empty.bin", ""},
        {"a folder", testing::TempDir(), ""},
        {"a folder that is not there", dir + "no/such/folder/chip.bin", ""},
        {"no path", "", ""},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        // Files are written only for .bin paths outside the missing folder: the empty case makes a
        // zero-byte file, while the folder and no-path cases write nothing.
        if (b.path.find(".bin") != std::string::npos && b.path.find("no/such") == std::string::npos) {
            std::ofstream(b.path, std::ios::binary) << b.contents;
        }
        setenv("FTSIM_EEPROM", b.path.c_str(), 1);
        const std::string message = Configure(-1);
        EXPECT_NE(message.find("FTSIM_EEPROM"), std::string::npos) << message;
        // The short and long files must come through a refusal unchanged.
        if (!b.contents.empty()) {
            std::ifstream in(b.path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), b.contents) << "left as it was";
        }
    }
}

TEST_F(EnvironmentTest, NothingSetGivesTheDemoBus) {
    EXPECT_EQ(Configure(0), "");
    EXPECT_TRUE(WriteTransaction(0x90, {}));
    EXPECT_TRUE(WriteTransaction(0xA0, {}));
    EXPECT_FALSE(WriteTransaction(0x92, {}));
    // About one full-speed USB transfer per call; zero it again for the test's pace.
    FTSIM_SetLatencyMicros(0);
    // The demo thermometer's configuration has bit 0x80 set, the bit Measure polls for.
    EXPECT_EQ(FTSIM_ThermGetConfig(0) & 0x80, 0x80);
}

TEST_F(EnvironmentTest, DevicesTemperatureConversionAndFaults) {
    // Spaces around entries are accepted. therm:3 answers at 0x96 and the bare therm at 0x90;
    // listing devices replaces the demo bus, so 0xA0 goes unanswered while the clock at select 1
    // answers at 0xA2.
    setenv("FTSIM_DEVICES", " therm:3 , clock:1,therm", 1);
    setenv("FTSIM_TEMP", "-10.5", 1);
    setenv("FTSIM_CONVERSION", "2reads", 1);
    setenv("FTSIM_LATENCY_US", "0", 1);
    setenv("FTSIM_FAULT", "nack:2", 1);
    EXPECT_EQ(Configure(0), "");
    // nack:2 would refuse bytes of the measurements below, so it is cleared once applied.
    FTSIM_ClearFaults();
    // -10.5 reads back as 0xF5 0x80: 0xF5 is -11 in two's complement and 0x80 adds half a degree;
    // the single FTSIM_TEMP value reaches both thermometers.
    EXPECT_EQ(Measure(0x96), (std::vector<uint8_t>{0xF5, 0x80}));
    EXPECT_EQ(Measure(0x90), (std::vector<uint8_t>{0xF5, 0x80}));
    EXPECT_TRUE(WriteTransaction(0xA2, {})) << "the clock";
    EXPECT_FALSE(WriteTransaction(0xA0, {}));

    setenv("FTSIM_DEVICES", "therm", 1);
    setenv("FTSIM_TEMP_RAW", "0x19,0x80,40,0x64", 1);
    unsetenv("FTSIM_TEMP");
    // FTSIM_FAULT is still set, so this configuration applies nack:2 again.
    EXPECT_EQ(Configure(0), "");
    WriteTransaction(0x90, {0xAC, 0x01});
    EXPECT_EQ(Log(), "S 90+ AC- 01+ P\n") << "nack:2 refuses the second byte of every transaction";
    FTSIM_ClearFaults();
    EXPECT_EQ(Measure(), (std::vector<uint8_t>{0x19, 0x80}));
    EXPECT_EQ(ReadAfter(0x90, {0xA8}, 1)[0], 40);

    setenv("FTSIM_DEVICES", "none", 1);
    setenv("FTSIM_FAULT", "sda-low,d1-high,therm-never-done", 1);
    EXPECT_EQ(Configure(0), "");
    EXPECT_EQ(FTSIM_GetLines() & kSdaBus, 0);
}

TEST_F(EnvironmentTest, ThermometersTemperaturesThresholdsCopyTimeAndFaults) {
    setenv("FTSIM_DEVICES", "therm:0,therm:2", 1);
    setenv("FTSIM_TEMP", "-5, 30.5", 1);
    setenv("FTSIM_THERM_LIMITS", "-5,30", 1);
    setenv("FTSIM_THERM_WRITE", "2reads", 1);
    setenv("FTSIM_CONVERSION", "1reads", 1);
    setenv("FTSIM_LATENCY_US", "0", 1);
    setenv("FTSIM_FAULT", "therm-start-nack:3", 1);
    EXPECT_EQ(Configure(0), "");
    // Temperatures go to the thermometers in listed order: -5 reads as 0xFB 0x00 at 0x90, and 30.5
    // as 0x1E 0x80 at 0x94, select 2.
    EXPECT_EQ(Measure(0x90), (std::vector<uint8_t>{0xFB, 0x00}));
    EXPECT_EQ(ReadAfter(0x90, {0xAC}, 1)[0], 0xA1) << "TLF: -5 C reached TL, and NVB clear at the second read";
    EXPECT_EQ(Measure(0x94), (std::vector<uint8_t>{0x1E, 0x80}));
    EXPECT_EQ(ReadAfter(0x94, {0xAC}, 1)[0], 0xC1) << "THF: 30.5 C reached TH";
    // The low limit -5 also reads back from the second thermometer, in the temperature's two-byte
    // form.
    EXPECT_EQ(ReadAfter(0x94, {0xA2}, 2), (std::vector<uint8_t>{0xFB, 0x00}));
    // The two Measure calls above made the first and second starts, counted across both
    // thermometers, so this start at 0x90 is the third; the fourth is accepted.
    EXPECT_FALSE(WriteTransaction(0x90, {0xEE})) << "the third start of conversion is refused";
    EXPECT_TRUE(WriteTransaction(0x90, {0xEE}));

    setenv("FTSIM_DEVICES", "therm", 1);
    setenv("FTSIM_TEMP", "20", 1);
    setenv("FTSIM_TEMP_SWING", "4,0.2", 1);
    setenv("FTSIM_FAULT", "therm-nv-busy", 1);
    EXPECT_EQ(Configure(0), "");
    WriteTransaction(0x90, {0xAC, 0x01});
    // FTSIM_THERM_WRITE is still 2reads, so without the fault bit 0x10 would clear by the second
    // read; with therm-nv-busy it stays set through all five.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ReadAfter(0x90, {0xAC}, 1)[0] & 0x10, 0x10);
    }
    FTSIM_ClearFaults();
    std::set<int> seen;
    // Thirty readings 10 ms apart must show at least three distinct whole degrees.
    for (int i = 0; i < 30; ++i) {
        seen.insert(Measure()[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(seen.size(), 3u) << "the temperature swings";
}

TEST_F(EnvironmentTest, ClockStartsAtTheGivenDateFrozenOrRunning) {
    setenv("FTSIM_DEVICES", "clock:1", 1);
    setenv("FTSIM_LATENCY_US", "0", 1);
    // A leading space is accepted; frozen holds the clock at the given second, so the read below
    // is exact.
    setenv("FTSIM_CLOCK", " 2027-12-31 23:59:59 frozen", 1);
    EXPECT_EQ(Configure(0), "");
    // Control, hundredths, seconds, minutes, hours, year 3 and day 31, Friday and December.
    EXPECT_EQ(ReadAfter(0xA2, {0x00}, 7), (std::vector<uint8_t>{0x00, 0x00, 0x59, 0x59, 0x23, 0xF1, 0xB2}));
    FTSIM_ClockAdvance(0, 100);
    EXPECT_EQ(ReadAfter(0xA2, {0x05}, 2), (std::vector<uint8_t>{0x01, 0xC1})) << "Saturday 1 January, year 0";

    setenv("FTSIM_CLOCK", "2028-02-28 23:59:59", 1);
    EXPECT_EQ(Configure(0), "");
    // A running clock may pass midnight before this read, so either 28 February (weekday 1, 0x22)
    // or 29 February (weekday 2, 0x42) is accepted.
    const std::vector<uint8_t> start = ReadAfter(0xA2, {0x05}, 2);
    EXPECT_TRUE(start == (std::vector<uint8_t>{0x28, 0x22}) || start == (std::vector<uint8_t>{0x29, 0x42}));
    // Waits up to 300 × 10 ms, about 3 s, for the day to turn.
    for (int i = 0; i < 300 && ReadAfter(0xA2, {0x05}, 1)[0] != 0x29; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadAfter(0xA2, {0x05}, 2), (std::vector<uint8_t>{0x29, 0x42})) << "running: 29 February";
}

TEST_F(EnvironmentTest, LogFileGetsEachTransactionAsItEnds) {
    const auto path = std::filesystem::temp_directory_path() / ("ftsim_log_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(path);
    setenv("FTSIM_LOG", path.c_str(), 1);
    setenv("FTSIM_LATENCY_US", "0", 1);
    EXPECT_EQ(Configure(0), "");
    WriteTransaction(0x90, {0xEE});
    Start();
    // No device answers at 0x92, so the address is refused and later logged as 92-.
    WriteByte(0x92);
    // Rereads the whole file on each call, so each check sees what has been written so far.
    const auto contents = [&] {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(contents(), "S 90+ EE+ P\n") << "an unfinished transaction is not written yet";
    Stop();
    EXPECT_EQ(contents(), "S 90+ EE+ P\nS 92- P\n");
    std::filesystem::remove(path);
}

}  // namespace
