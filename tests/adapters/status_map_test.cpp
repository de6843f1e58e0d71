// libftdi return codes -> adapter status codes, per libftdi call.
//
// The rows of kStatusRules speak for themselves; these checks cover what the
// table alone cannot show: that the lookup honours every row, what a code
// with no row becomes, and that no failure ever comes back as success.

#include "adapters/libftdi/status_map.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using ftdi_adapter::FtdiCall;
using ftdi_adapter::kStatusRules;
using ftdi_adapter::Status;
using ftdi_adapter::StatusFromFtdi;

constexpr FtdiCall kCalls[] = {FtdiCall::Init,       FtdiCall::FindAll,        FtdiCall::SetChannel,
                               FtdiCall::OpenDevice, FtdiCall::SetBaudRate,    FtdiCall::SetBitMode,
                               FtdiCall::WriteData,  FtdiCall::ReadPins,       FtdiCall::ReadData,
                               FtdiCall::Purge,      FtdiCall::SetLatencyTimer};
constexpr Status kLastStatus = Status::InvalidParameter;

bool HasRule(FtdiCall call, int code) {
    for (const auto &rule : kStatusRules) {
        if (rule.call == call && rule.code == code) {
            return true;
        }
    }
    return false;
}

TEST(StatusMap, EveryRowIsReachedAndNoneIsShadowed) {
    for (std::size_t i = 0; i < kStatusRules.size(); ++i) {
        const auto &rule = kStatusRules[i];
        EXPECT_EQ(StatusFromFtdi(rule.call, rule.code), rule.status) << "row " << i;
        EXPECT_NE(rule.status, Status::Ok) << "row " << i << " turns a failure into success";
        EXPECT_LT(rule.code, 0) << "row " << i << " can never be reached: success is decided first";
        for (std::size_t j = i + 1; j < kStatusRules.size(); ++j) {
            EXPECT_FALSE(kStatusRules[j].call == rule.call && kStatusRules[j].code == rule.code)
                << "rows " << i << " and " << j << " give the same code twice";
        }
    }
}

TEST(StatusMap, ZeroAndCountsAreSuccessForEveryCall) {
    for (FtdiCall call : kCalls) {
        for (int code : {0, 1, 3, 24, INT_MAX}) {
            EXPECT_EQ(StatusFromFtdi(call, code), Status::Ok) << "call " << int(call) << " code " << code;
        }
    }
}

// Codes no row names: a device found but not opened (claimed by another
// program, no permission, configuration refused) is "not opened", never "not
// found"; for every other call it is a failed USB exchange.
TEST(StatusMap, UnnamedCodesFallBackPerCall) {
    struct Case {
        FtdiCall call;
        int code;
        Status expected;
        const char *what;
    };
    constexpr Case kCases[] = {
        {FtdiCall::OpenDevice, -4, Status::DeviceNotOpened, "open refused"},
        {FtdiCall::OpenDevice, -5, Status::DeviceNotOpened, "interface claimed elsewhere"},
        {FtdiCall::OpenDevice, -8, Status::DeviceNotOpened, "no permission"},
        {FtdiCall::OpenDevice, -12, Status::DeviceNotOpened, "configuration unreadable"},
        {FtdiCall::OpenDevice, -99, Status::DeviceNotOpened, "unknown open failure"},
        {FtdiCall::SetChannel, -3, Status::DeviceNotOpened, "channel change on an open device"},
        {FtdiCall::ReadPins, -99, Status::IoError, "unknown pin read failure"},
        {FtdiCall::WriteData, -7, Status::IoError, "unknown write failure"},
        {FtdiCall::Init, -4, Status::IoError, "unknown start-up failure"},
    };
    for (const Case &c : kCases) {
        ASSERT_FALSE(HasRule(c.call, c.code)) << c.what << ": a row names this code, not a fallback case";
        EXPECT_EQ(StatusFromFtdi(c.call, c.code), c.expected) << c.what << " (code " << c.code << ")";
    }
}

TEST(StatusMap, NoFailureEverReadsAsSuccess) {
    for (FtdiCall call : kCalls) {
        for (int code = -1; code >= -1000; --code) {
            const Status status = StatusFromFtdi(call, code);
            ASSERT_NE(status, Status::Ok) << "call " << int(call) << " code " << code;
            ASSERT_LE(status, kLastStatus) << "call " << int(call) << " code " << code;
        }
        EXPECT_NE(StatusFromFtdi(call, INT_MIN), Status::Ok) << "call " << int(call);
    }
}

// The table is usable where the compiler can check it.
static_assert(StatusFromFtdi(FtdiCall::FindAll, 0) == Status::Ok);
static_assert(StatusFromFtdi(FtdiCall::Init, -3) == Status::DeviceNotFound);

}  // namespace
