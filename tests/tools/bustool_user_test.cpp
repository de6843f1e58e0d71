// bustool at the user's edges: a file is replaced whole or not at all, a
// number is read one way only or refused before the bus, a chip or a library
// that is not there is named for what it is, and the terminal shows a prompt
// and a progress bar as a user expects them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;
using tooltest::OnTerminal;
using tooltest::Outcome;
using tooltest::ReadFile;
using tooltest::Status;
using tooltest::WriteFile;
using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

constexpr auto kDeadline = std::chrono::seconds(30);

class UserSide : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = ::testing::TempDir() + "bustool_user_" + info->name() + "/";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        log_ = Path("wire.log");
    }

    std::string Path(const std::string &name) const { return dir_ + name; }

    // The simulated bus: no latency, quick conversions and write cycles,
    // every transaction logged.
    Env Bus(const std::string &devices, const Env &extra = {}) const {
        Env env{{"LD_LIBRARY_PATH", SIM_LIBRARY_DIR}, {"FTSIM_DEVICES", devices},      {"FTSIM_LATENCY_US", "0"},
                {"FTSIM_CONVERSION", "2reads"},       {"FTSIM_WRITE_CYCLE", "2polls"}, {"FTSIM_LOG", log_}};
        for (const auto &[name, value] : extra) {
            env[name] = value;
        }
        return env;
    }

    static Outcome Tool(const Args &args, const Env &env) { return tooltest::RunProgram(BUSTOOL_PATH, args, env); }

    std::string Wire() const { return ReadFile(log_); }

    // The names in `folder`.
    static std::set<std::string> Listing(const std::string &folder) {
        std::set<std::string> names;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string dir_;
    std::string log_;
};

// ---- eeprom save: the file replaced whole or not at all ---------------------

