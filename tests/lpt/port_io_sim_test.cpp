// The simulated port backend's own part of platform/port_io.h: access is
// granted or refused as the test sets it (bustool's refusal paths rely on it).

#include <gtest/gtest.h>

#include "platform/port_io.h"
#include "sim/lpt/lptsim.h"

namespace {

constexpr unsigned short kLpt1 = 0x3BC;
constexpr unsigned short kLpt2 = 0x378;

TEST(PortIoSim, AcquireReportsRefusalThroughTheSeam) {
    LPTSIM_Reset();
    const int refusals[] = {PORT_DENIED, PORT_UNAVAILABLE};
    for (int status : refusals) {
        LPTSIM_SetAcquireResult(status);
        EXPECT_EQ(PORT_Acquire(kLpt1), status);
        EXPECT_STRNE(PORT_FailureText(), "");
    }
    EXPECT_EQ(LPTSIM_LastAcquireBase(), kLpt1);
    EXPECT_EQ(LPTSIM_TraceLength(), 0u) << "acquiring makes no port access";
    LPTSIM_SetAcquireResult(PORT_OK);
    EXPECT_EQ(PORT_Acquire(kLpt2), PORT_OK);
    EXPECT_STREQ(PORT_FailureText(), "");
}

}  // namespace
