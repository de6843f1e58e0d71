// The command-line fault sweep: every bustool command that touches the bus,
// run as a user runs it against the simulated adapter, under each fault the
// simulated adapter gives a bus (SDA held low, a byte refused, the chip
// absent, no chip at all) or an adapter (a failed write, read or pin read,
// no adapter). Each must end with the status of its class (docs/bustool.md:
// 2 for a chip that does not answer or a stuck bus, 3 for an adapter that
// cannot be opened or stops answering), say so in French on stderr, and
// print no value as read. Two outcomes are the truth rather than a failure,
// as documented: a scan in which no chip answers shows an empty grid, and a
// dump shows a register the chip refuses as XX; both end with status 0 and
// show no value.
//
// "A value as read" is a line of the kind the healthy run prints with the
// values it read (a grid row, "TL=...", "0x80", "3 10:00:00"); a command that
// only writes prints nothing on stdout, so under a fault it must print
// nothing at all. `eeprom save` leaves no file.
//
// The adapter faults (write-from:N, read-from:N, getbitmode-from:N) are
// placed from the command's own traffic: a healthy run through a counting
// pass-through library (call_counter.cpp) gives how many FT_Write, FT_Read
// and FT_GetBitMode calls the command makes, and N is the first call, the
// third, the middle one or the last. A command that makes no call of a kind
// never meets the fault: its run must then be the healthy run, word for word.
// A refused byte (nack:N) that the command never sends leaves the wire as in
// the healthy run, and is held to the healthy run the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

using tooltest::Outcome;
using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

// Stand for the test's own file in an argument: one the command writes
// (eeprom save), or one it reads (eeprom load), which the test fills first.
const char *const kFileOut = "@OUT";
const char *const kFileIn = "@IN";
constexpr int kEepromSize = 2048;

// ---- the commands ----------------------------------------------------------

// What a command makes of a chip that does not answer, where that is not
// an error.
enum class Silence {
    kError,
    kEmptyGrid,     // scan: no chip answers, the grid shows none (status 0)
    kRefusedCells,  // dump: a register the chip refuses shows as XX (status 0)
};

struct Command {
    const char *name;
    Args args;
    const char *devices;     // the chips the command needs (FTSIM_DEVICES)
    const char *absent;      // the same bus without the chip the command addresses
    const char *value_line;  // a line that holds a value read; nullptr: a write, which prints nothing
    Args setup = {};         // command lines run first in the same process (through bustool_sequence)
    Silence silence = Silence::kError;
};

// The thermometer at 0x90, the EEPROM at 0xa0..0xae, the clock at 0xa0.
const char *const kThermometer = "therm";
const char *const kEeprom = "eeprom";
const char *const kClock = "clock";
const char *const kBoth = "therm,eeprom";

const char *const kByteLine = "^0x[0-9a-f]{2}$";
const char *const kBytesLine = "^0x[0-9a-f]{2}( 0x[0-9a-f]{2})*$";
// A grid row with a byte or an address in it (not only XX or --).
const char *const kGridRow = "^[0-9a-f]{2,3}:.* [0-9a-f]{2}( |$)";