// A save that fails or is interrupted leaves an existing file as it was, and
// a new one absent, with nothing beside it; one that succeeds replaces the
// file whole.
TEST_F(UserSide, EepromSaveReplacesTheFileOnlyWhenTheWholeChipIsRead) {
    const std::string before = "an earlier image, not 2048 bytes";
    const std::string erased(2048, '\xff');
    struct Case {
        const char *what;
        bool existing;
        Env faults;
        int status;  // exit status
        bool replaced;
    };
    const Case cases[] = {
        // The first FT_Read is the open's line test, the second the probe's.
        {"samples lost mid-read, new file", false, {{"FTSIM_FAULT", "read-from:3"}}, 3, false},
        {"samples lost mid-read, existing file", true, {{"FTSIM_FAULT", "read-from:3"}}, 3, false},
        {"a held data line, existing file", true, {{"FTSIM_FAULT", "sda-low"}}, 2, false},
        {"no chip, existing file", true, {{"FTSIM_DEVICES", "therm"}}, 2, false},
        {"success, new file", false, {}, 0, true},
        {"success, existing file", true, {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        const std::string file = Path("out/chip.bin");
        if (c.existing) {
            WriteFile(file, before);
        }
        const Outcome run = Tool({"eeprom", "save", file}, Bus("eeprom", c.faults));
        EXPECT_EQ(run.status, c.status) << Status(run);
        EXPECT_EQ(Listing(Path("out")),
                  (c.existing || c.replaced ? std::set<std::string>{"chip.bin"} : std::set<std::string>{}));
        if (c.replaced) {
            EXPECT_EQ(ReadFile(file), erased);
        } else if (c.existing) {
            EXPECT_EQ(ReadFile(file), before);
        }
    }
}

// Ctrl+C while the chip is being read: the save is abandoned, the file left as
// it was, status 1.
TEST_F(UserSide, CtrlCDuringEepromSaveWritesNothing) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing file" : "new file");
        fs::remove(log_);
        fs::remove_all(Path("out"));
        fs::create_directory(Path("out"));
        const std::string file = Path("out/chip.bin");
        const std::string before = "an earlier image";
        if (existing) {
            WriteFile(file, before);
        }
        // One bus condition per adapter call, and the simulated adapter's
        // timing model: the read lasts seconds, and Ctrl+C comes in the middle
        // of it.
        Env env = Bus("eeprom", {{"LD_LIBRARY_PATH", SIM_NOREAD_LIBRARY_DIR}, {"FTSIM_LATENCY_US", "10"}});
        OnTerminal run(BUSTOOL_PATH, {"eeprom", "save", file}, env, Path("stdout"));
        // The probe of the chip's address is logged: the read is under way.
        for (int i = 0; i < 3000 && Wire().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(Wire(), "S A0+ P\n");
        run.Type("\x03");
        EXPECT_EQ(run.Wait(kDeadline), 1) << run.Screen();
        EXPECT_NE(run.Screen().find("Abandon (Ctrl+C) : le fichier " + file + " n'a pas ete ecrit\r\n"),
                  std::string::npos)
            << run.Screen();
        EXPECT_EQ(Listing(Path("out")), (existing ? std::set<std::string>{"chip.bin"} : std::set<std::string>{}));
        if (existing) {
            EXPECT_EQ(ReadFile(file), before);
        }
    }
}

// ---- plot: never over its own log ---------------------------------------------

TEST_F(UserSide, PlotRefusesToDrawOverItsLogThroughAnyPath) {
    const Outcome watch =
        Tool({"temp", "watch", "--count", "1", "--format", "csv"}, Bus("therm", {{"FTSIM_TEMP", "21.5"}}));
    ASSERT_EQ(watch.status, 0) << Status(watch);
    fs::create_directory(Path("logs"));
    const std::string log = Path("logs/w.csv");
    WriteFile(log, watch.out);
    fs::create_symlink(log, Path("link.csv"));
    fs::create_hard_link(log, Path("hard.csv"));

    const std::string outputs[] = {log, Path("logs/../logs/./w.csv"), Path("link.csv"), Path("hard.csv")};
    for (const std::string &svg : outputs) {
        SCOPED_TRACE(svg);
        const Outcome run = Tool({"plot", log, svg}, {});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Erreur : OUT.svg " + svg +
                               " est le journal LOG.csv lui-meme : le trace le remplacerait\n"
                               "Utilisation : bustool plot LOG.csv OUT.svg\nAide : bustool plot --help\n");
        EXPECT_EQ(ReadFile(log), watch.out);
    }

    // Another file, through a link: the file the link names gets the chart,
    // the link stays, nothing is left beside them.
    WriteFile(Path("logs/old.svg"), "old chart");
    fs::create_symlink(Path("logs/old.svg"), Path("chart.svg"));
    const Outcome run = Tool({"plot", Path("link.csv"), Path("chart.svg")}, {});
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_TRUE(fs::is_symlink(Path("chart.svg")));
    EXPECT_EQ(ReadFile(Path("logs/old.svg")).rfind("<?xml", 0), 0u);
    EXPECT_EQ(ReadFile(log), watch.out);
    EXPECT_EQ(Listing(Path("logs")), (std::set<std::string>{"old.svg", "w.csv"}));
}

// ---- numbers --------------------------------------------------------------------

// A decimal with a leading zero is octal to some tools: refused, before the
// adapter is opened, with the forms that are accepted.
TEST_F(UserSide, LeadingZeroIsRefusedBeforeTheBus) {
    const std::string forms =
        "zero en tete refuse, pas d'octal : nombre decimal sans zero en tete, ou hexadecimal en 0x..";
    struct Case {
        Args args;
        std::string err;
    };
    const Case cases[] = {
        {{"get", "0220", "0xac"},
         "Erreur : ADDR invalide : '0220' (" + forms +
             ")\nUtilisation : bustool [-y] [--7bit] [--force] get ADDR [REG] [--word]\nAide : bustool get --help\n"},
        {{"eeprom", "read", "00"},
         "Erreur : ADDR invalide : '00' (" + forms +
             ")\nUtilisation : bustool eeprom read ADDR [COUNT]\nAide : bustool eeprom read --help\n"},
        {{"-y", "transfer", "w1@0x90", "010="},
         "Erreur : message 1 (w1@0x90) : octet 1 invalide : '010=' (" + forms +
             ", suivi ou non de = + ou - pour remplir la suite du message)\nUtilisation : bustool [-y] [--7bit] "
             "[--force] transfer {r|w}LENGTH[@ADDR] [BYTE...]...\nAide : bustool transfer --help\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Outcome run = Tool(c.args, Bus("therm,eeprom"));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(Wire(), "") << "nothing on the bus";
    }
    // A plain 0 is no leading zero.
    const Outcome run = Tool({"eeprom", "read", "0", "1"}, Bus("eeprom"));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, "0xff\n");
}

