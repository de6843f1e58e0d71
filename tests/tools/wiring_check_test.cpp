// bustool check end to end: the real program against the simulated adapter,
// one wiring per case, its console text and exit status compared whole, and
// the transaction log empty: the check probes the lines without a start, a
// stop or a byte, so no chip sees a transaction.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "run_tool.h"

namespace {

using tooltest::Outcome;
using tooltest::ReadFile;
using tooltest::Status;
using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

const std::string kGood =
    "Cablage correct : SCL (D0) et SDA (D1, D2) remontent une fois relachees, aucune n'est tenue au niveau bas, et "
    "D2 suit D1 mise au niveau bas\n";
const std::string kSclLow =
    "Erreur : SCL (broche D0) reste au niveau bas une fois relachee : verifier la resistance de tirage de SCL vers "
    "l'alimentation, et qu'aucun peripherique ni court-circuit ne tienne SCL a la masse\n";
const std::string kSdaLow =
    "Erreur : SDA (broches D1 et D2) reste au niveau bas une fois relachee : verifier la resistance de tirage de SDA "
    "vers l'alimentation, et qu'aucun peripherique ni court-circuit ne tienne SDA a la masse\n";
const std::string kNotTied =
    "Erreur : D1 (sortie SDA) mise au niveau bas, D2 (entree SDA) reste au niveau haut : relier D1 et D2 ensemble a "
    "la ligne SDA\n";
const std::string kLinkFailed = "Erreur : l'adaptateur ne repond plus (echange USB en echec)\n";

class WiringCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        wire_ = ::testing::TempDir() + "wiring_check_" + info->name() + "_wire.log";
        std::remove(wire_.c_str());
    }

    // The default simulated bus (a thermometer and an EEPROM) with `faults`,
    // no latency, every transaction logged.
    Env Bus(const std::string &faults) const {
        Env env{{"LD_LIBRARY_PATH", SIM_LIBRARY_DIR}, {"FTSIM_LATENCY_US", "0"}, {"FTSIM_LOG", wire_}};
        if (!faults.empty()) {
            env["FTSIM_FAULT"] = faults;
        }
        return env;
    }

    std::string Wire() const { return ReadFile(wire_); }

    std::string wire_;
};

TEST_F(WiringCheck, EachWiringIsToldWithThePinsToCheckAndNothingReachesTheChips) {
    struct Case {
        const char *faults;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"", 0, kGood, ""},
        {"d1-d2-open", 2, "", kNotTied},
        {"no-pullup-sda", 2, "", kSdaLow},
        {"sda-low", 2, "", kSdaLow},
        {"no-pullup-scl", 2, "", kSclLow},
        {"scl-low", 2, "", kSclLow},
        {"no-pullup-scl,no-pullup-sda", 2, "", kSclLow + kSdaLow},
        // A held data line hides whether D1 reaches it: told first, alone.
        {"d1-d2-open,sda-low", 2, "", kSdaLow},
        // The adapter gone after the link's own line test (two pin reads,
        // three writes with the stop).
        {"getbitmode-from:3", 3, "", kLinkFailed},
        {"write-from:4", 3, "", kLinkFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("FTSIM_FAULT=") + c.faults);
        std::remove(wire_.c_str());
        const Outcome run = tooltest::RunProgram(BUSTOOL_PATH, {"check"}, Bus(c.faults));
        EXPECT_EQ(run.status, c.status) << Status(run);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(Wire(), "");
    }
}

// After a scan, sent as synchronous bursts, the check takes the adapter back
// to asynchronous mode: its lines read as wired, and the log holds the
// scan's 128 probes alone.
TEST_F(WiringCheck, RunsAfterTheBursts) {
    const Outcome run = tooltest::RunProgram(BUSTOOL_SEQUENCE_PATH, {"scan", "--and", "check"}, Bus(""));
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.err, "");
    const std::string out = run.out;
    ASSERT_GE(out.size(), kGood.size());
    EXPECT_EQ(out.substr(out.size() - kGood.size()), kGood);
    const std::vector<std::string> wire = tooltest::SplitLines(Wire());
    ASSERT_EQ(wire.size(), 128u) << Wire();
    EXPECT_EQ(wire.back(), "S FE- P");
}

// The check leaves the link as it found it: the next command in the same
// process reads the thermometer's temperature register (-60 C, 0xc4, before
// any conversion), and the log holds that transaction alone.
TEST_F(WiringCheck, TheBusWorksAfterTheCheck) {
    const Env env = Bus("");
    const Outcome run = tooltest::RunProgram(BUSTOOL_SEQUENCE_PATH, {"check", "--and", "get", "0x90", "0xaa"}, env);
    EXPECT_EQ(run.status, 0) << Status(run);
    EXPECT_EQ(run.out, kGood + "0xc4\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Wire(), "S 90+ AA+ Sr 91+ C4- P\n");
}

}  // namespace
