// Whole transactions: each built here, once, as its sequence of bus steps,
// and run by the engine the adapter allows (engine.h): a synchronous burst
// (burst.cpp) or, for an adapter library without FT_Read, one condition at a
// time (conditions.cpp).
#include <cstddef>
#include <cstdint>

#include "i2c/adapter.h"
#include "i2c/burst.h"
#include "i2c/engine.h"
#include "i2c/link.h"
#include "i2c/mpsse.h"
#include "i2c/open_at_speed.h"
#include "i2c/transfer_plan.h"

namespace {

using engine::Engine;
using engine::Meaning;
using plan::Outcome;

long g_speed = I2C_SPEED_STANDARD;
bool g_speed_chosen = false;     // I2C_SetSpeed called
int g_engine = I2C_ENGINE_AUTO;  // as I2C_SetEngine named it

// ---- The sequences -----------------------------------------------------------

// S, the messages, each after a start (a repeated start after the first),
// P. A message: its address byte, then its bytes out, each acknowledged, or
// in, each acknowledged but the last. `first` is the index of messages[0]
// in the whole sequence's messages; `address`: what the first address
// byte's acknowledge tells.
void PutTransaction(Engine &bus, const I2C_Message *messages, int count, int first, Meaning address) {
    for (int m = first; m < first + count; ++m) {
        const I2C_Message &message = messages[m - first];
        const bool reading = (message.flags & I2C_MSG_READ) != 0;
        bus.Start();
        bus.Out(
            {plan::AddressByte(message), m, I2C_ADDRESS_BYTE, m == first ? address : Meaning::kAcknowledge, nullptr});
        for (int i = 0; i < message.length; ++i) {
            if (reading) {
                bus.In({&message.buffer[i], i + 1 == message.length});
            } else {
                bus.Out({message.buffer[i], m, i, Meaning::kAcknowledge, nullptr});
            }
        }
    }
    bus.Stop();
}

// Each write as a transaction, then probes of its address until the device
// has finished its write cycle. The next write's address byte is one more
// probe of the write before it.
void PutWritesThenPoll(Engine &bus, const I2C_Message *writes, int count, long poll_us) {
    for (int w = 0; w < count; ++w) {
        bus.Together({1 + writes[w].length, poll_us});
        PutTransaction(bus, &writes[w], 1, w, w == 0 ? Meaning::kAcknowledge : Meaning::kNextWrite);
        bus.Poll({plan::AddressByte(writes[w]), w, poll_us});
    }
}

// S aw P at every address.
void PutScan(Engine &bus, unsigned char present[I2C_ADDRESS_COUNT]) {
    for (int address7 = 0; address7 < I2C_ADDRESS_COUNT; ++address7) {
        bus.Start();
        bus.Out({address7 << 1, address7, I2C_ADDRESS_BYTE, Meaning::kPresence, &present[address7]});
        bus.Stop();
    }
}

int Status(Outcome outcome) {
    switch (outcome) {
    case Outcome::kDone: return I2C_OK;
    case Outcome::kRefused: return I2C_NOACK;
    case Outcome::kLinkFailed: break;
    }
    return I2C_ERROR;
}

// How many writes from the first were taken whole and then found ready.
int FoundReady(const engine::Result &result, int count) {
    const int whole = result.outcome == Outcome::kRefused ? result.refused.message : count;
    int done = 0;
    while (done < whole && result.ready[static_cast<std::size_t>(done)]) {
        ++done;
    }
    return done;
}

}  // namespace

bool engine::Runs(Kind kind) {
    switch (kind) {
    case Kind::kMpsse: return adapter::HasMpsse();
    case Kind::kBursts: return adapter::HasBursts();
    case Kind::kConditions: break;
    }
    return true;
}

engine::Kind engine::Choose() {
    switch (g_engine) {
    case I2C_ENGINE_CONDITIONS: return Kind::kConditions;
    case I2C_ENGINE_BURSTS:
        if (Runs(Kind::kBursts)) {
            return Kind::kBursts;
        }
        break;
    case I2C_ENGINE_MPSSE:
        if (Runs(Kind::kMpsse)) {
            return Kind::kMpsse;
        }
        break;
    default: break;
    }
    if (Runs(Kind::kMpsse)) {
        return Kind::kMpsse;
    }
    return Runs(Kind::kBursts) ? Kind::kBursts : Kind::kConditions;
}

engine::Engine &engine::Of(Kind kind) {
    switch (kind) {
    case Kind::kMpsse: return Mpsse();
    case Kind::kBursts: return Bursts();
    case Kind::kConditions: break;
    }
    return ByConditions();
}

