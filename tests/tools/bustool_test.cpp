// bustool end to end: exact console text, exit status, and what reached the
// wire (the simulated adapter's transaction log) or the port (the twin's
// access trace).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"
#include "sim_bus.h"

namespace {

using tooltest::Outcome;
using tooltest::ReadFile;
using tooltest::Status;
using tooltest::WriteFile;
using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

// Size of the simulated EEPROM in bytes, so addresses run 0 to 0x7ff; the tests derive from it the
// erased image, the 128 page writes of a load (2048 / 16), the 129 dump lines (header plus 2048 /
// 16) and the 2047- and 2049-byte files that load must refuse.
constexpr int kEepromSize = 2048;

// Fixture for running the console program and its twin against the simulated adapter, then reading
// back what they logged; each test gets its own file names under the test temporary directory so
// tests never read each other's log or trace.
class BusTool : public ::testing::Test {
protected:
    // Runs before every test, so each test starts with no wire log and no port trace; the tests
    // rely on an absent file reading as "" to prove that nothing reached the bus or the port.
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A name prefix, not a directory: Path() appends directly, giving for example
        // "<tmp>bustool_TempAddressesTheChipByIndex_wire.log"; dir_.substr(0, dir_.rfind('/'))
        // later recovers the temporary directory itself.
        dir_ = ::testing::TempDir() + "bustool_" + info->name() + "_";
        log_ = Path("wire.log");
        trace_ = Path("port.trace");
        // Leftovers from an earlier run of the same test would otherwise be appended to or read as
        // this run's traffic, and the tests that expect "" would fail.
        std::remove(log_.c_str());
        std::remove(trace_.c_str());
    }

    // Plain concatenation onto the per-test prefix, so every file a test creates carries the
    // test's name and cannot clash with another test's.
    std::string Path(const std::string &name) const { return dir_ + name; }

    // The simulated bus: `devices` as FTSIM_DEVICES, no latency, quick
    // conversions and write cycles, every transaction logged.
    Env Bus(const std::string &devices, const Env &extra = {}) const {
        // The defaults speed the simulated chips up (no latency, a conversion done after two
        // reads, a write cycle over after two polls) and send every transaction to log_ and every
        // port access to trace_.
        Env env{
            {"LD_LIBRARY_PATH", SIM_LIBRARY_DIR}, {"FTSIM_DEVICES", devices},      {"FTSIM_LATENCY_US", "0"},
            {"FTSIM_CONVERSION", "2reads"},       {"FTSIM_WRITE_CYCLE", "2polls"}, {"FTSIM_LOG", log_},
            {"BUSTOOL_TEST_PORT_TRACE", trace_},
        };
        // std::map operator[] overwrites, so an entry in `extra` replaces a default: Bus("eeprom",
        // {{"FTSIM_WRITE_CYCLE", "1polls"}}) drops "2polls", and a case may even replace
        // FTSIM_DEVICES.
        for (const auto &[name, value] : extra) {
            env[name] = value;
        }
        return env;
    }

#ifdef BUSTOOL_PATH
    // Runs the real console program; it exists only when BUSTOOL_PATH is defined, which is why
    // every test that calls it sits inside the same #ifdef.
    Outcome Tool(const Args &args, const Env &env) const { return tooltest::RunProgram(BUSTOOL_PATH, args, env); }
#endif
    // The twin: simulated port, and "--and" between command lines run in one
    // process, so that a chip keeps what the previous line wrote.
    Outcome Twin(const Args &args, const Env &env) const {
        // status, out and err cover the whole sequence of "--and" lines, so expected output is the
        // concatenation of each line's output, and the wire log holds every line's transactions in
        // order.
        return tooltest::RunProgram(BUSTOOL_SEQUENCE_PATH, args, env);
    }

    // The whole transaction log as text, "" when nothing was logged.
    std::string Wire() const { return ReadFile(log_); }
    // The whole port access trace as text, "" when the port was never touched.
    std::string Port() const { return ReadFile(trace_); }

    // One element per logged line; the tests read each line as one transaction, "S" for start,
    // "Sr" for repeated start, "P" for stop, and "+" or "-" after each byte for acknowledged or
    // not.
    std::vector<std::string> WireLines() const { return tooltest::SplitLines(Wire()); }

    // Per-test prefix set in SetUp; every path a test uses is built from it.
    std::string dir_;
    // Path of the wire log handed to the simulator as FTSIM_LOG.
    std::string log_;
    // Path of the port trace handed to the program as BUSTOOL_TEST_PORT_TRACE.
    std::string trace_;
};

// ---- scan ------------------------------------------------------------------

#ifdef BUSTOOL_PATH