const std::vector<Command> &Commands() {
    static const std::vector<Command> commands = {
        {"Scan", {"scan"}, kBoth, "none", kGridRow, {}, Silence::kEmptyGrid},
        {"Temp", {"temp"}, kThermometer, kEeprom, "Temp1="},
        {"TempConfigRead", {"temp", "config", "0"}, kThermometer, kEeprom, kByteLine},
        {"TempConfigWrite", {"-y", "temp", "config", "0", "0x01"}, kThermometer, kEeprom, nullptr},
        {"TempLimitsRead", {"temp", "limits", "0"}, kThermometer, kEeprom, "TL="},
        {"TempLimitsWrite", {"-y", "temp", "limits", "0", "18", "22"}, kThermometer, kEeprom, nullptr},
        {"TempAlarmsRead", {"temp", "alarms", "0"}, kThermometer, kEeprom, "THF="},
        {"TempAlarmsClear", {"-y", "temp", "alarms", "0", "--clear"}, kThermometer, kEeprom, "THF="},
        {"TempModeRead", {"temp", "mode", "0"}, kThermometer, kEeprom, "^(oneshot|continuous)$"},
        {"TempModeWrite", {"-y", "temp", "mode", "0", "oneshot"}, kThermometer, kEeprom, nullptr},
        {"TempPolarityRead", {"temp", "polarity", "0"}, kThermometer, kEeprom, "^(high|low)$"},
        {"TempPolarityWrite", {"-y", "temp", "polarity", "0", "high"}, kThermometer, kEeprom, nullptr},
        {"TempWatch", {"temp", "watch", "--index", "0", "--count", "1"}, kThermometer, kEeprom, "Temp1="},
        {"EepromRead", {"eeprom", "read", "0x100", "20"}, kEeprom, kThermometer, kBytesLine},
        {"EepromWrite", {"-y", "eeprom", "write", "0x10e", "0x48", "0x69", "0x21"}, kEeprom, kThermometer, nullptr},
        {"EepromDump", {"eeprom", "dump"}, kEeprom, kThermometer, kGridRow},
        {"EepromSave", {"eeprom", "save", kFileOut}, kEeprom, kThermometer, nullptr},
        {"EepromLoad", {"-y", "eeprom", "load", kFileIn}, kEeprom, kThermometer, nullptr},
        {"RtcStart", {"-y", "rtc", "start"}, kClock, kThermometer, nullptr},
        {"RtcGet", {"rtc", "get"}, kClock, kThermometer, "^[0-7] [0-9]{2}:[0-9]{2}:[0-9]{2}$"},
        {"RtcSet", {"-y", "rtc", "set", "3", "10:00:00"}, kClock, kThermometer, nullptr},
        {"RtcDateGet",
         {"rtc", "date", "get"},
         kClock,
         kThermometer,
         "^[0-9]{2}/[0-9]{2}/[0-9]{4}$",
         {"-y", "rtc", "date", "set", "31/12/2027"}},
        {"RtcDateSet", {"-y", "rtc", "date", "set", "31/12/2027"}, kClock, kThermometer, nullptr},
        {"RtcRegRead", {"rtc", "reg", "read", "2"}, kClock, kThermometer, kByteLine},
        {"RtcRegWrite", {"-y", "rtc", "reg", "write", "0x10", "0x55"}, kClock, kThermometer, nullptr},
        {"GetRegister", {"get", "0x90", "0xac"}, kBoth, kEeprom, kByteLine},
        {"GetWord", {"get", "0x90", "0xa1", "--word"}, kBoth, kEeprom, "^0x[0-9a-f]{4}$"},
        {"GetCurrentAddress", {"get", "0xa0"}, kBoth, kThermometer, kByteLine},
        {"Set", {"-y", "set", "0x90", "0xa1", "0x1e", "0x80"}, kBoth, kEeprom, nullptr},
        {"Dump", {"dump", "0x90", "--range", "0xa0-0xaf"}, kBoth, kEeprom, kGridRow, {}, Silence::kRefusedCells},
        {"DumpEeprom",
         {"-y", "dump", "0xa0", "--range", "0-0x1f"},
         kBoth,
         kThermometer,
         kGridRow,
         {},
         Silence::kRefusedCells},
        {"TransferRead", {"-y", "transfer", "w1@0xa0", "0x00", "r16"}, kBoth, kThermometer, kBytesLine},
        {"TransferMessages", {"transfer", "w1@0x90", "0xaa", "r2", "w1", "0xa8", "r1"}, kBoth, kEeprom, kBytesLine},
        {"TransferWrite", {"-y", "transfer", "w3@0xa0", "0x10", "0x55", "0x66"}, kBoth, kThermometer, nullptr},
    };
    return commands;
}

// ---- the faults --------------------------------------------------------------