extern "C" int I2C_SetEngine(int engine) {
    if (engine < I2C_ENGINE_AUTO || engine > I2C_ENGINE_MPSSE) {
        return I2C_BADARGUMENT;
    }
    g_engine = engine;
    return I2C_OK;
}

extern "C" int I2C_EngineRuns(int engine) {
    switch (engine) {
    case I2C_ENGINE_AUTO:
    case I2C_ENGINE_CONDITIONS: return 1;
    case I2C_ENGINE_BURSTS: return engine::Runs(engine::Kind::kBursts) ? 1 : 0;
    case I2C_ENGINE_MPSSE: return engine::Runs(engine::Kind::kMpsse) ? 1 : 0;
    default: return 0;
    }
}

extern "C" int I2C_SetSpeed(long hz) {
    if (hz != I2C_SPEED_STANDARD && hz != I2C_SPEED_FAST) {
        return I2C_BADARGUMENT;
    }
    g_speed = hz;
    g_speed_chosen = true;
    return I2C_OK;
}

namespace at_speed {

bool Chosen() { return g_speed_chosen; }

std::uint32_t BurstBaud() { return burst::Baud(g_speed); }

bool LineTestAndStop() {
    bool d1_follows = false;
    bool at_rest = false;
    const Outcome outcome = engine::Choose() == engine::Kind::kMpsse ? mpsse::LineTest(g_speed, d1_follows, at_rest)
                                                                     : burst::LineTest(d1_follows, at_rest);
    adapter::SetBusKnownFree(outcome == Outcome::kDone && at_rest);
    return d1_follows;
}

void Stop() { engine::StopAtPace(g_speed); }

}  // namespace at_speed

extern "C" int I2C_Transfer(const I2C_Message *messages, int count, I2C_TransferResult *result) {
    if (result != nullptr) {
        *result = {-1, 0};
    }
    if (!plan::Valid(messages, count)) {
        return I2C_BADARGUMENT;
    }
    Engine &bus = engine::Of(engine::Choose());
    const int ready = bus.Begin(g_speed);
    if (ready != I2C_OK) {
        return ready;
    }
    PutTransaction(bus, messages, count, 0, Meaning::kAcknowledge);
    const engine::Result run = bus.End();
    const int status = Status(run.outcome);
    if (status == I2C_NOACK && result != nullptr) {
        *result = run.refused;
    }
    return status;
}

extern "C" int I2C_WritesThenPoll(const I2C_Message *writes, int count, long poll_us, int *done,
                                  I2C_TransferResult *result) {
    if (result != nullptr) {
        *result = {-1, 0};
    }
    if (done != nullptr) {
        *done = 0;
    }
    if (count < 1 || count > I2C_WRITES_MAX || poll_us < 0 || poll_us > I2C_POLL_MAX_US || done == nullptr) {
        return I2C_BADARGUMENT;
    }
    for (int w = 0; w < count; ++w) {
        if (!plan::Valid(&writes[w], 1) || (writes[w].flags & I2C_MSG_READ) != 0) {
            return I2C_BADARGUMENT;
        }
    }
    Engine &bus = engine::Of(engine::Choose());
    const int prepared = bus.Begin(g_speed);
    if (prepared != I2C_OK) {
        return prepared;
    }
    PutWritesThenPoll(bus, writes, count, poll_us);
    const engine::Result run = bus.End();
    const int status = Status(run.outcome);
    if (status == I2C_NOACK && result != nullptr) {
        *result = run.refused;
    }
    if (status == I2C_OK || status == I2C_NOACK) {
        *done = FoundReady(run, count);
    }
    return status;
}

extern "C" int I2C_WriteThenPoll(const I2C_Message *write, long poll_us, int *ready, I2C_TransferResult *result) {
    if (ready != nullptr) {
        *ready = 0;
    }
    if (write == nullptr || ready == nullptr) {
        if (result != nullptr) {
            *result = {-1, 0};
        }
        return I2C_BADARGUMENT;
    }
    int done = 0;
    const int status = I2C_WritesThenPoll(write, 1, poll_us, &done, result);
    if (status == I2C_OK) {
        *ready = done;
    }
    return status;
}

extern "C" int I2C_Scan(unsigned char present[I2C_ADDRESS_COUNT]) {
    for (int address7 = 0; address7 < I2C_ADDRESS_COUNT; ++address7) {
        present[address7] = 0;
    }
    Engine &bus = engine::Of(engine::Choose());
    const int ready = bus.Begin(g_speed);
    if (ready != I2C_OK) {
        return ready;
    }
    PutScan(bus, present);
    const int status = Status(bus.End().outcome);
    if (status != I2C_OK) {
        for (int address7 = 0; address7 < I2C_ADDRESS_COUNT; ++address7) {
            present[address7] = 0;
        }
    }
    return status;
}
