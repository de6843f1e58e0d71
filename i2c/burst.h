// The synchronous bit-bang engine (engine::Bursts(), see burst.cpp), and the
// open's line test as a burst. Private to the link.
#pragma once

#include <cstdint>

#include "i2c/link.h"
#include "i2c/transfer_plan.h"

namespace burst {

// The baud setting that paces the burst's pin states at this bus speed.
std::uint32_t Baud(long speed);

// The adapter's line test with SCL low: D1 released, then pulled low, each
// read back; then a stop, and SDA looked at with the bus at rest. `d1_follows`
// is true if D1 read back as written both times.
plan::Outcome LineTest(bool &d1_follows, bool &at_rest);

}  // namespace burst