enum class Kind { kSdaLow, kWriteFrom, kReadFrom, kGetBitModeFrom, kNack, kAbsent, kNoChip, kNoAdapter };

// Where an adapter fault starts among the command's calls of its kind.
enum class At { kFirst, kThird, kMiddle, kLast };

struct Fault {
    const char *name;
    Kind kind;
    At at = At::kFirst;
    int byte = 0;  // nack: the written byte of each transaction that no chip acknowledges
};

const std::vector<Fault> kFaults = {
    {"SdaLow", Kind::kSdaLow},
    {"WriteFromFirst", Kind::kWriteFrom, At::kFirst},
    {"WriteFromThird", Kind::kWriteFrom, At::kThird},
    {"WriteFromMiddle", Kind::kWriteFrom, At::kMiddle},
    {"WriteFromLast", Kind::kWriteFrom, At::kLast},
    {"ReadFromFirst", Kind::kReadFrom, At::kFirst},
    {"ReadFromMiddle", Kind::kReadFrom, At::kMiddle},
    {"ReadFromLast", Kind::kReadFrom, At::kLast},
    {"GetBitModeFromFirst", Kind::kGetBitModeFrom, At::kFirst},
    {"GetBitModeFromMiddle", Kind::kGetBitModeFrom, At::kMiddle},
    {"GetBitModeFromLast", Kind::kGetBitModeFrom, At::kLast},
    {"AddressRefused", Kind::kNack, At::kFirst, 1},
    {"SecondByteRefused", Kind::kNack, At::kFirst, 2},
    {"ChipAbsent", Kind::kAbsent},
    {"NoChip", Kind::kNoChip},
    {"NoAdapter", Kind::kNoAdapter},
};

// docs/bustool.md, "Exit status": 2 when a device does not answer or holds
// the bus, 3 when the adapter cannot be opened or stops answering.
constexpr int kDeviceStatus = 2;
constexpr int kAdapterStatus = 3;

bool AdapterFault(Kind kind) {
    return kind == Kind::kWriteFrom || kind == Kind::kReadFrom || kind == Kind::kGetBitModeFrom ||
           kind == Kind::kNoAdapter;
}

// The messages of each class, one of which the command must print: an
// adapter call that fails while the adapter is being set up (bit-bang mode,
// the first line levels) fails the opening.
const char *const kOpenFailed = "Erreur a l'initialisation I2C";
const char *const kAdapterFailed = "Erreur : l'adaptateur ne repond plus (echange USB en echec)";

std::vector<const char *> Causes(Kind kind) {
    switch (kind) {
    case Kind::kSdaLow: return {"bus bloque"};
    case Kind::kWriteFrom:
    case Kind::kReadFrom:
    case Kind::kGetBitModeFrom: return {kOpenFailed, kAdapterFailed};
    case Kind::kNoAdapter: return {kOpenFailed};
    default: return {"Erreur"};
    }
}

bool SaysOneOf(const std::string &text, const std::vector<const char *> &messages) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const char *message) { return text.find(message) != std::string::npos; });
}

// ---- the adapter libraries -----------------------------------------------------

// The simulated adapter, and the counting library in front of it.
struct Library {
    const char *sim_dir;
    const char *counting_dir;
    const char *chip;  // FTSIM_CHIP
};

constexpr std::size_t kBursts = 0;
// Without FT_Read the link sends a transaction one condition at a time and
// reads each acknowledge and bit with FT_GetBitMode.
constexpr std::size_t kOneConditionAtATime = 1;
// On an FT232H the link runs the MPSSE: one FT_Write and one FT_Read a
// transaction, no FT_GetBitMode.
constexpr std::size_t kMpsse = 2;
const Library kLibraries[] = {
    {SIM_LIBRARY_DIR, COUNTING_LIBRARY_DIR, "ft232r"},
    {SIM_NOREAD_LIBRARY_DIR, COUNTING_NOREAD_LIBRARY_DIR, "ft232r"},
    {SIM_LIBRARY_DIR, COUNTING_LIBRARY_DIR, "ft232h"},
};

