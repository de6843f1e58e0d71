// 2 KB serial EEPROM (24C16 style) over the bit-bang link.
//
// The chip answers at eight consecutive bus addresses, 0xA0..0xAE, one per
// 256-byte block: memory address bits 10..8 travel as device address bits
// 3..1 and bits 7..0 as the word-address byte. A byte write starts the
// chip's internal write cycle at the stop; while it lasts the chip does not
// acknowledge its address, so the driver polls for that acknowledge.

#include "i2c/eeprom.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "i2c/bus_steps.h"
#include "i2c/link.h"

namespace {

using bus::Abandon;
using bus::Acked;

// ---- Chip facts ---------------------------------------------------------

constexpr int kAddressMask = 0x7FF;  // 11-bit memory address, 2048 bytes
constexpr int kDeviceBase = 0xA0;    // device address byte of block 0, write
constexpr int kBlockShift = 7;       // address bits 10..8 -> device bits 3..1
constexpr int kBlockBits = 0x0E;     // device address bits that select the block
constexpr int kWordMask = 0xFF;      // word address within a block
constexpr int kByteMask = 0xFF;      // one data byte

constexpr std::chrono::milliseconds kWriteCycleTimeout{EEP_WRITE_CYCLE_LIMIT_MS};
// The datasheet's longest write cycle (tWR) at 4.5 to 5.5 V: a page write is
// followed by this much acknowledge polling in the same USB round trip.
constexpr long kWriteCycleMicros = 5000;

// A page write programs the bytes of one 16-byte page in one write cycle;
// within a transaction the chip's counter wraps inside the page, so a write
// must never run over a page boundary.
constexpr int kPageSize = EEP_PAGE_SIZE;
static_assert(kAddressMask + 1 == EEP_SIZE);

// Kinds 1 and 2 name the same chip; the kind is not kept, only that one was set.
constexpr int kKindFirst = 1;
constexpr int kKindLast = 2;

bool g_kind_set = false;

// ---- Addressing ---------------------------------------------------------

struct Location {
    int write_address;  // aw: 0xA0..0xAE (reads set the direction bit)
    int word_address;   // low eight address bits
};

// The only place a memory address becomes bus bytes. Bits above bit 10 are
// dropped first, so 0x800 is 0 and -1 is 0x7FF.
constexpr Location Locate(int address) {
    const int offset = address & kAddressMask;
    return {kDeviceBase + ((offset >> kBlockShift) & kBlockBits), offset & kWordMask};
}

// ---- Bus steps ----------------------------------------------------------

// Acknowledge polling: S W(aw), then Sr W(aw) on the transaction the last
// attempt left open, until the chip answers. The clock is read only after an
// attempt the chip refused, and one more attempt follows the one that found
// the deadline passed: a host held up between two polls still gives the chip
// one more chance.
[[nodiscard]] bool WriteCycleDone(int write_address, std::chrono::steady_clock::time_point deadline) {
    for (bool last_chance = false;; last_chance = std::chrono::steady_clock::now() >= deadline) {
        I2C_Start();
        if (Acked(write_address)) {
            return true;
        }
        if (last_chance) {
            return false;
        }
    }
}

// ---- Whole transactions ---------------------------------------------------

// S aw P: the chip acknowledges its block's address when it is there and no
// write cycle is running.
[[nodiscard]] int Probe(int write_address) {
    const I2C_Message probe = {write_address, 0, 0, nullptr};
    return I2C_Transfer(&probe, 1, nullptr);
}

// Acknowledge polling as whole transactions: S aw P until the chip answers,
// with one more attempt after the one that found the deadline passed, as in
// WriteCycleDone.
[[nodiscard]] int WriteCycleEnded(int write_address, std::chrono::steady_clock::time_point deadline) {
    for (bool last_chance = false;; last_chance = std::chrono::steady_clock::now() >= deadline) {
        const int status = Probe(write_address);
        if (status != I2C_NOACK || last_chance) {
            return status;
        }
    }
}

// The arguments of a run, in the order the statuses are checked.
[[nodiscard]] int RunArgumentStatus(int address, const void *buffer, int length) {
    if (!g_kind_set) {
        return I2C_NOTCONFIGURED;
    }
    if (buffer == nullptr && length > 0) {
        return EEP_NOBUFFER;
    }
    if (length < 0) {
        return EEP_BADLENGTH;
    }
    if (address < 0 || address > kAddressMask) {
        return EEP_BADADDRESS;
    }
    if (length > EEP_SIZE - address) {
        return EEP_PASTEND;
    }
    return I2C_OK;
}

// A run's pages: for each part of the run in one page, S aw word data... P,
// the word address and the data as one message.
struct Pages {
    std::array<I2C_Message, I2C_WRITES_MAX> writes;
    std::array<std::array<unsigned char, 1 + kPageSize>, I2C_WRITES_MAX> bytes;
    int count = 0;
};
static_assert(EEP_SIZE / kPageSize <= I2C_WRITES_MAX);

void SplitIntoPages(int address, const unsigned char *bytes, int length, Pages &pages) {
    pages.count = 0;
    for (int done = 0; done < length;) {
        const int at = address + done;
        const int in_page = std::min(length - done, kPageSize - at % kPageSize);
        const Location where = Locate(at);
        auto &message = pages.bytes[static_cast<std::size_t>(pages.count)];
        message[0] = static_cast<unsigned char>(where.word_address);
        std::memcpy(message.data() + 1, bytes + done, static_cast<std::size_t>(in_page));
        pages.writes[static_cast<std::size_t>(pages.count++)] = {where.write_address, 0, 1 + in_page, message.data()};
        done += in_page;
    }
}

// The pages from `first` on, each followed by acknowledge polling (S aw P)
// for the chip's longest write cycle, all in one go: the chip refuses the
// next page's address while it is still programming, so that address byte is
// one more poll. Stops at a page the chip refused a byte of, with the page
// before it found ready; a page it took whole but was not found ready after
// is polled on (S aw P as whole transactions) until its write cycle ends,
// and the pages after it are written again. A chip that took a page and then
// refuses every poll is still programming, or has left the bus mid-cycle:
// not the same as a refused byte.
[[nodiscard]] int WritePages(const Pages &pages) {
    for (int first = 0; first < pages.count;) {
        int done = 0;
        I2C_TransferResult refused = {-1, 0};
        const I2C_Message *writes = &pages.writes[static_cast<std::size_t>(first)];
        const int status = I2C_WritesThenPoll(writes, pages.count - first, kWriteCycleMicros, &done, &refused);
        // The page's write cycle started at its stop, somewhere in the pages'
        // time on the wire, and the chip may be busy with a later page's by
        // now: the deadline runs from the pages' return, not from before them.
        const auto deadline = std::chrono::steady_clock::now() + kWriteCycleTimeout;
        if (status != I2C_OK && status != I2C_NOACK) {
            return status;
        }
        if (status == I2C_NOACK && refused.message == done) {
            return I2C_NOACK;
        }
        first += done;
        if (first == pages.count) {
            return I2C_OK;
        }
        const int ended = WriteCycleEnded(pages.writes[static_cast<std::size_t>(first)].address, deadline);
        if (ended != I2C_OK) {
            return ended == I2C_NOACK ? EEP_WRITECYCLE : ended;
        }
        ++first;
    }
    return I2C_OK;
}

}  // namespace