// ---- a chip or a library that is not there --------------------------------------

// The chip took the byte, then never answered its polls: its write cycle does
// not end, which is not the same as a chip that is absent.
TEST_F(UserSide, WriteCycleThatNeverEndsIsNamed) {
    const Outcome run = Tool({"-y", "eeprom", "write", "0x7ff", "0"}, Bus("eeprom", {{"FTSIM_WRITE_CYCLE", "never"}}));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "Erreur : l'EEPROM ne termine pas son cycle d'ecriture (octets acceptes, puis plus de reponse pendant "
              "50 ms ; ecriture a partir de l'adresse 0x7ff)\n");
    const std::vector<std::string> wire = tooltest::SplitLines(Wire());
    ASSERT_GE(wire.size(), 3u);
    EXPECT_EQ(wire[0], "S AE+ P");
    EXPECT_EQ(wire[1], "S AE+ FF+ 00+ P") << "the byte was taken";
    EXPECT_EQ(wire.back(), "S AE- P") << "and the polls refused";
}

// ---- the terminal -----------------------------------------------------------------

// Ctrl+D at the question ends the input without a line feed: the refusal
// still starts on a line of its own.
TEST_F(UserSide, CtrlDAtTheConfirmationEndsTheLine) {
    OnTerminal run(BUSTOOL_PATH, {"eeprom", "write", "0", "1"}, Bus("eeprom"), Path("stdout"));
    ASSERT_TRUE(run.WaitForScreen("Continuer ? [o/N] ", kDeadline)) << run.Screen();
    run.Type("\x04");
    EXPECT_EQ(run.Wait(kDeadline), 1);
    EXPECT_EQ(run.Screen(),
              "Ecriture de 1 octet(s) dans l'EEPROM a partir de 0x000.\r\nContinuer ? [o/N] \r\n"
              "Abandon : rien n'a ete ecrit\r\n");
    EXPECT_EQ(Wire(), "");
}

// A bar only for work that lasts: none for 16 registers; one for a whole
// dump on a slow adapter, ended before the grid.
TEST_F(UserSide, ProgressBarOnlyForLongWork) {
    {
        OnTerminal run(BUSTOOL_PATH, {"dump", "0x90", "--range", "0xa0-0xaf"}, Bus("therm"), Path("stdout"));
        EXPECT_EQ(run.Wait(kDeadline), 0) << run.Screen();
        EXPECT_EQ(run.Screen(), "");
        EXPECT_EQ(tooltest::SplitLines(ReadFile(Path("stdout"))).size(), 2u);
    }
    {
        Env slow = Bus("therm", {{"LD_LIBRARY_PATH", SIM_NOREAD_LIBRARY_DIR}, {"FTSIM_LATENCY_US", "50"}});
        OnTerminal run(BUSTOOL_PATH, {"dump", "0x90"}, slow, Path("stdout"));
        EXPECT_EQ(run.Wait(kDeadline), 0) << run.Screen();
        EXPECT_NE(run.Screen().find("Lecture  ["), std::string::npos) << run.Screen();
        EXPECT_NE(run.Screen().find("100%\r\n"), std::string::npos) << run.Screen();
    }
}

}  // namespace