// (library, command, fault)
using Param = std::tuple<std::size_t, std::size_t, std::size_t>;

// ---- the runs ----------------------------------------------------------------

struct Calls {
    long write = 0;
    long read = 0;
    long getbitmode = 0;
};

Calls ParseCalls(const std::string &text) {
    Calls calls{-1, -1, -1};
    std::istringstream in(text);
    std::string word;
    in >> word >> calls.write >> word >> calls.read >> word >> calls.getbitmode;
    return calls;
}

long Pick(At at, long count) {
    constexpr long kThird = 3;
    switch (at) {
    case At::kFirst: return 1;
    case At::kThird: return std::min(kThird, count);
    case At::kMiddle: return (count + 1) / 2;
    case At::kLast: return count;
    }
    return 1;
}

std::string Joined(const Args &args) {
    std::string line;
    for (const std::string &arg : args) {
        line += (line.empty() ? "" : " ") + arg;
    }
    return line;
}

// Timestamps (temp watch) change from run to run; nothing else does here.
std::string WithoutTimes(const std::string &text) {
    static const std::regex kTime("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.+-]+");
    return std::regex_replace(text, kTime, "TIME");
}

bool Names(const Command &command, const char *marker) {
    return std::find(command.args.begin(), command.args.end(), marker) != command.args.end();
}

bool Ascii(const std::string &text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A row of a log that names the failure that ended it.
bool RecordsItsFailure(const std::string &line) { return line.find("Erreur") != std::string::npos; }

// Every NAME=VALUE of the line, as the healthy run printed it.
bool ValuesAreHealthy(const std::string &line, const std::string &healthy_out) {
    static const std::regex value(R"([A-Za-z0-9]+= *-?[0-9][0-9.]*)");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), value); it != std::sregex_iterator(); ++it) {
        if (healthy_out.find(it->str()) == std::string::npos) {
            return false;
        }
    }
    return true;
}

class FaultSweepCli : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Both libraries' runs of one case share its name; ctest runs them side by side.
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ = ::testing::TempDir() + "fault_sweep_cli_" + name + "_";
        file_ = dir_ + "chip.bin";
        log_ = dir_ + "wire.log";
        counts_ = dir_ + "calls.txt";
    }

    void TearDown() override {
        for (const std::string &path : {file_, log_, counts_}) {
            std::remove(path.c_str());
        }
    }

    // The simulated bus with no latency; conversions, the thermometer's
    // EEPROM copy and the EEPROM's write cycle end on a count of polls, and
    // the clock stands still, so that two runs of a command make the same
    // calls.
    Env Bus(const char *devices, const char *library_dir, const char *chip) const {
        return {
            {"LD_LIBRARY_PATH", library_dir},
            {"FTSIM_CHIP", chip},
            {"FTSIM_DEVICES", devices},
            {"FTSIM_LATENCY_US", "0"},
            {"FTSIM_CONVERSION", "2reads"},
            {"FTSIM_THERM_WRITE", "2reads"},
            {"FTSIM_WRITE_CYCLE", "2polls"},
            {"FTSIM_TEMP", "23.5"},
            {"FTSIM_CLOCK", "2027-06-15 13:23:30 frozen"},
            {"FTSIM_LOG", log_},
        };
    }

    // One run of the command line, from fresh files.
    Outcome Run(const Command &command, const Env &env) const {
        std::remove(log_.c_str());
        std::remove(counts_.c_str());
        std::remove(file_.c_str());
        Args args;
        for (const std::string &arg : command.args) {
            args.push_back(arg == kFileOut || arg == kFileIn ? file_ : arg);
        }
        if (Names(command, kFileIn)) {
            std::string bytes(kEepromSize, '\0');
            for (int i = 0; i < kEepromSize; ++i) {
                bytes[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + 3);
            }
            tooltest::WriteFile(file_, bytes);
        }
        if (command.setup.empty()) {
            return tooltest::RunProgram(BUSTOOL_PATH, args, env);
        }
        Args sequence = command.setup;
        sequence.emplace_back("--and");
        sequence.insert(sequence.end(), args.begin(), args.end());
        return tooltest::RunProgram(BUSTOOL_SEQUENCE_PATH, sequence, env);
    }

    // A healthy run through the counting library: its outcome, and the calls
    // of each kind that the command itself makes (after its setup lines).
    Outcome Healthy(const Command &command, const Library &library, Calls &calls, Calls &before) {
        if (!command.setup.empty()) {
            Command setup_only = command;
            setup_only.args = command.setup;
            setup_only.setup.clear();
            Env env = Bus(command.devices, library.counting_dir, library.chip);
            env["BUSTOOL_TEST_CALL_COUNTS"] = counts_;
            const Outcome run = Run(setup_only, env);
            EXPECT_EQ(run.status, 0) << "setup " << Joined(command.setup) << ": " << tooltest::Status(run);
            before = ParseCalls(tooltest::ReadFile(counts_));
        }
        Env env = Bus(command.devices, library.counting_dir, library.chip);
        env["BUSTOOL_TEST_CALL_COUNTS"] = counts_;
        Outcome run = Run(command, env);
        const Calls total = ParseCalls(tooltest::ReadFile(counts_));
        calls = {total.write - before.write, total.read - before.read, total.getbitmode - before.getbitmode};
        healthy_wire_ = tooltest::ReadFile(log_);
        healthy_file_ = tooltest::ReadFile(file_);
        return run;
    }

    std::string dir_;
    std::string file_;
    std::string log_;
    std::string counts_;
    std::string healthy_wire_;
    std::string healthy_file_;
};

