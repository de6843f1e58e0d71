// Transfers as synchronous bit-bang bursts (see burst.cpp). Private to the
// link; the bus must be free when they are called.
#pragma once

#include <cstdint>

#include "i2c/link.h"
#include "i2c/transfer_plan.h"

namespace burst {

// The baud setting that paces the burst's pin states at this bus speed.
std::uint32_t Baud(long speed);

// The messages as one transaction. `refused` says which byte was not
// acknowledged (kRefused); `at_rest` is true if SDA read high after the stop.
// After a refusal the rest of the transaction has been clocked out all the
// same (it was on its way), and the stop ends it.
plan::Outcome Transfer(const I2C_Message *messages, int count, I2C_TransferResult &refused, bool &at_rest);

// The writes (1..I2C_WRITES_MAX), each as a transaction followed by
// `attempts` probes of its address (S aw P), all in one burst. `done`: how
// many writes from the first were acknowledged whole and then found ready (a
// probe after it, or the next write's address byte, acknowledged).
plan::Outcome TransferThenPoll(const I2C_Message *writes, int count, int attempts, I2C_TransferResult &refused,
                               bool &at_rest, int &done);

// Probes of one address (S aw P) that fill `microseconds` of bus time at
// this speed, and one more.
int ProbesFor(long microseconds, long speed);

// A probe of every address; present[] as I2C_Scan fills it.
plan::Outcome Scan(unsigned char *present, bool &at_rest);

// The adapter's line test with SCL low: D1 released, then pulled low, each
// read back; then a stop, and SDA looked at with the bus at rest. `d1_follows`
// is true if D1 read back as written both times.
plan::Outcome LineTest(bool &d1_follows, bool &at_rest);

}  // namespace burst