extern "C" void EEP_SetKind(int kind) { g_kind_set = kind >= kKindFirst && kind <= kKindLast; }

extern "C" int EEP_ReadByte(int address, int *value) {
    if (!g_kind_set) {
        return I2C_NOTCONFIGURED;
    }
    *value = 0;
    const Location at = Locate(address);

    if (!bus::Turnaround(at.write_address, at.word_address)) {
        return Abandon();
    }
    const int byte = bus::ReceivedThenClock();  // the chip stops sending
    I2C_Stop();
    *value = byte;
    return I2C_OK;
}

extern "C" int EEP_WriteByte(int address, int value) {
    if (!g_kind_set) {
        return I2C_NOTCONFIGURED;
    }
    const Location at = Locate(address);

    I2C_Start();
    if (!Acked(at.write_address) || !Acked(at.word_address) || !Acked(value & kByteMask)) {
        return Abandon();
    }
    I2C_Stop();  // the chip's write cycle starts here, and so does the deadline
    const auto deadline = std::chrono::steady_clock::now() + kWriteCycleTimeout;

    if (!WriteCycleDone(at.write_address, deadline)) {
        return Abandon();
    }
    I2C_Stop();
    return I2C_OK;
}

extern "C" int EEP_Read(int address, unsigned char *buffer, int length) {
    const int checked = RunArgumentStatus(address, buffer, length);
    if (checked != I2C_OK || length == 0) {
        return checked;
    }
    const Location at = Locate(address);
    auto word = static_cast<unsigned char>(at.word_address);
    const I2C_Message read[2] = {
        {at.write_address, 0, 1, &word},                   // S aw word: the chip's address counter
        {at.write_address, I2C_MSG_READ, length, buffer},  // Sr ar, the bytes, N P
    };
    int status = Probe(at.write_address);
    if (status == I2C_OK) {
        status = I2C_Transfer(read, 2, nullptr);
    }
    if (status != I2C_OK) {
        std::memset(buffer, 0, static_cast<std::size_t>(length));
    }
    return status;
}

extern "C" int EEP_Write(int address, const unsigned char *bytes, int length) {
    const int checked = RunArgumentStatus(address, bytes, length);
    if (checked != I2C_OK || length == 0) {
        return checked;
    }
    static Pages pages;  // 5 KB: kept off the stack
    SplitIntoPages(address, bytes, length, pages);
    const int status = Probe(Locate(address).write_address);
    return status == I2C_OK ? WritePages(pages) : status;
}