TEST_P(FaultSweepCli, FailsWithItsClassAndPrintsNothingAsRead) {
    const Library &library = kLibraries[std::get<0>(GetParam())];
    const Command &command = Commands()[std::get<1>(GetParam())];
    const Fault &fault = kFaults[std::get<2>(GetParam())];

    Calls calls;
    Calls before;
    const Outcome healthy = Healthy(command, library, calls, before);
    ASSERT_EQ(healthy.status, 0) << "healthy run: " << tooltest::Status(healthy);
    ASSERT_GE(calls.write, 0) << "the counting library left no counts";
    const std::vector<std::string> healthy_lines = tooltest::SplitLines(healthy.out);
    const std::regex value_line(command.value_line != nullptr ? command.value_line : ".");
    if (command.value_line != nullptr) {
        ASSERT_TRUE(std::any_of(healthy_lines.begin(), healthy_lines.end(),
                                [&](const std::string &line) { return std::regex_search(line, value_line); }))
            << "the healthy run prints no value line:\n"
            << healthy.out;
    } else if (Names(command, kFileOut)) {
        ASSERT_EQ(healthy_file_.size(), static_cast<std::size_t>(kEepromSize));
    }

    Env env = Bus(command.devices, library.sim_dir, library.chip);
    std::string setting;
    bool meets_fault = true;  // false: the command never reaches the faulty call or byte
    const auto from = [&](const char *name, long count, long calls_before) {
        meets_fault = count > 0;
        setting = std::string(name) + ":" + std::to_string(calls_before + Pick(fault.at, std::max(count, 1L)));
    };
    switch (fault.kind) {
    case Kind::kSdaLow: setting = "sda-low"; break;
    case Kind::kWriteFrom: from("write-from", calls.write, before.write); break;
    case Kind::kReadFrom: from("read-from", calls.read, before.read); break;
    case Kind::kGetBitModeFrom: from("getbitmode-from", calls.getbitmode, before.getbitmode); break;
    case Kind::kNack: setting = "nack:" + std::to_string(fault.byte); break;
    case Kind::kAbsent: env["FTSIM_DEVICES"] = command.absent; break;
    case Kind::kNoChip: env["FTSIM_DEVICES"] = "none"; break;
    case Kind::kNoAdapter: setting = "open"; break;
    }
    if (!setting.empty()) {
        env["FTSIM_FAULT"] = setting;
    }
    const Outcome run = Run(command, env);
    const std::string wire = tooltest::ReadFile(log_);
    const std::string file = tooltest::ReadFile(file_);
    if (fault.kind == Kind::kNack && wire == healthy_wire_) {
        meets_fault = false;
    }

    SCOPED_TRACE("bustool " + Joined(command.args) + " on " + env["FTSIM_DEVICES"] +
                 (setting.empty() ? "" : ", FTSIM_FAULT=" + setting) + " (healthy run: " + std::to_string(calls.write) +
                 " writes, " + std::to_string(calls.read) + " reads, " + std::to_string(calls.getbitmode) +
                 " pin reads)\nstdout:\n" + run.out + "stderr:\n" + run.err + "wire:\n" + wire);

    if (!meets_fault) {
        // Past the end of the command's traffic: the healthy run again.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(WithoutTimes(run.out), WithoutTimes(healthy.out));
        EXPECT_EQ(file, healthy_file_);
        return;
    }
    const bool no_answer = fault.kind == Kind::kAbsent || fault.kind == Kind::kNoChip || fault.kind == Kind::kNack;
    const bool shown = (command.silence == Silence::kEmptyGrid && no_answer) ||
                       (command.silence == Silence::kRefusedCells && fault.kind == Kind::kNack && fault.byte > 1);
    if (shown) {
        EXPECT_EQ(run.status, 0) << "the grid shows what did not answer";
    } else {
        EXPECT_EQ(run.status, AdapterFault(fault.kind) ? kAdapterStatus : kDeviceStatus);
        EXPECT_NE(run.err.find("Erreur"), std::string::npos);
        EXPECT_TRUE(SaysOneOf(run.out + run.err, Causes(fault.kind))) << "expected: " << Causes(fault.kind).back();
    }
    EXPECT_TRUE(Ascii(run.out + run.err));
    for (const std::string &line : tooltest::SplitLines(run.out)) {
        if (RecordsItsFailure(line)) {
            // A log row that ends in the failure keeps what was read before it
            // (temp watch: Temp1 and the flags, then the error): each of those
            // values is the healthy run's.
            EXPECT_TRUE(ValuesAreHealthy(line, healthy.out)) << "a value not read: " << line;
        } else {
            EXPECT_FALSE(std::regex_search(line, value_line)) << "printed as read: " << line;
        }
    }
    if (Names(command, kFileOut)) {
        EXPECT_EQ(file, "") << "eeprom save left a file of " << file.size() << " bytes";
    }
}

