// The MPSSE engine (engine::Mpsse(), see mpsse.cpp), and the open's line
// test through it. Private to the link.
#pragma once

#include "i2c/transfer_plan.h"

namespace mpsse {

// The adapter's line test with SCL low, as burst::LineTest, through the
// MPSSE at `speed`'s clock.
plan::Outcome LineTest(long speed, bool &d1_follows, bool &at_rest);

}  // namespace mpsse