TEST_F(BusTool, ScanFindsTheThermometerAndTheEightEepromBlocks) {
    // Thermometer and EEPROM at their default places: the thermometer answers at 0x90 and the
    // EEPROM at the eight addresses 0xa0 to 0xae.
    const Outcome run = Tool({"scan"}, Bus("therm,eeprom"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.err, "");
    // Each row covers 0x20 write addresses and each column adds 2, so 0x90 sits in row 80 under
    // column 10, and the EEPROM fills row a0 from column 00 to column 0e.
    EXPECT_EQ(run.out,
              "Adresses d'ecriture sur 8 bits (ligne + colonne), -- : pas de reponse\n"
              "    00 02 04 06 08 0a 0c 0e 10 12 14 16 18 1a 1c 1e\n"
              "00: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "40: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "80: -- -- -- -- -- -- -- -- 90 -- -- -- -- -- -- --\n"
              "a0: a0 a2 a4 a6 a8 aa ac ae -- -- -- -- -- -- -- --\n"
              "c0: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "e0: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n");

    // One probe per 7-bit address: start, write address, acknowledge, stop.
    const std::vector<std::string> lines = WireLines();
    ASSERT_EQ(lines.size(), 128u) << Wire();
    EXPECT_EQ(lines[0], "S 00- P");
    EXPECT_EQ(lines[0x48], "S 90+ P");
    EXPECT_EQ(lines[0x50], "S A0+ P");
    EXPECT_EQ(lines[0x57], "S AE+ P");
    EXPECT_EQ(lines[0x58], "S B0- P");
    EXPECT_EQ(lines[127], "S FE- P");
}

TEST_F(BusTool, ScanFindsTheClockAtA2AndAThermometerOnOtherPins) {
    // A ":n" suffix moves a chip: a thermometer at index n answers at 0x90 + 2 * n, so index 5
    // gives 0x9a, and clock:1 answers at 0xa2 instead of 0xa0.
    const Outcome run = Tool({"scan"}, Bus("therm:5,clock:1"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out,
              "Adresses d'ecriture sur 8 bits (ligne + colonne), -- : pas de reponse\n"
              "    00 02 04 06 08 0a 0c 0e 10 12 14 16 18 1a 1c 1e\n"
              "00: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "40: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "80: -- -- -- -- -- -- -- -- -- -- -- -- -- 9a -- --\n"
              "a0: -- a2 -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "c0: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "e0: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n");
}

TEST_F(BusTool, ScanOnAHeldDataLineIsABusErrorNotAGridOfPhantoms) {
    // With SDA held low every address would seem to answer; the expected result is exit 2, no grid
    // on stdout and one message on stderr.
    const Outcome run = Tool({"scan"}, Bus("therm,eeprom", {{"FTSIM_FAULT", "sda-low"}}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Erreur : bus bloque, la ligne SDA reste au niveau bas (un peripherique la tient, meme apres "
              "neuf coups d'horloge et un stop)\n");
    // Not one probe is logged: the scan stops once the bus is found held.
    EXPECT_EQ(Wire(), "");
}

// The console program's message, then the file looked for, where, and the
// loader's own words.
TEST_F(BusTool, NoAdapterLibraryIsExit3NamingTheFileAndWhereItWasLooked) {
    // LD_LIBRARY_PATH points at a path that does not exist, so the adapter library cannot be
    // loaded.
    Env env = Bus("therm");
    env["LD_LIBRARY_PATH"] = Path("nowhere");
    const Outcome run = Tool({"scan"}, env);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    const std::string named =
        "Erreur a l'initialisation I2C : impossible de charger la bibliotheque de l'adaptateur libftd2xx.so "
        "(cherchee par le chargeur du systeme, dans LD_LIBRARY_PATH puis les dossiers du systeme) : ";
    // Only the prefix is compared exactly, since the rest is the system loader's own wording.
    EXPECT_EQ(run.err.substr(0, named.size()), named);
    // The loader's reason must name the library again, after the program's part of the message.
    EXPECT_NE(run.err.find("libftd2xx.so", named.size()), std::string::npos) << "the loader's reason: " << run.err;
    EXPECT_EQ(run.err.back(), '\n');
    // Together with the check above, the message ends in its one and only newline.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
}

// ---- thermometer -------------------------------------------------------------

TEST_F(BusTool, TempPrintsOneMeasurementInTheConsoleFormat) {
    // One row for each run: which simulator setting is given, its value, and the exact line the
    // program must print.
    struct Case {
        const char *setting;
        const char *value;
        const char *line;
    };
    // Raw bytes: temperature MSB, LSB, counter, slope. Ties round away from zero.
    const Case cases[] = {
        {"FTSIM_TEMP", "23.5", "Temp1=23.50   Temp2=23.50\n"},
        {"FTSIM_TEMP_RAW", "0x17,0x20,5,8", "Temp1=23.13   Temp2=23.13\n"},
        {"FTSIM_TEMP_RAW", "0,0x20,9,8", "Temp1= 0.13   Temp2=-0.38\n"},
        // Below zero the register is two's complement.
        {"FTSIM_TEMP", "-5", "Temp1=-5.00   Temp2=-5.00\n"},
        {"FTSIM_TEMP", "-0.5", "Temp1=-0.50   Temp2=-0.50\n"},
        {"FTSIM_TEMP", "-55", "Temp1=-55.00   Temp2=-55.00\n"},
        {"FTSIM_TEMP", "125", "Temp1=125.00   Temp2=125.00\n"},
        {"FTSIM_TEMP_RAW", "0xFB,0,40,100", "Temp1=-5.00   Temp2=-4.65\n"},
        {"FTSIM_TEMP_RAW", "0xFF,0x80,25,100", "Temp1=-0.50   Temp2=-0.50\n"},
    };
    // Each row is a fresh process. In every row Temp1 equals the signed 16-bit MSB:LSB over 256
    // and Temp2 equals the signed MSB - 0.25 + (slope - counter) / slope: for "0xFB,0,40,100" that
    // is -5.00 and -5 - 0.25 + 60 / 100 = -4.65, and for "0,0x20,9,8" it is 32 / 256 = 0.125
    // printed as 0.13 and -0.375 printed as -0.38.
    for (const Case &c : cases) {
        const Outcome run = Tool({"temp"}, Bus("therm", {{c.setting, c.value}}));
        EXPECT_EQ(run.status, 0) << Status(run);
        EXPECT_EQ(run.out, c.line) << c.value;
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(BusTool, TempAddressesTheChipByIndex) {
    // "temp 6" must reach the thermometer placed at index 6, which answers at 0x90 + 12 = 0x9c.
    const Outcome run = Tool({"temp", "6"}, Bus("therm:6", {{"FTSIM_TEMP", "-0.5"}}));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "Temp1=-0.50   Temp2=-0.50\n");
    // Every transaction of the run, probes and reads alike, starts with that address and is
    // acknowledged; none touches the default 0x90.
    for (const std::string &line : WireLines()) {
        EXPECT_EQ(line.substr(0, 5), "S 9C+") << line;
    }
}

TEST_F(BusTool, TempConfigReadsAndWritesTheConfigurationByte) {
    // The configuration byte of a fresh simulated chip is not pinned down, only its form: "0x",
    // two hex digits and a newline, 5 characters.
    Outcome run = Tool({"temp", "config", "0"}, Bus("therm"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out.substr(0, 2), "0x");
    EXPECT_EQ(run.out.size(), 5u);

    // Emptying the log so that Wire() below holds only the write.
    std::remove(log_.c_str());
    // -y confirms the write, since the child has no terminal to ask on; the single transaction is
    // address 0x90, command 0xac, then the value 0x0b.
    run = Tool({"-y", "temp", "config", "0", "0x0b"}, Bus("therm"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Wire(), "S 90+ AC+ 0B+ P\n");
}

TEST_F(BusTool, TempWithoutTheChipIsExit2) {
    // Index 1 is 0x92, where nothing answers since the thermometer sits at index 0.
    const Outcome run = Tool({"temp", "1"}, Bus("therm"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Erreur : pas de reponse du thermometre 0x92\n");
}

TEST_F(BusTool, TempGivesUpOnAConversionThatNeverEnds) {
    // The conversion-done flag never comes, so the program must stop waiting and exit 2 rather
    // than poll forever.
    const Outcome run = Tool({"temp"}, Bus("therm", {{"FTSIM_CONVERSION", "never"}}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Erreur : la conversion ne se termine pas (thermometre 0x90)\n");
}

// ---- EEPROM ------------------------------------------------------------------

TEST_F(BusTool, EepromSaveOfAnErasedChipIs2048TimesFF) {
    // Saving a fresh simulated chip gives 2048 bytes of 0xff.
    const std::string file = Path("erased.bin");
    const Outcome run = Tool({"eeprom", "save", file}, Bus("eeprom"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "");
    // stderr is a pipe here, not a terminal, so nothing is printed while the save runs.
    EXPECT_EQ(run.err, "");  // no progress bar without a terminal
    EXPECT_EQ(ReadFile(file), std::string(kEepromSize, '\xff'));
}

TEST_F(BusTool, EepromReadWithoutTheChipIsExit2AndLeavesNoFile) {
    const std::string file = Path("none.bin");
    // Removed first so that an old file cannot pass for one the failed save left behind.
    std::remove(file.c_str());
    const Outcome run = Tool({"eeprom", "save", file}, Bus("therm"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Erreur : pas de reponse de l'EEPROM a l'adresse 0x000\n");
    EXPECT_EQ(ReadFile(file), "");
    // One unacknowledged probe of 0xa0, then nothing: the save gives up before reading.
    EXPECT_EQ(Wire(), "S A0- P\n");
}

#endif  // BUSTOOL_PATH

TEST_F(BusTool, EepromWriteThenReadBack) {
    // All three command lines run in one process, so the reads see what the write left in the
    // chip; "66" is decimal and reads back as 0x42.
    const Outcome run = Twin({"eeprom", "write", "-y", "0x1fe", "0x41", "66", "0x00", "--and",  //
                              "eeprom", "read", "0x1fe", "3", "--and",                          //
                              "eeprom", "read", "0x1ff"},
                             Bus("eeprom"));
    EXPECT_EQ(run.status, 0) << Status(run);
    // Three bytes from 0x1fe on one line, then the byte at 0x1ff alone.
    EXPECT_EQ(run.out, "0x41 0x42 0x00\n0x42\n");
    // Bits 10..8 of the address ride in the device address byte. Each run
    // starts with the chip's address alone; the write goes one page at a time
    // (0x1fe..0x1ff, then 0x200), each polled until the write cycle ends (the
    // chip is busy for one poll; the polls that follow in the same burst are
    // acknowledged too, and shown once), then is read back in one
    // transaction.
    // One line for each step of the command.
    // clang-format off
    const std::vector<std::string> wire = {
        "S A2+ P", "S A2+ FE+ 41+ 42+ P", "S A2- P", "S A2+ P",  // page 0x1f0
        "S A4+ 00+ 00+ P", "S A4- P", "S A4+ P",                 // page 0x200
        "S A2+ P", "S A2+ FE+ Sr A3+ 41+ 42+ 00- P",             // verified
        "S A2+ P", "S A2+ FE+ Sr A3+ 41+ 42+ 00- P",             // eeprom read 0x1fe 3
        "S A2+ P", "S A2+ FF+ Sr A3+ 42- P"};                    // eeprom read 0x1ff
    // clang-format on
    EXPECT_EQ(simbus::Runs(WireLines()), wire);
}

// 18 is the most that can be read from 0x7ee, since 0x7ee + 18 = 0x800; the bytes split into a
// full line of 16 and a line of 2.
TEST_F(BusTool, EepromReadOfSeveralLinesGoesSixteenToALine) {
    const Outcome run = Twin({"eeprom", "read", "0x7ee", "18"}, Bus("eeprom"));
    EXPECT_EQ(run.status, 0) << Status(run);
    std::string expected;
    // The first line: 16 values separated by spaces, with a newline instead of a space after the
    // sixteenth.
    for (int i = 0; i < 16; ++i) {
        expected += i == 15 ? "0xff\n" : "0xff ";
    }
    EXPECT_EQ(run.out, expected + "0xff 0xff\n");
}

TEST_F(BusTool, EepromLoadSaveAndDumpRoundTrip) {
    // A pattern where each byte differs from its neighbours: (i * 7 + 3) & 0xff gives 0x03, 0x0a,
    // 0x11 for i = 0, 1, 2, which dump[1] expects.
    std::string image(kEepromSize, '\0');
    for (int i = 0; i < kEepromSize; ++i) {
        image[static_cast<size_t>(i)] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    const std::string text = "Bonjour, bus I2C";
    // The text is exactly 16 characters, so it fills the dump line at 0x100.
    image.replace(0x100, text.size(), text);
    // The last line of the chip mixes 0xff, 0x00 and 0x7f; its expected text column shows 0x00 and
    // 0xff as '.' and 0x7f as '?', as in the other dump rows where non-printable bytes such as
    // 0x03 or 0x0a appear as '?'.
    image.replace(0x7f0, 16, std::string(16, '\xff'));
    image[0x7f1] = '\0';
    image[0x7f2] = '\x7f';
    const std::string in = Path("in.bin");
    const std::string out = Path("out.bin");
    WriteFile(in, image);

    // Load, save and dump run in one process and so see the same simulated chip; load is confirmed
    // with -y placed after its FILE argument.
    const Outcome run =
        Twin({"eeprom", "load", in, "-y", "--and", "eeprom", "save", out, "--and", "eeprom", "dump"}, Bus("eeprom"));
    EXPECT_EQ(run.status, 0) << Status(run);
    // The saved file must equal the loaded image byte for byte.
    EXPECT_EQ(ReadFile(out), image);

    std::vector<std::string> dump;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        dump.push_back(line);
    }
    // A header line plus one line per 16 bytes; ASSERT so that the indexing below never runs past
    // the end.
    ASSERT_EQ(dump.size(), 1u + kEepromSize / 16);
    // Column heads for the 16 bytes, then for the text column.
    EXPECT_EQ(dump[0], "      0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef");
    // The first row: offset, 16 bytes in hex, then the text column.
    EXPECT_EQ(dump[1], "000: 03 0a 11 18 1f 26 2d 34 3b 42 49 50 57 5e 65 6c    ?????&-4;BIPW^el");
    EXPECT_EQ(dump[1 + 0x10], "100: 42 6f 6e 6a 6f 75 72 2c 20 62 75 73 20 49 32 43    Bonjour, bus I2C");
    EXPECT_EQ(dump[1 + 0x7f], "7f0: ff 00 7f ff ff ff ff ff ff ff ff ff ff ff ff ff    ..?.............");
}

// What a failed write, a failed check or a failing link does to each EEPROM
// command: its message, its exit status, and no file left behind by a save.
TEST_F(BusTool, EepromFailuresAreNamedAndLeaveNoFile) {
    // One row per failure: fault setting, command line, expected exit status, expected stderr and
    // the collapsed wire it must leave.
    struct Case {
        const char *name;
        Env faults;
        Args args;
        int status;
        std::string err;
        // Empty: not compared; each run of equal lines once; "..." stands for
        // any text.
        std::vector<std::string> wire;
    };
    // One save target for every row; it is removed before each row and must still be absent
    // afterwards.
    const std::string file = Path("failed.bin");
    // The message for a link that stops answering, shared by two rows with exit 3.
    const std::string usb = "Erreur : l'adaptateur ne repond plus (echange USB en echec)\n";
    // In the write-protected row the chip acknowledges 0xff and 0x41 at 0x010 but reads back 0xff
    // 0xff, so the check passes at 0x010, where 0xff was written, and fails at 0x011; the row
    // without the chip probes 0xa2 because 0x123 carries bit 8 into the device address byte.
    const Case cases[] = {
        {"write-protected chip: acknowledged, read back unchanged",
         {{"FTSIM_FAULT", "eeprom-wp"}},
         {"-y", "eeprom", "write", "0x10", "0xff", "0x41"},
         2,
         "Erreur : verification en echec, l'EEPROM differe a l'adresse 0x011 : lu 0xff, ecrit 0x41\n",
         {"S A0+ P", "S A0+ 10+ FF+ 41+ P", "S A0+ P", "S A0+ 10+ Sr A1+ FF+ FF- P"}},
        {"write cycle that never ends",
         {{"FTSIM_FAULT", "eeprom-busy"}},
         {"-y", "eeprom", "write", "0x7ff", "0"},
         2,
         "Erreur : l'EEPROM ne termine pas son cycle d'ecriture (octets acceptes, puis plus de reponse pendant 50 "
         "ms ; ecriture a partir de l'adresse 0x7ff)\n",
         {}},
        {"write without the chip",
         {{"FTSIM_DEVICES", "therm"}},
         {"-y", "eeprom", "write", "0x123", "1", "2"},
         2,
         "Erreur : pas de reponse de l'EEPROM a l'adresse 0x123\n",
         {"S A2- P"}},
        // The first chunk of the read went out, its samples did not come: the
        // chip is clocked out of the byte it was sending, not acknowledged
        // and stopped. (The first FT_Read is the open's line test, the
        // second the probe's.)
        {"samples refused by the adapter",
         {{"FTSIM_FAULT", "read-from:3"}},
         {"eeprom", "save", file},
         3,
         usb,
         {"S A0+ P", "S A0+ 00+ Sr A1+ FF+ FF+ ...FF- P"}},
        // Every burst's samples come short, the first is the open's line test.
        {"a sample stream cut short",
         {{"FTSIM_FAULT", "read-short"}},
         {"eeprom", "dump"},
         3,
         "Erreur a l'initialisation I2C\n",
         {}},
        // The link's line test at open is one write (a burst at --speed); the second is the probe's.
        {"writes refused by the adapter", {{"FTSIM_FAULT", "write-from:2"}}, {"eeprom", "read", "0", "4"}, 3, usb, {}},
        {"data line held low",
         {{"FTSIM_FAULT", "sda-low"}},
         {"eeprom", "save", file},
         2,
         "Erreur : bus bloque, la ligne SDA reste au niveau bas (un peripherique la tient, meme apres neuf coups "
         "d'horloge et un stop)\n",
         {}},
    };
    // Each row starts from an empty log and no save file, so the row's checks see only its own
    // run.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log_.c_str());
        std::remove(file.c_str());
        // The row's settings go in as overrides, so "write without the chip" replaces
        // FTSIM_DEVICES with a thermometer only.
        Env env = Bus("eeprom", c.faults);
        const Outcome run = Twin(c.args, env);
        EXPECT_EQ(run.status, c.status) << Status(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        // A row with an empty wire list checks the console and the file but not the wire.
        if (!c.wire.empty()) {
            // simbus::Runs shows each run of equal lines once, so a burst of identical polls
            // counts as one line here.
            const std::vector<std::string> wire = simbus::Runs(WireLines());
            ASSERT_EQ(wire.size(), c.wire.size()) << Wire();
            for (size_t i = 0; i < wire.size(); ++i) {
                // A "..." in an expected line matches any text: the part before it must start the
                // logged line and the part after it must end it.
                const size_t gap = c.wire[i].find("...");
                if (gap == std::string::npos) {
                    EXPECT_EQ(wire[i], c.wire[i]);
                } else {
                    const std::string tail = c.wire[i].substr(gap + 3);
                    EXPECT_EQ(wire[i].substr(0, gap), c.wire[i].substr(0, gap)) << wire[i];
                    // The logged line must be long enough for the prefix and the tail not to
                    // overlap.
                    EXPECT_GE(wire[i].size(), gap + tail.size()) << wire[i];
                    // std::min keeps the start position in range, so a short logged line fails
                    // this check instead of throwing from substr.
                    EXPECT_EQ(wire[i].substr(wire[i].size() - std::min(wire[i].size(), tail.size())), tail) << wire[i];
                }
            }
        }
        // No row may leave the save file behind, not even a failed save that had started reading.
        EXPECT_EQ(ReadFile(file), "");
    }
}

// A whole chip goes out as page writes and is read back in one transaction;
// so is a save.
TEST_F(BusTool, EepromLoadWritesPagesAndSaveReadsInOneTransaction) {
    // Each value is repeated three times (i / 3), so the bytes change along the image and a
    // misplaced page would show in the saved file.
    std::string image(kEepromSize, '\0');
    for (int i = 0; i < kEepromSize; ++i) {
        image[static_cast<size_t>(i)] = static_cast<char>(i / 3);
    }
    const std::string in = Path("pages.bin");
    WriteFile(in, image);
    // One poll per write cycle keeps the poll lines short, so the page writes can be told apart by
    // their length.
    Outcome run = Twin({"-y", "eeprom", "load", in}, Bus("eeprom", {{"FTSIM_WRITE_CYCLE", "1polls"}}));
    EXPECT_EQ(run.status, 0) << Status(run);
    const std::vector<std::string> lines = WireLines();
    int page_writes = 0;
    int reads = 0;
    for (const std::string &line : lines) {
        // "S ", then aw+ word+ and 16 data bytes+ at 4 characters a byte, "P".
        page_writes += line.size() == 2 + 4 * 18 + 1 && line.find("Sr") == std::string::npos ? 1 : 0;
        // Only the read-back has a repeated start.
        reads += line.find("Sr") != std::string::npos ? 1 : 0;
    }
    // 2048 / 16 = 128 page writes, one per page.
    EXPECT_EQ(page_writes, kEepromSize / 16);
    // The check after the load reads the whole chip in a single transaction rather than page by
    // page.
    EXPECT_EQ(reads, 1) << "the whole chip read back in one transaction";

    // Emptying the log so that its last line below is the save's read.
    std::remove(log_.c_str());
    const std::string out = Path("saved.bin");
    // Load, then save in the same process with the default write cycle, so the saved file comes
    // from the chip just loaded.
    run = Twin({"-y", "eeprom", "load", in, "--and", "eeprom", "save", out}, Bus("eeprom"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(ReadFile(out), image);
    // The last transaction is the save: a write of word address 0 then a repeated start with the
    // read address; the first byte of the image is 0 / 3 = 0.
    const std::string last = WireLines().back();
    EXPECT_EQ(last.substr(0, 18), "S A0+ 00+ Sr A1+ 0");
    // "S A0+ 00+ Sr A1+ " is 17 characters, each of the 2048 bytes takes 4 and "P" takes 1: 8210
    // in all.
    EXPECT_EQ(last.size(), 17 + 4 * kEepromSize + 1) << "2048 bytes in one transaction";
}

// --speed reaches the bursts: the clock is a 100 kHz part, and at 400k the
// simulated chip sees its SCL high and low times cut short.
TEST_F(BusTool, SpeedSetsTheClockRateOfTheBursts) {
    // A latency of 1 us lets the simulated clock chip check the SCL timing, and the frozen date
    // makes every reading the same.
    const Env timed = {{"FTSIM_LATENCY_US", "1"}, {"FTSIM_CLOCK", "2027-01-02 03:04:05 frozen"}};
    // --speed is accepted after the command here and before it in the second run.
    Outcome run = Twin({"rtc", "get", "--speed", "100k"}, Bus("clock", timed));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "6 03:04:05\n");
    // At 100 kHz the chip logs no "!" line: the timing meets its needs.
    EXPECT_EQ(WireLines(), (std::vector<std::string>{"S A0+ 02+ Sr A1+ 05+ 04+ 03+ C2+ C1- P"}));

    std::remove(log_.c_str());
    // The same read at 400 kHz still returns the right time.
    run = Twin({"--speed", "400k", "rtc", "get"}, Bus("clock", timed));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "6 03:04:05\n");
    // The two "!" lines are the simulator's own report that both SCL phases, at 1.67 us, were
    // shorter than the chip needs.
    EXPECT_EQ(WireLines(),
              (std::vector<std::string>{"S A0+ 02+ Sr A1+ 05+ 04+ 03+ C2+ C1- P",
                                        "! SCL high for 1.67 us in a transaction with A0, whose chip needs 4.00 us",
                                        "! SCL low for 1.67 us in a transaction with A0, whose chip needs 4.70 us"}));
}

#ifdef BUSTOOL_PATH

// FTSIM_EEPROM: one simulated chip for successive runs, as on real hardware.
TEST_F(BusTool, EepromFileKeepsTheChipFromOneRunToTheNext) {
    // The file that holds the simulated chip's contents between processes; removed first so that
    // the first run starts from an erased chip.
    const std::string chip = Path("chip.bin");
    std::remove(chip.c_str());
    // The same settings for every run, so each run opens the same chip file.
    const Env env = Bus("eeprom", {{"FTSIM_EEPROM", chip}});
    // The first process writes two bytes at the very end of the chip and exits.
    Outcome run = Tool({"-y", "eeprom", "write", "0x7fe", "0x12", "0x34"}, env);
    EXPECT_EQ(run.status, 0) << Status(run);
    std::string expected(kEepromSize, '\xff');
    expected[0x7fe] = '\x12';
    expected[0x7ff] = '\x34';
    // The file is written when the process exits: an erased chip with the two written bytes in its
    // last two places.
    EXPECT_EQ(ReadFile(chip), expected) << "an erased chip, written back at exit";

    // A second process reads the bytes back from the file: the byte before them is still 0xff.
    run = Tool({"eeprom", "read", "0x7fd", "3"}, env);
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "0xff 0x12 0x34\n");

    // A 2047-byte file is not a valid chip image.
    const std::string wrong = std::string(kEepromSize - 1, 'x');
    WriteFile(chip, wrong);
    std::remove(log_.c_str());
    run = Tool({"eeprom", "read", "0"}, env);
    // Exit 3, with the simulator's message first and then the program's own.
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "simulated adapter: FTSIM_EEPROM=\"" + chip +
                           "\" is not valid: expected the path of a file of exactly 2048 bytes (the EEPROM's "
                           "contents), or of one to create\nErreur a l'initialisation I2C\n");
    // The invalid file is left as it was.
    EXPECT_EQ(ReadFile(chip), wrong);
    // The run stops before any transaction reaches the log.
    EXPECT_EQ(Wire(), "");
}

#endif  // BUSTOOL_PATH

// ---- clock -------------------------------------------------------------------

TEST_F(BusTool, ClockSetThenGetReadsTheSameTime) {
    // Set, then get in the same process, which reads back the time just set.
    const Outcome run = Twin({"rtc", "set", "-y", "3", "14:07:45", "--and", "rtc", "get"}, Bus("clock"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "3 14:07:45\n");
    // The look that a clock answers, then the time.
    const std::vector<std::string> lines = WireLines();
    // At least the look, the time write and the final write; ASSERT so that the indexing below
    // stays in range.
    ASSERT_GE(lines.size(), 3u);
    // The first transaction reads from register 0x02 on, to see that a clock answers at 0xa0.
    EXPECT_EQ(lines[0].substr(0, 16), "S A0+ 02+ Sr A1+");
    // A write from register 0x00; the time is in BCD from seconds up: 45, 07, 14 for 14:07:45.
    EXPECT_EQ(lines[1], "S A0+ 00+ 80+ 00+ 45+ 07+ 14+ 01+ 60+ P");
    // A second write to register 0x00, after the time.
    EXPECT_EQ(lines[2], "S A0+ 00+ 00+ P");
}

TEST_F(BusTool, ClockSelectAndRegisterAccess) {
    // --select 1 works before or after the subcommand; the four lines write a RAM register, read
    // it back, set the time and read it.
    const Outcome run =
        Twin({"rtc", "--select", "1",        "reg",      "write",    "0x10", "0xa5",     "-y",    "--and",  //
              "rtc", "reg",      "read",     "0x10",     "--select", "1",    "--and",                       //
              "rtc", "set",      "-y",       "--select", "1",        "6",    "23:59:59", "--and",           //
              "rtc", "get",      "--select", "1"},
             Bus("clock:1"));
    EXPECT_EQ(run.status, 0) << Status(run);
    // Setting the time clears the hundredths: the next second is a second away.
    EXPECT_EQ(run.out, "0xa5\n6 23:59:59\n");
    // --select 1 sends every transaction to 0xa2, starting with the look.
    EXPECT_EQ(WireLines().at(0).substr(0, 16), "S A2+ 02+ Sr A3+") << "the look that a clock answers";
    // The register write is one transaction: register 0x10 then 0xa5.
    EXPECT_EQ(WireLines().at(1), "S A2+ 10+ A5+ P");
}

TEST_F(BusTool, ClockAtTheOtherAddressIsExit2) {
    // The clock is at index 1 but no --select is given, so the program looks at 0xa0 and finds
    // nothing.
    const Outcome run = Twin({"rtc", "get"}, Bus("clock:1"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "Erreur : pas de reponse de l'horloge 0xa0\n");
}

// The clock started frozen at a given date (FTSIM_CLOCK), so every reading is exact.
TEST_F(BusTool, ClockDateAndCheckedTime) {
    // One row per date case: devices, frozen start date (empty for none), command line, expected
    // status, stdout, stderr and the full wire.
    struct Case {
        const char *name;
        std::string devices, clock;
        Args args;
        int status;
        std::string out, err;
        std::vector<std::string> wire;
    };
    // The year is kept in registers 0xc0 and 0xc1: the second row writes 27 and 20, seen on the
    // wire as 1B and 14, and once the date read is in 2029 it rewrites 0xc0 as 1D, so later reads
    // give 01/03/2029.
    const Case cases[] = {
        {"date set keeps the time and the weekday",
         "clock",
         "2027-12-31 23:59:59 frozen",
         {"-y", "rtc", "date", "set", "31/12/2027", "--and", "rtc", "get", "--and", "rtc", "date", "get"},
         0,
         "5 23:59:59\n31/12/2027\n",
         "",
         {"S A0+ 02+ Sr A1+ 59+ 59+ 23+ F1+ B2- P",  // the look that a clock answers
          "S A0+ 06+ Sr A1+ B2- P", "S A0+ C0+ 1B+ 14+ P", "S A0+ 05+ F1+ B2+ P",
          "S A0+ 02+ Sr A1+ 59+ 59+ 23+ F1+ B2- P", "S A0+ 05+ Sr A1+ F1+ B2- P", "S A0+ C0+ Sr A1+ 1B+ 14- P"}},
        {"a year stored in 2027 and a counter now in 2029",
         "clock:1",
         "2029-03-01 12:00:00 frozen",
         {"-y",  "rtc",      "--select", "1",    "reg", "write", "0xc0", "27",   "--and",  //
          "-y",  "rtc",      "--select", "1",    "reg", "write", "0xc1", "20",   "--and",  //
          "rtc", "--select", "1",        "date", "get", "--and", "rtc",  "date", "get",   "--select", "1"},
         0,
         "01/03/2029\n01/03/2029\n",
         "",
         {"S A2+ 02+ Sr A3+ 00+ 00+ 12+ 41+ 83- P", "S A2+ C0+ 1B+ P",                        // each write after a look
          "S A2+ 02+ Sr A3+ 00+ 00+ 12+ 41+ 83- P", "S A2+ C1+ 14+ P",                        //
          "S A2+ 05+ Sr A3+ 41+ 83- P", "S A2+ C0+ Sr A3+ 1B+ 14- P", "S A2+ C0+ 1D+ 14+ P",  // brought forward
          "S A2+ 05+ Sr A3+ 41+ 83- P", "S A2+ C0+ Sr A3+ 1D+ 14- P"}},
        {"no year stored yet",
         "clock",
         "2028-02-29 08:00:00 frozen",
         {"rtc", "date", "get"},
         2,
         "",
         "Erreur : l'horloge 0xa0 ne connait pas l'annee (jour 29/02 ; la donner avec rtc date set)\n",
         {"S A0+ 05+ Sr A1+ 29+ 42- P", "S A0+ C0+ Sr A1+ 00+ 00- P"}},
        {"rtc get on an EEPROM",
         "eeprom",
         "",
         {"rtc", "get"},
         2,
         "",
         "Erreur : pas d'horloge a 0xa0 (les registres lus ne sont pas une heure en BCD)\n",
         {"S A0+ 02+ Sr A1+ FF+ FF+ FF+ FF+ FF- P"}},
        {"date get on an EEPROM",
         "eeprom",
         "",
         {"rtc", "date", "get"},
         2,
         "",
         "Erreur : pas d'horloge a 0xa0 (les registres lus ne sont pas une date en BCD)\n",
         {"S A0+ 05+ Sr A1+ FF+ FF- P"}},
        {"date set without the clock",
         "therm",
         "",
         {"-y", "rtc", "date", "set", "1/2/2030"},
         2,
         "",
         "Erreur : pas de reponse de l'horloge 0xa0\n",
         {"S A0- 02- Sr A1- FF+ FF+ FF+ FF+ FF- P"}},  // the look, in one burst: nothing answers
    };
    // Each row starts from an empty log, and the whole wire is compared line by line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(log_.c_str());
        // FTSIM_CLOCK is given only to rows that name a date.
        const Outcome run = Twin(c.args, Bus(c.devices, c.clock.empty() ? Env{} : Env{{"FTSIM_CLOCK", c.clock}}));
        EXPECT_EQ(run.status, c.status) << Status(run);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(WireLines(), c.wire);
    }
}

// ---- any device: get, set, dump, transfer ----------------------------------------

TEST_F(BusTool, ScanWith7BitShowsTheAddressesAsTheUsualToolsTypeThem) {
    // With --7bit the grid goes one address per column: 0x9a shows as 0x4d, and the EEPROM blocks
    // 0xa0 to 0xae show as 0x50 to 0x57.
    const Outcome run = Twin({"--7bit", "scan"}, Bus("therm:5,eeprom"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out,
              "Adresses sur 7 bits (ligne + colonne), -- : pas de reponse\n"
              "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
              "00: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "10: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "40: -- -- -- -- -- -- -- -- -- -- -- -- -- 4d -- --\n"
              "50: 50 51 52 53 54 55 56 57 -- -- -- -- -- -- -- --\n"
              "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
              "70: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n");
}

// Every case runs on both ways the link has of running a transfer: bursts in
// synchronous bit-bang mode (the simulated library with FT_Read) and one
// adapter call per condition (its variant without FT_Read). Console text,
// status and wire must be the same, except that a burst has clocked out the
// rest of its transaction by the time a refusal is decoded (`burst_wire`).
TEST_F(BusTool, AnyDeviceByAddressOnBothTransferPaths) {
    // One row per case for both ways of running a transfer; the wire is the same on both unless
    // the bursts leave a different log.
    struct Case {
        const char *name;
        std::string devices;
        Env env;
        Args args;
        int status;
        std::string out, err;
        std::vector<std::string> wire;
        // Empty: the burst run must log the same wire as the run with one condition at a time.
        std::vector<std::string> burst_wire = {};
    };
    // A frozen clock, so the time and date registers read the same in every run.
    const Env frozen_clock{{"FTSIM_CLOCK", "2027-12-31 23:59:59 frozen"}};
    // In "value refused" the per-condition run stops after the refused 0x20, while the burst has
    // already sent 0x80 before the refusal is read, hence its "20- 80+"; the message gives the
    // refused value's place and value, "1 (0x20)".
    const Case cases[] = {
        {"thermometer: a command, the done flag, the temperature word, counter and slope in one transaction",
         "therm",
         {{"FTSIM_TEMP_RAW", "0x19,0x80,3,16"}},
         {"-y",       "transfer", "w1@0x90", "0xee",  "--and", "get",  "0x90", "0xac",   "--and",
          "get",      "0x90",     "0xac",    "--and", "get",   "0x90", "0xaa", "--word", "--and",
          "transfer", "w1@0x90",  "0xa8",    "r1",    "w1",    "0xa9", "r1"},
         // DONE, and THF: 25.5 C is above a fresh chip's TH of 15 C.
         0,
         "0x00\n0xc0\n0x1980\n0x03\n0x10\n",
         "",
         {"S 90+ EE+ P", "S 90+ AC+ Sr 91+ 00- P", "S 90+ AC+ Sr 91+ C0- P", "S 90+ AA+ Sr 91+ 19+ 80- P",
          "S 90+ A8+ Sr 91+ 03- Sr 90+ A9+ Sr 91+ 10- P"}},
        {"thermometer by its 7-bit address: a threshold word written and read back",
         "therm",
         {},
         {"--7bit", "-y", "set", "0x48", "0xa1", "0x1e", "0x80", "--and", "--7bit", "get", "0x48", "0xa1", "--word"},
         0,
         "0x1e80\n",
         "",
         {"S 90+ A1+ 1E+ 80+ P", "S 90+ A1+ Sr 91+ 1E+ 80- P"}},
        {"thermometer dump: one command byte per transaction",
         "therm",
         {},
         {"dump", "0x90", "--range", "0xa8-0xad"},
         0,
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
         "a0:                         00 00 c4 ff 80 ff                  ..?.?.\n",
         "",
         {"S 90+ A8+ Sr 91+ 00- P", "S 90+ A9+ Sr 91+ 00- P", "S 90+ AA+ Sr 91+ C4- P", "S 90+ AB+ Sr 91+ FF- P",
          "S 90+ AC+ Sr 91+ 80- P", "S 90+ AD+ Sr 91+ FF- P"}},
        {"EEPROM: bytes set, read at a register, at the current address, in a dump and in a transfer",
         "eeprom",
         {{"FTSIM_WRITE_CYCLE", "0polls"}},
         {"-y",  "set",      "0xa2",    "0x10",  "0x48", "0x69", "0x21",    "--and",     "-y",
          "get", "0xa2",     "0x10",    "--and",                                                   //
          "get", "0xa2",     "--and",   "-y",    "dump", "0xa2", "--range", "0x0e-0x13", "--and",  //
          "-y",  "transfer", "w1@0xa2", "0x10",  "r2",   "r1"},
         0,
         "0x48\n0x69\n"
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
         "00:                                           ff ff                  ..\n"
         "10: 48 69 21 ff                                        Hi!.\n"
         "0x48 0x69\n0x21\n",
         "",
         {"S A2+ 10+ 48+ 69+ 21+ P", "S A2+ 10+ Sr A3+ 48- P", "S A3+ 69- P", "S A2+ 0E+ Sr A3+ FF- P",
          "S A2+ 0F+ Sr A3+ FF- P", "S A2+ 10+ Sr A3+ 48- P", "S A2+ 11+ Sr A3+ 69- P", "S A2+ 12+ Sr A3+ 21- P",
          "S A2+ 13+ Sr A3+ FF- P", "S A2+ 10+ Sr A3+ 48+ 69- Sr A3+ 21- P"}},
        {"EEPROM: write messages filled counting up, counting down through 0 and repeating",
         "eeprom",
         {{"FTSIM_WRITE_CYCLE", "0polls"}},
         {"-y",    "transfer", "w5@0xa0",  "0x00",    "0x41+", "--and", "-y",    "transfer", "w5@0xa0", "0x08", "1-",
          "--and", "-y",       "transfer", "w3@0xa0", "0x10",  "0x7e=", "--and",  //
          "-y",    "transfer", "w1@0xa0",  "0",       "r4",    "w1",    "0x08",  "r4",       "w1",      "0x10", "r2"},
         0,
         "0x41 0x42 0x43 0x44\n0x01 0x00 0xff 0xfe\n0x7e 0x7e\n",
         "",
         {"S A0+ 00+ 41+ 42+ 43+ 44+ P", "S A0+ 08+ 01+ 00+ FF+ FE+ P", "S A0+ 10+ 7E+ 7E+ P",
          "S A0+ 00+ Sr A1+ 41+ 42+ 43+ 44- Sr A0+ 08+ Sr A1+ 01+ 00+ FF+ FE- Sr A0+ 10+ Sr A1+ 7E+ 7E- P"}},
        {"clock: time and date registers, RAM written and read back as a word",
         "clock",
         frozen_clock,
         {"-y",    "dump", "0xa0",  "--range", "0-7",  "--and",    "-y",      "get",  "0xa0", "4",     "--and",
          "get",   "0xa0", "--and", "--7bit",  "-y",   "transfer", "w1@0x50", "0x02", "r3",   "--and",  //
          "-y",    "set",  "0xa0",  "0x10",    "0xde", "0xad",     "--and",   "-y",   "get",  "0xa0",  "0x10",
          "--word"},
         0,
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
         "00: 00 00 59 59 23 f1 b2 00                            ..YY#??.\n"
         "0x23\n0xf1\n0x59 0x59 0x23\n0xdead\n",
         "",
         {"S A0+ 00+ Sr A1+ 00- P", "S A0+ 01+ Sr A1+ 00- P", "S A0+ 02+ Sr A1+ 59- P", "S A0+ 03+ Sr A1+ 59- P",
          "S A0+ 04+ Sr A1+ 23- P", "S A0+ 05+ Sr A1+ F1- P", "S A0+ 06+ Sr A1+ B2- P", "S A0+ 07+ Sr A1+ 00- P",
          "S A0+ 04+ Sr A1+ 23- P", "S A1+ F1- P", "S A0+ 02+ Sr A1+ 59+ 59+ 23- P", "S A0+ 10+ DE+ AD+ P",
          "S A0+ 10+ Sr A1+ DE+ AD- P"}},
        {"a register refused reads as XX",
         "therm",
         {{"FTSIM_FAULT", "nack:2"}},
         {"dump", "0x90", "--range", "0x0e-0x11"},
         0,
         "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n"
         "00:                                           XX XX                  XX\n"
         "10: XX XX                                              XX\n",
         "",
         {"S 90+ 0E- P", "S 90+ 0F- P", "S 90+ 10- P", "S 90+ 11- P"},
         {"S 90+ 0E- Sr 91+ FF- P", "S 90+ 0F- Sr 91+ FF- P", "S 90+ 10- Sr 91+ FF- P", "S 90+ 11- Sr 91+ FF- P"}},
        {"get from nobody",
         "therm,eeprom",
         {},
         {"get", "0xb0"},
         2,
         "",
         "Erreur : pas de reponse de 0xb0\n",
         {"S B1- P"},
         {"S B1- FF- P"}},
        {"dump of nobody stops at the first register",
         "therm,eeprom",
         {},
         {"--7bit", "dump", "0x58"},
         2,
         "",
         "Erreur : pas de reponse de 0x58\n",
         {"S B0- P"},
         {"S B0- 00- Sr B1- FF- P"}},
        {"read address refused after the register",
         "therm",
         {{"FTSIM_FAULT", "nack:3"}},
         {"get", "0x90", "0xaa"},
         2,
         "",
         "Erreur : 0x90 refuse la lecture du registre 0xaa\n",
         {"S 90+ AA+ Sr 91- P"},
         {"S 90+ AA+ Sr 91- FF- P"}},
        {"value refused",
         "therm",
         {{"FTSIM_FAULT", "nack:3"}},
         {"-y", "set", "0x90", "0xa1", "0x20", "0x80"},
         2,
         "",
         "Erreur : 0x90 refuse la valeur 1 (0x20)\n",
         {"S 90+ A1+ 20- P"},
         {"S 90+ A1+ 20- 80+ P"}},
        {"byte of a transfer message refused",
         "eeprom",
         {{"FTSIM_FAULT", "nack:3"}},
         {"-y", "transfer", "w3@0xa0", "0x10", "0x55", "0x66"},
         2,
         "",
         "Erreur : message 1 (w3@0xa0) : octet 2 (0x55) refuse\n",
         {"S A0+ 10+ 55- P"},
         {"S A0+ 10+ 55- 66+ P"}},
        {"--force lets a write reach a reserved address",
         "therm,eeprom",
         {},
         {"-y", "--force", "set", "0", "0x06", "0"},
         2,
         "",
         "Erreur : pas de reponse de 0x00\n",
         {"S 00- P"},
         {"S 00- 06- 00- P"}},
    };
    // Each case is run twice, once per simulated library, with its own log.
    for (const Case &c : cases) {
        for (const std::string library : {SIM_LIBRARY_DIR, SIM_NOREAD_LIBRARY_DIR}) {
            // The library with FT_Read runs in bursts; the other runs one condition at a time.
            const bool bursts = library == SIM_LIBRARY_DIR;
            // The trace names both the case and the path, so a failure shows which run broke.
            SCOPED_TRACE(std::string(c.name) + (bursts ? ", bursts" : ", one condition at a time"));
            std::remove(log_.c_str());
            Env env = Bus(c.devices, c.env);
            // Set after Bus() so that this choice of library replaces the default directory.
            env["LD_LIBRARY_PATH"] = library;
            const Outcome run = Twin(c.args, env);
            EXPECT_EQ(run.status, c.status) << Status(run);
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.err, c.err);
            // The burst wire is used only on the burst path and only when the row gives one.
            EXPECT_EQ(WireLines(), bursts && !c.burst_wire.empty() ? c.burst_wire : c.wire);
        }
    }
}

// ---- parallel port -------------------------------------------------------------

TEST_F(BusTool, PortSelfTestWriteReadAndDump) {
    // The port twin: a self-test, two register writes with -y before or after, a read and a dump,
    // all in one process so the dump sees the writes.
    const Outcome run = Twin({"lpt", "selftest", "--and",                            //
                              "-y",  "lpt",      "write", "5",     "0xa5", "--and",  //
                              "lpt", "write",    "31",    "0x3c",  "-y",   "--and",  //
                              "lpt", "read",     "0x05",  "--and",                   //
                              "lpt", "dump"},
                             Bus("none"));
    // "lpt read 0x05" prints the 0xa5 written to register 5, and the dump shows the 32 registers
    // from 0 to 0x1f in two rows, with 0x3c in register 31.
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out,
              "Auto-test du port 0x378 : OK\n"
              "0xa5\n"
              "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
              "00: 00 00 00 00 00 a5 00 00 00 00 00 00 00 00 00 00\n"
              "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 3c\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(BusTool, PortNumberSelectsTheBase) {
    // The simulated adapter sits at 0x378: at 0x278 nothing loops back.
    const Outcome run = Twin({"lpt", "--port", "3", "selftest"}, Bus("none"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Erreur : auto-test du port 0x278 en echec (l'adaptateur ne renvoie pas les 256 valeurs)\n");
    // Every access in the trace must be to base 0x278, 0x279 or 0x27a; characters 2 to 4 of each
    // line hold the port address.
    std::istringstream trace(Port());
    int accesses = 0;
    for (std::string line; std::getline(trace, line); ++accesses) {
        EXPECT_TRUE(line.substr(2, 3) == "278" || line.substr(2, 3) == "279" || line.substr(2, 3) == "27a") << line;
    }
    // Checking all 256 values takes more than 256 accesses.
    EXPECT_GT(accesses, 256);
}

// The program must exit 3 on a refused port and not touch any register.
TEST_F(BusTool, PortRefusedIsExit3AndNoAccess) {
    struct Case {
        const char *acquire;
        const char *message;
    };
    // One row for refused access and one for a machine without port I/O; the simulator's reason
    // follows the program's message in brackets.
    const Case cases[] = {
        {"denied", "Erreur : acces refuse au port parallele 0x378 (simulated port: access refused)\n"},
        {"unavailable", "Erreur : port parallele 0x378 inaccessible (simulated port: no port I/O on this machine)\n"},
    };
    for (const Case &c : cases) {
        // BUSTOOL_TEST_PORT_ACQUIRE makes the simulated port refuse to be taken.
        const Outcome run = Twin({"lpt", "read", "0"}, Bus("none", {{"BUSTOOL_TEST_PORT_ACQUIRE", c.acquire}}));
        EXPECT_EQ(run.status, 3) << c.acquire;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
        // An empty trace: no register was read or written.
        EXPECT_EQ(Port(), "") << c.acquire;
    }
}

// ---- bad command lines ---------------------------------------------------------

// Each is refused with its message and exit 1 before the bus or the port is
// touched.
TEST_F(BusTool, BadCommandLinesNeverReachTheBus) {
    // A file one byte short, one byte long and one of the right size, for load's size checks and
    // for the load that has no -y.
    const std::string short_image = Path("short.bin");
    const std::string long_image = Path("long.bin");
    const std::string good_image = Path("good.bin");
    WriteFile(short_image, std::string(kEepromSize - 1, 'x'));
    WriteFile(long_image, std::string(kEepromSize + 1, 'x'));
    WriteFile(good_image, std::string(kEepromSize, 'x'));
    // Never created, so load must fail to read it.
    const std::string missing = Path("missing.bin");

    struct Case {
        Args args;
        std::string err;
    };
    // Each refusal below is its message followed by the usage and help lines of the command
    // concerned; these strings hold those usage lines.
    const std::string top =
        "Utilisation : bustool [-y] [--7bit] [--force] [--speed 100k|400k] COMMANDE [ARGUMENTS...]\nAide : bustool "
        "--help\n";
    const std::string eeprom =
        "Utilisation : bustool [-y] eeprom read|write|dump|save|load ...\n"
        "Aide : bustool eeprom --help\n";
    const std::string read = "Utilisation : bustool eeprom read ADDR [COUNT]\nAide : bustool eeprom read --help\n";
    const std::string write =
        "Utilisation : bustool [-y] eeprom write ADDR BYTE...\nAide : bustool eeprom write --help\n";
    const std::string load = "Utilisation : bustool [-y] eeprom load FILE\nAide : bustool eeprom load --help\n";
    const std::string save = "Utilisation : bustool eeprom save FILE\nAide : bustool eeprom save --help\n";
    const std::string temp = "Utilisation : bustool temp [INDEX]\nAide : bustool temp --help\n";
    const std::string config =
        "Utilisation : bustool [-y] temp config INDEX [VALUE]\nAide : bustool temp config --help\n";
    const std::string get = "Utilisation : bustool rtc [--select 0|1] get\nAide : bustool rtc get --help\n";
    const std::string set =
        "Utilisation : bustool [-y] rtc [--select 0|1] set WEEKDAY HH:MM:SS\n"
        "Aide : bustool rtc set --help\n";
    const std::string regread =
        "Utilisation : bustool rtc [--select 0|1] reg read REG\nAide : bustool rtc reg read --help\n";
    const std::string dateset =
        "Utilisation : bustool [-y] rtc [--select 0|1] date set DD/MM/YYYY\n"
        "Aide : bustool rtc date set --help\n";
    const std::string lptread = "Utilisation : bustool lpt [--port 1|2|3] read REG\nAide : bustool lpt read --help\n";
    const std::string lptwrite =
        "Utilisation : bustool [-y] lpt [--port 1|2|3] write REG VALUE\n"
        "Aide : bustool lpt write --help\n";
    const std::string lptdump = "Utilisation : bustool lpt [--port 1|2|3] dump\nAide : bustool lpt dump --help\n";
    const std::string bus_get =
        "Utilisation : bustool [-y] [--7bit] [--force] get ADDR [REG] [--word]\n"
        "Aide : bustool get --help\n";
    const std::string bus_set =
        "Utilisation : bustool [-y] [--7bit] [--force] set ADDR REG VALUE...\n"
        "Aide : bustool set --help\n";
    const std::string bus_dump =
        "Utilisation : bustool [-y] [--7bit] [--force] dump ADDR [--range FIRST-LAST]\n"
        "Aide : bustool dump --help\n";
    const std::string bus_transfer =
        "Utilisation : bustool [-y] [--7bit] [--force] transfer {r|w}LENGTH[@ADDR] "
        "[BYTE...]...\nAide : bustool transfer --help\n";
    // Fragments shared by several messages: the number syntax, the 8-bit address rule, the
    // reserved ranges, the --range form and the transfer message form.
    const std::string invalid = " (nombre decimal, ou hexadecimal en 0x..)\n";
    const std::string even = " (adresse d'ecriture sur 8 bits, paire, de 0 a 0xfe ; sur 7 bits avec --7bit)\n";
    const std::string reserved =
        " (0x00 a 0x0e et 0xf0 a 0xfe : appel general, autres bus, adresses sur 10 bits) ; "
        "ajouter --force pour y ecrire\n";
    const std::string range = " (attendu FIRST-LAST, de 0 a 0xff, FIRST <= LAST)\n";
    const std::string message = " (attendu {r|w}LENGTH[@ADDR], une ecriture suivie de ses LENGTH octets)\n";
    // A write without -y has no terminal to ask for confirmation, so it is refused with this
    // message and no usage.
    const std::string refused =
        "Erreur : ecriture refusee sans confirmation (pas de terminal pour la demander) ; "
        "ajouter -y pour confirmer\n";

    // COUNT is bounded by the room left: from 0x7ff only 1 byte remains, so "2" is refused with
    // "de 1 a 1", and from 0 the bound is 2048.
    const Case cases[] = {
        {{}, "Erreur : commande manquante\n" + top},
        {{"frob"}, "Erreur : commande inconnue : frob\n" + top},
        {{"--frob", "scan"},
         "Erreur : option inconnue : --frob\nUtilisation : bustool [--7bit] scan\nAide : bustool scan --help\n"},
        {{"eeprom"}, "Erreur : commande manquante\n" + eeprom},
        {{"eeprom", "erase"}, "Erreur : commande inconnue : erase\n" + eeprom},
        {{"eeprom", "read"}, "Erreur : ADDR manquant\n" + read},
        {{"eeprom", "read", "zz"}, "Erreur : ADDR invalide : 'zz' (nombre decimal, ou hexadecimal en 0x..)\n" + read},
        {{"eeprom", "read", "0x"}, "Erreur : ADDR invalide : '0x' (nombre decimal, ou hexadecimal en 0x..)\n" + read},
        {{"eeprom", "read", "-1"}, "Erreur : ADDR invalide : '-1' (nombre decimal, ou hexadecimal en 0x..)\n" + read},
        {{"eeprom", "read", "12abc"},
         "Erreur : ADDR invalide : '12abc' (nombre decimal, ou hexadecimal en 0x..)\n" + read},
        {{"eeprom", "read", "99999999999999999999"},
         "Erreur : ADDR invalide : '99999999999999999999' (nombre decimal, ou hexadecimal en 0x..)\n" + read},
        {{"eeprom", "read", "0x800"}, "Erreur : ADDR hors limites : 0x800 (de 0 a 0x7ff)\n" + read},
        {{"--speed", "1M", "eeprom", "read", "0"}, "Erreur : --speed invalide : '1M' (100k ou 400k)\n" + read},
        {{"scan", "--speed", "100"},
         "Erreur : --speed invalide : '100' (100k ou 400k)\n" +
             std::string("Utilisation : bustool [--7bit] scan\nAide : bustool scan --help\n")},
        {{"eeprom", "read", "0x7ff", "2"}, "Erreur : COUNT hors limites : 2 (de 1 a 1)\n" + read},
        {{"eeprom", "read", "0", "0"}, "Erreur : COUNT hors limites : 0 (de 1 a 2048)\n" + read},
        {{"eeprom", "read", "1", "2", "3"}, "Erreur : argument en trop : 3\n" + read},
        {{"-y", "eeprom", "write", "0"}, "Erreur : BYTE manquant\n" + write},
        {{"-y", "eeprom", "write", "0", "1", "0x100"}, "Erreur : BYTE hors limites : 0x100 (de 0 a 0xff)\n" + write},
        {{"-y", "eeprom", "write", "0x7ff", "1", "2"},
         "Erreur : trop d'octets : 2 a partir de 0x7ff depassent la fin de l'EEPROM (0x7ff)\n" + write},
        {{"eeprom", "write", "0", "1"}, refused},
        {{"eeprom", "load", good_image}, refused},
        {{"-y", "eeprom", "load"}, "Erreur : FILE manquant\n" + load},
        {{"-y", "eeprom", "load", short_image},
         "Erreur : le fichier " + short_image + " fait 2047 octets, il en faut 2048\n" + load},
        {{"-y", "eeprom", "load", long_image},
         "Erreur : le fichier " + long_image + " fait 2049 octets, il en faut 2048\n" + load},
        {{"-y", "eeprom", "load", missing}, "Erreur : impossible de lire le fichier " + missing + "\n" + load},
        {{"-y", "eeprom", "load", dir_.substr(0, dir_.rfind('/'))},
         "Erreur : impossible de lire le fichier " + dir_.substr(0, dir_.rfind('/')) + " (c'est un repertoire)\n" +
             load},
        {{"eeprom", "save", Path("no/such/dir.bin")},
         "Erreur : impossible d'ecrire le fichier " + Path("no/such/dir.bin") + "\n" + save},
        {{"temp", "8"}, "Erreur : INDEX hors limites : 8 (de 0 a 7)\n" + temp},
        {{"temp", "config"}, "Erreur : INDEX manquant\n" + config},
        {{"temp", "2", "config", "1"}, "Erreur : INDEX se donne apres 'config'\n" + config},
        {{"-y", "temp", "config", "0", "256"}, "Erreur : VALUE hors limites : 256 (de 0 a 0xff)\n" + config},
        {{"temp", "config", "0", "1"}, refused},
        {{"rtc", "--select", "2", "get"}, "Erreur : --select hors limites : 2 (de 0 a 1)\n" + get},
        {{"rtc", "get", "--select"}, "Erreur : valeur manquante pour --select\n" + get},
        {{"-y", "rtc", "set", "7", "10:00:00"}, "Erreur : WEEKDAY hors limites : 7 (de 0 a 6)\n" + set},
        {{"-y", "rtc", "set", "1", "24:00:00"},
         "Erreur : heure hors limites : 24:00:00 (de 00:00:00 a 23:59:59)\n" + set},
        {{"-y", "rtc", "set", "1", "12:60:00"},
         "Erreur : heure hors limites : 12:60:00 (de 00:00:00 a 23:59:59)\n" + set},
        {{"-y", "rtc", "set", "1", "12:5"}, "Erreur : heure invalide : '12:5' (attendu HH:MM:SS)\n" + set},
        {{"-y", "rtc", "set", "1", "1:2:3:4"}, "Erreur : heure invalide : '1:2:3:4' (attendu HH:MM:SS)\n" + set},
        {{"-y", "rtc", "set", "1", "123:00:00"}, "Erreur : heure invalide : '123:00:00' (attendu HH:MM:SS)\n" + set},
        {{"-y", "rtc", "set", "1"}, "Erreur : WEEKDAY et HH:MM:SS attendus\n" + set},
        {{"rtc", "set", "1", "10:00:00"}, refused},
        {{"rtc", "reg", "read", "0x100"}, "Erreur : REG hors limites : 0x100 (de 0 a 0xff)\n" + regread},
        {{"-y", "rtc", "date", "set"}, "Erreur : DD/MM/YYYY manquant\n" + dateset},
        {{"-y", "rtc", "date", "set", "29/02/2027"},
         "Erreur : date inexistante : 29/02/2027 (le mois 02/2027 a 28 jours)\n" + dateset},
        {{"-y", "rtc", "date", "set", "31/4/2028"},
         "Erreur : date inexistante : 31/4/2028 (le mois 04/2028 a 30 jours)\n" + dateset},
        {{"-y", "rtc", "date", "set", "1/13/2028"},
         "Erreur : date hors limites : 1/13/2028 (du 01/01/2000 au 31/12/2099)\n" + dateset},
        {{"-y", "rtc", "date", "set", "00/01/2028"},
         "Erreur : date hors limites : 00/01/2028 (du 01/01/2000 au 31/12/2099)\n" + dateset},
        {{"-y", "rtc", "date", "set", "31/12/1999"},
         "Erreur : date hors limites : 31/12/1999 (du 01/01/2000 au 31/12/2099)\n" + dateset},
        {{"-y", "rtc", "date", "set", "01/01/2100"},
         "Erreur : date hors limites : 01/01/2100 (du 01/01/2000 au 31/12/2099)\n" + dateset},
        {{"-y", "rtc", "date", "set", "1/1/28"}, "Erreur : date invalide : '1/1/28' (attendu DD/MM/YYYY)\n" + dateset},
        {{"-y", "rtc", "date", "set", "2028-01-01"},
         "Erreur : date invalide : '2028-01-01' (attendu DD/MM/YYYY)\n" + dateset},
        {{"-y", "rtc", "date", "set", "001/01/2028"},
         "Erreur : date invalide : '001/01/2028' (attendu DD/MM/YYYY)\n" + dateset},
        {{"-y", "rtc", "date", "set", "1/1/2028/"},
         "Erreur : date invalide : '1/1/2028/' (attendu DD/MM/YYYY)\n" + dateset},
        {{"rtc", "date", "set", "1/1/2028"}, refused},
        {{"lpt", "read", "32"}, "Erreur : REG hors limites : 32 (de 0 a 0x1f)\n" + lptread},
        {{"lpt", "--port", "4", "dump"}, "Erreur : --port hors limites : 4 (de 1 a 3)\n" + lptdump},
        {{"lpt", "--port", "0", "dump"}, "Erreur : --port hors limites : 0 (de 1 a 3)\n" + lptdump},
        {{"-y", "lpt", "write", "1"}, "Erreur : VALUE manquant\n" + lptwrite},
        {{"lpt", "write", "1", "2"}, refused},
        {{"get"}, "Erreur : ADDR manquant\n" + bus_get},
        {{"get", "zz"}, "Erreur : ADDR invalide : 'zz'" + invalid + bus_get},
        {{"get", "0x91"}, "Erreur : ADDR hors limites : 0x91" + even + bus_get},
        {{"get", "0x100"}, "Erreur : ADDR hors limites : 0x100" + even + bus_get},
        {{"--7bit", "get", "0x80"}, "Erreur : ADDR hors limites : 0x80 (adresse sur 7 bits, de 0 a 0x7f)\n" + bus_get},
        {{"get", "0x90", "0x100"}, "Erreur : REG hors limites : 0x100 (de 0 a 0xff)\n" + bus_get},
        {{"get", "0x90", "1", "2"}, "Erreur : argument en trop : 2\n" + bus_get},
        // The register number is a write, which a general call would take as a command.
        {{"get", "0", "6"}, "Erreur : adresse reservee : 0x00" + reserved + bus_get},
        // At the EEPROMs' addresses even a register number asks first.
        {{"get", "0xa0", "0x10"}, refused},
        {{"-y", "set", "0x90", "0xa1"}, "Erreur : ADDR, REG et VALUE attendus\n" + bus_set},
        {{"-y", "set", "0x90", "0xa1", "1", "0x100"}, "Erreur : VALUE hors limites : 0x100 (de 0 a 0xff)\n" + bus_set},
        {{"-y", "set", "0x0e", "1", "2"}, "Erreur : adresse reservee : 0x0e" + reserved + bus_set},
        {{"-y", "set", "--7bit", "0x78", "1", "2"},
         "Erreur : adresse reservee : 0x78 (0x00 a 0x07 et 0x78 a 0x7f : appel general, autres bus, adresses sur 10 "
         "bits) ; ajouter --force pour y ecrire\n" +
             bus_set},
        {{"set", "0x90", "0xa1", "1"}, refused},
        {{"dump"}, "Erreur : ADDR manquant\n" + bus_dump},
        {{"dump", "0x90", "--range", "0x10"}, "Erreur : --range invalide : '0x10'" + range + bus_dump},
        {{"dump", "0x90", "--range", "0x20-0x10"}, "Erreur : --range hors limites : 0x20-0x10" + range + bus_dump},
        {{"dump", "0x90", "--range", "0-0x100"}, "Erreur : --range hors limites : 0-0x100" + range + bus_dump},
        {{"dump", "0x90", "--range"}, "Erreur : valeur manquante pour --range\n" + bus_dump},
        {{"dump", "0xa0"}, refused},
        {{"transfer"}, "Erreur : MESSAGE manquant\n" + bus_transfer},
        {{"transfer", "x1@0x90"}, "Erreur : message invalide : 'x1@0x90'" + message + bus_transfer},
        {{"transfer", "0x10"}, "Erreur : message invalide : '0x10'" + message + bus_transfer},
        {{"transfer", "w@0x90"}, "Erreur : message invalide : 'w@0x90'" + message + bus_transfer},
        {{"transfer", "r1@"}, "Erreur : message invalide : 'r1@'" + message + bus_transfer},
        {{"transfer", "r2"},
         "Erreur : message 1 (r2) sans adresse (le premier message la donne : r2@ADDR)\n" + bus_transfer},
        {{"transfer", "r1@0x90", "r2@0xzz"},
         "Erreur : message 2 (r2@0xzz) : adresse invalide : '0xzz'" + invalid + bus_transfer},
        {{"transfer", "w1@0x91", "0"},
         "Erreur : message 1 (w1@0x91) : adresse hors limites : 0x91" + even + bus_transfer},
        {{"transfer", "r0@0x90"},
         "Erreur : message 1 (r0@0x90) : longueur hors limites : 0 (de 1 a 65535)\n" + bus_transfer},
        {{"transfer", "r65536@0x90"},
         "Erreur : message 1 (r65536@0x90) : longueur hors limites : 65536 (de 1 a 65535)\n" + bus_transfer},
        {{"-y", "transfer", "w2@0x90", "0xa1", "r1"},
         "Erreur : message 1 (w2@0x90) : 1 octet(s) donne(s), 2 attendu(s)\n" + bus_transfer},
        {{"-y", "transfer", "r1@0x90", "w2", "0xa1"},
         "Erreur : message 2 (w2) : 1 octet(s) donne(s), 2 attendu(s)\n" + bus_transfer},
        {{"-y", "transfer", "w1@0x90", "0xa1", "0x22"},
         "Erreur : octet en trop : '0x22' apres le message 1 (w1@0x90), qui en prend 1\n" + bus_transfer},
        {{"transfer", "r1@0x90", "0x22"},
         "Erreur : octet en trop : '0x22' apres le message 1 (r1@0x90), une lecture n'en prend pas\n" + bus_transfer},
        {{"-y", "transfer", "w2@0x90", "0xa1", "0x100"},
         "Erreur : message 1 (w2@0x90) : octet 2 hors limites : 0x100 (de 0 a 0xff)\n" + bus_transfer},
        {{"-y", "transfer", "w2@0x90", "0xa1", "5p"},
         "Erreur : message 1 (w2@0x90) : octet 2 invalide : '5p' (nombre decimal, ou hexadecimal en 0x.., suivi ou "
         "non de = + ou - pour remplir la suite du message)\n" +
             bus_transfer},
        {{"-y", "transfer", "r1@0x90", "w0@0xf0"}, "Erreur : adresse reservee : 0xf0" + reserved + bus_transfer},
        // A command byte, not a register number ahead of a read: a write.
        {{"transfer", "w1@0x90", "0xee"}, refused},
        {{"transfer", "w1@0xa0", "0", "r1"}, refused},
    };
    // The command line is rebuilt as text for SCOPED_TRACE, so a failure shows which row broke.
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &arg : c.args) {
            line += " " + arg;
        }
        SCOPED_TRACE("bustool" + line);
#ifdef BUSTOOL_PATH
        // The real program, when built, must give the same refusal.
        const Outcome tool = Tool(c.args, Bus("therm,eeprom"));
        EXPECT_EQ(tool.status, 1);
        EXPECT_EQ(tool.out, "");
        EXPECT_EQ(tool.err, c.err);
        // The log is not emptied between rows, so this also catches traffic left by any earlier
        // row.
        EXPECT_EQ(Wire(), "");
#endif
        // The twin must refuse the same way; its stdout is not compared.
        const Outcome twin = Twin(c.args, Bus("therm,eeprom"));
        EXPECT_EQ(twin.status, 1);
        EXPECT_EQ(twin.err, c.err);
        EXPECT_EQ(Wire(), "");
        // The port trace must be empty too, for every row and not only the lpt ones.
        EXPECT_EQ(Port(), "");
    }
}

// "--help" at the top level and after a command, and "-h" deep in a command, all print usage on
// stdout, exit 0 and touch nothing.
TEST_F(BusTool, HelpIsExit0OnStdout) {
    for (const Args &args : {Args{"--help"}, Args{"eeprom", "--help"}, Args{"rtc", "reg", "write", "-h"}}) {
        const Outcome run = Twin(args, Bus("therm"));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("Utilisation : bustool"), std::string::npos) << run.out;
        EXPECT_EQ(Wire(), "");
    }
    // Help for "rtc reg write" gives that command's own usage line.
    const Outcome run = Twin({"rtc", "reg", "write", "--help"}, Bus("therm"));
    EXPECT_NE(run.out.find("Utilisation : bustool [-y] rtc [--select 0|1] reg write REG VALUE\n"), std::string::npos)
        << run.out;
}

}  // namespace