std::string CaseName(const ::testing::TestParamInfo<Param> &info) {
    return std::string(Commands()[std::get<1>(info.param)].name) + "_" + kFaults[std::get<2>(info.param)].name;
}

// Every fault but read-from, which a library without FT_Read never meets.
std::vector<std::size_t> FaultsWithoutRead() {
    std::vector<std::size_t> faults;
    for (std::size_t i = 0; i < kFaults.size(); ++i) {
        if (kFaults[i].kind != Kind::kReadFrom) {
            faults.push_back(i);
        }
    }
    return faults;
}

INSTANTIATE_TEST_SUITE_P(Bursts, FaultSweepCli,
                         ::testing::Combine(::testing::Values(kBursts),
                                            ::testing::Range<std::size_t>(0, Commands().size()),
                                            ::testing::Range<std::size_t>(0, kFaults.size())),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(Mpsse, FaultSweepCli,
                         ::testing::Combine(::testing::Values(kMpsse),
                                            ::testing::Range<std::size_t>(0, Commands().size()),
                                            ::testing::Range<std::size_t>(0, kFaults.size())),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(OneConditionAtATime, FaultSweepCli,
                         ::testing::Combine(::testing::Values(kOneConditionAtATime),
                                            ::testing::Range<std::size_t>(0, Commands().size()),
                                            ::testing::ValuesIn(FaultsWithoutRead())),
                         CaseName);

}  // namespace
