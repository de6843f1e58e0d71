// The seam between a transaction and the hardware that puts it on the bus.
// transfer.cpp turns every transaction (the messages of I2C_Transfer, the
// writes and polls of I2C_WritesThenPoll, the scan) into one sequence of bus
// steps; an engine runs that sequence, each in its own way:
//   S     Start()     a start, or a repeated start inside a transaction
//   W(x)  Out(x)      a byte out and the acknowledge clock after it
//   R A/N In(..)      a byte in, then an acknowledge, or a not-acknowledge
//                     after the last byte of a read
//   P     Stop()      the end of a transaction
//   probes Poll(..)   S aw P again and again until the device acknowledges
//                     its address or the window of bus time has passed
// Between Begin and End an engine takes the steps as they come. After a
// refusal or a failed adapter call it owes the bus no more than the stop
// that ends the transaction; what it does with the steps before that stop
// (drops them, or clocks them out because they are on their way) is its own.
// Private to the link.
#pragma once

#include <array>
#include <cstddef>

#include "i2c/link.h"
#include "i2c/transfer_plan.h"

namespace engine {

// What the acknowledge clock of a byte out tells the transaction.
enum class Meaning : unsigned char {
    kAcknowledge,  // the device took the byte; a refusal ends the transaction
    kNextWrite,    // the address byte of a write after one that started a write cycle:
                   // its acknowledge, and a probe that finds the write before it done
    kPresence,     // a scan's probe: acknowledged if a device has the address
};

struct ByteOut {
    int value;  // the low eight bits go out, most significant first
    int message;
    int byte;  // index in the message, or I2C_ADDRESS_BYTE
    Meaning meaning;
    unsigned char *present;  // kPresence: set to 1 if acknowledged, else 0
};

struct ByteIn {
    unsigned char *into;
    bool last;  // not acknowledged: the device lets go of SDA for the stop
};

// Probes of a device busy with the write cycle that write `write` started.
struct Poll {
    int address_byte;
    int write;
    long window_us;  // bus time to keep probing; at least one probe goes out
};

// A write and the polls after it: an engine that sends steps in batches
// keeps them in one where they fit, so the write cycle runs between the
// states of one adapter write.
struct WriteAndPolls {
    int bytes;  // the address byte included
    long window_us;
};

// How the sequence went.
struct Result {
    plan::Outcome outcome = plan::Outcome::kDone;
    I2C_TransferResult refused = {-1, 0};      // kRefused: the byte not acknowledged
    std::array<bool, I2C_WRITES_MAX> ready{};  // each write found ready by a probe after it
};

class Engine {
public:
    // The bus free (a held data line clocked free) and the engine paced for
    // `speed` (I2C_SPEED_*): I2C_OK, else I2C_ERROR or I2C_BUSSTUCK and no
    // step may follow.
    [[nodiscard]] virtual int Begin(long speed) = 0;
    virtual void Start() = 0;
    virtual void Out(const ByteOut &byte) = 0;
    virtual void In(const ByteIn &byte) = 0;
    virtual void Stop() = 0;
    virtual void Poll(const Poll &poll) = 0;
    virtual void Together(const WriteAndPolls &piece) = 0;
    // After the last step: every step on the wire, the results in.
    [[nodiscard]] virtual Result End() = 0;

protected:
    Engine() = default;
    ~Engine() = default;
    Engine(const Engine &) = default;
    Engine &operator=(const Engine &) = default;
};

enum class Kind {
    kConditions,  // one adapter call per condition and per byte, a pin read per bit in
    kBursts,      // whole transactions as synchronous bit-bang bursts, read back in samples
    kMpsse,       // whole transactions as MPSSE commands, their acknowledges and bytes read back
};

// The engine for the adapter as it is open: the one I2C_SetEngine named if
// the adapter can run it; else the MPSSE on a chip that has one, bursts where
// the library has every optional entry point of the adapter interface, else
// one call per condition.
[[nodiscard]] Kind Choose();

// Whether the adapter as it is open can run this engine.
[[nodiscard]] bool Runs(Kind kind);

[[nodiscard]] Engine &Of(Kind kind);

// The engines themselves (conditions.cpp, burst.cpp, mpsse.cpp).
[[nodiscard]] Engine &ByConditions();
[[nodiscard]] Engine &Bursts();
[[nodiscard]] Engine &Mpsse();

// Before any transaction: SDA must be high with the bus idle. A device cut
// off in the middle of a byte it sends is clocked free and the bus stopped,
// with the conditions' waveforms at their pace for `speed`. I2C_OK, I2C_ERROR
// or I2C_BUSSTUCK.
[[nodiscard]] int BusFree(long speed);

// A stop on the conditions' waveforms at their pace for `speed`. A failure
// shows on first use.
void StopAtPace(long speed);

}  // namespace engine
