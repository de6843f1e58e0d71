// Fuzz harness for the i2c-dev core: random sequences of requests, most of
// them malformed (bad lengths, 0 or 43 and more messages, null, unmapped,
// short and wild pointers, blocks past 32 bytes, unknown sizes, directions
// and ioctls), from a 64-bit or a 32-bit caller, against chips whose every
// answer comes from the input (fuzz_bus.h: acknowledges, data, stuck lines,
// failed pin reads).
//
// The caller's memory checks every access against what the request itself
// allows: the structure at the argument, the message table for the count the
// request gives, each message's buffer for its own length (written only for a
// read), the SMBus data union for the bytes its size uses, the unsigned long
// of I2C_FUNCS, the buffer of read() or write() for its count. Any other
// access aborts. After each request:
//   - the answer is a count the request allows or one of the core's errno;
//   - EFAULT exactly when an access met memory the caller does not have;
//   - a request refused for its arguments touched neither the bus nor the
//     caller's memory for writing; a failed one wrote nothing back (EFAULT
//     from a write back aside);
//   - the bus is closed by a stop and at rest;
//   - success with no retries: no byte refused, no pin read failed.
// The sanitizers catch the rest.
//
// Built with libFuzzer (the fuzz preset), and as a standalone program that
// replays files and a fixed run of generated inputs (standalone_main.cpp),
// which the test suite runs.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_bus.h"
#include "i2c/link.h"
#include "i2cdev/core.h"
#include "open_link.h"

namespace {

namespace uapi = i2cdev::uapi;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Breach(const char *what) {
    std::fprintf(stderr, "i2cdev_fuzz: %s\n", what);
    std::abort();
}

void Require(bool holds, const char *what) {
    if (!holds) {
        Breach(what);
    }
}

// ---- The input -----------------------------------------------------------------

class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool Empty() const { return at_ >= size_; }
    template <typename T>
    T Integral() {
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            value = static_cast<T>((value << 8) | Byte());
        }
        return value;
    }
    // One of 0..n-1.
    unsigned Pick(unsigned n) { return Byte() % n; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

Input *g_input = nullptr;

// The chips' answer at each pin read: now and then a failed read or a sample
// stream cut short, else the low bit of an input byte; released (1) once the
// input is spent.
int Answer() {
    if (g_input->Empty()) {
        return 1;
    }
    const std::uint8_t byte = g_input->Byte();
    if (byte >= 0xFC) {
        return -2;
    }
    if (byte >= 0xF8) {
        return -1;
    }
    return byte & 1;
}

// ---- The caller's memory ----------------------------------------------------------

class Caller : public i2cdev::CallerMemory {
public:
    struct Span {
        std::uint64_t address;
        std::uint64_t length;
        bool writable;
    };

    // A buffer of `mapped` bytes of the input at a fresh address, pages apart.
    std::uint64_t Map(const Bytes &bytes) {
        const std::uint64_t at = next_;
        next_ += (bytes.size() / kPage + 2) * kPage;
        mapped_.push_back({at, bytes});
        return at;
    }
    void Allow(std::uint64_t address, std::uint64_t length, bool writable) {
        if (length > 0) {
            allowed_.push_back({address, length, writable});
        }
    }
    void Clear() {
        mapped_.clear();
        allowed_.clear();
        next_ = kFirst;
        failed = false;
        writes = 0;
    }

    bool Read(std::uint64_t address, std::uint8_t *to, std::size_t length) override {
        const Bytes *bytes = Reach(address, length, false);
        if (bytes == nullptr) {
            return false;
        }
        std::memcpy(to, bytes->data() + (address - base_), length);
        return true;
    }
    bool Write(std::uint64_t address, const std::uint8_t *from, std::size_t length) override {
        Bytes *bytes = Reach(address, length, true);
        if (bytes == nullptr) {
            return false;
        }
        std::memcpy(bytes->data() + (address - base_), from, length);
        ++writes;
        return true;
    }

    bool failed = false;  // an access met memory the caller does not have
    int writes = 0;

    static constexpr std::uint64_t kFirst = 0x10000;
    static constexpr std::uint64_t kHole = 0x8000;  // mapped by nobody

private:
    static constexpr std::uint64_t kPage = 0x1000;
    struct Mapped {
        std::uint64_t address;
        Bytes bytes;
    };

    static bool Within(std::uint64_t address, std::uint64_t length, std::uint64_t start, std::uint64_t size) {
        return address >= start && length <= size && address - start <= size - length;
    }
    Bytes *Reach(std::uint64_t address, std::size_t length, bool write) {
        Require(length > 0, "an access of no bytes");
        const bool allowed = std::any_of(allowed_.begin(), allowed_.end(), [&](const Span &s) {
            return (s.writable || !write) && Within(address, length, s.address, s.length);
        });
        if (!allowed) {
            std::fprintf(stderr, "access at 0x%llx, %zu bytes\n", static_cast<unsigned long long>(address), length);
            Breach(write ? "a write the request does not allow" : "a read the request does not allow");
        }
        for (Mapped &m : mapped_) {
            if (Within(address, length, m.address, m.bytes.size())) {
                base_ = m.address;
                return &m.bytes;
            }
        }
        failed = true;
        return nullptr;
    }

    std::vector<Mapped> mapped_;
    std::vector<Span> allowed_;
    std::uint64_t next_ = kFirst;
    std::uint64_t base_ = 0;
} g_caller;

// A pointer (as wide as the caller's) for `needed` bytes, with the bytes put there (or some of them):
// null, mapped in full, mapped short, in a hole, or anything at all.
std::uint64_t Place(Input &in, const uapi::Layout &layout, Bytes bytes, std::uint64_t needed) {
    switch (in.Pick(16)) {
    case 0: return 0;
    case 1: return Caller::kHole + in.Pick(64);
    case 2: {
        const auto wild = in.Integral<std::uint64_t>();
        return layout.pointer_bytes == sizeof(std::uint32_t) ? static_cast<std::uint32_t>(wild) : wild;
    }
    case 3:
        if (needed > 0) {
            bytes.resize(in.Pick(static_cast<unsigned>(std::min<std::uint64_t>(needed, 255))));
        }
        return bytes.empty() ? Caller::kHole : g_caller.Map(bytes);
    default: bytes.resize(needed); return g_caller.Map(bytes);
    }
}

Bytes Fill(Input &in, std::size_t length) {
    Bytes bytes(length);
    for (auto &byte : bytes) {
        byte = in.Byte();
    }
    return bytes;
}

void Put(Bytes &raw, std::size_t offset, std::uint64_t value, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {  // this machine's order: little-endian
        raw[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// ---- Requests --------------------------------------------------------------------

constexpr std::uint16_t kAddresses[] = {0x48, 0x50, 0x51, 0x00, 0x7F};

std::uint16_t Address(Input &in) {
    return in.Pick(8) == 0 ? in.Integral<std::uint16_t>() : kAddresses[in.Pick(std::size(kAddresses))];
}

std::uint16_t Length(Input &in) {
    switch (in.Pick(10)) {
    case 0: return 8192;
    case 1: return 8193;
    case 2: return in.Integral<std::uint16_t>();
    case 3: return static_cast<std::uint16_t>(33 + in.Pick(4));
    default: return static_cast<std::uint16_t>(in.Pick(12));
    }
}

struct Request {
    std::uint32_t number = 0;
    std::uint64_t argument = 0;
    long success = 0;  // the answer on success
};

Request Rdwr(Input &in, const uapi::Layout &layout) {
    std::uint32_t count = 0;
    switch (in.Pick(6)) {
    case 0: count = 0; break;
    case 1: count = uapi::kRdwrMaxMessages + in.Pick(3); break;
    case 2: count = in.Integral<std::uint32_t>(); break;
    default: count = 1 + in.Pick(4);
    }
    // The table the request describes, for as many messages as it counts
    // (up to 44 are written out).
    const std::uint32_t described = std::min<std::uint32_t>(count, uapi::kRdwrMaxMessages + 2);
    Bytes table(described * layout.msg_bytes);
    for (std::uint32_t i = 0; i < described; ++i) {
        const std::size_t at = i * layout.msg_bytes;
        std::uint16_t flags = in.Pick(2) == 0 ? 0 : uapi::kMsgRead;
        if (in.Pick(6) == 0) {
            flags = in.Pick(2) == 0 ? in.Integral<std::uint16_t>() : uapi::kMsgRead | uapi::kMsgRecvLen;
        }
        std::uint16_t length = Length(in);
        if ((flags & uapi::kMsgRecvLen) != 0 && in.Pick(2) == 0) {
            length = static_cast<std::uint16_t>(1 + uapi::kSmbusBlockMax + in.Pick(2));
        }
        Bytes buffer = Fill(in, std::min<std::size_t>(length, 64));
        if (!buffer.empty() && (flags & uapi::kMsgRecvLen) != 0) {
            buffer[0] = static_cast<std::uint8_t>(in.Pick(3));
        }
        const std::uint64_t where = Place(in, layout, buffer, length);
        Put(table, at + uapi::kMsgAddr, Address(in), 2);
        Put(table, at + uapi::kMsgFlags, flags, 2);
        Put(table, at + uapi::kMsgLen, length, 2);
        Put(table, at + layout.msg_buf, where, layout.pointer_bytes);
        if (count <= uapi::kRdwrMaxMessages) {
            g_caller.Allow(where, length, (flags & uapi::kMsgRead) != 0);
        }
    }
    const std::uint64_t table_at = Place(in, layout, table, table.size());
    if (count <= uapi::kRdwrMaxMessages) {
        g_caller.Allow(table_at, count * layout.msg_bytes, false);
    }
    Bytes raw(layout.rdwr_bytes);
    Put(raw, 0, table_at, layout.pointer_bytes);
    Put(raw, layout.rdwr_nmsgs, count, 4);
    const std::uint64_t at = Place(in, layout, raw, raw.size());
    g_caller.Allow(at, layout.rdwr_bytes, false);
    return {uapi::kRdwr, at, static_cast<long>(count)};
}

// The bytes of the data union an SMBus transaction of this size and
// direction uses; 0 where it uses none.
std::uint64_t SmbusData(std::uint32_t size, std::uint8_t read_write) {
    switch (size) {
    case uapi::kSmbusQuick: return 0;
    case uapi::kSmbusByte: return read_write == uapi::kSmbusRead ? 1 : 0;
    case uapi::kSmbusByteData: return 1;
    case uapi::kSmbusWordData:
    case uapi::kSmbusProcCall: return 2;
    case uapi::kSmbusBlockData:
    case uapi::kSmbusI2cBlockBroken:
    case uapi::kSmbusBlockProcCall:
    case uapi::kSmbusI2cBlockData: return uapi::kSmbusDataBytes;
    default: return 0;
    }
}

Request Smbus(Input &in, const uapi::Layout &layout) {
    const std::uint8_t read_write = in.Pick(8) == 0 ? in.Byte() : static_cast<std::uint8_t>(in.Pick(2));
    const std::uint32_t size = in.Pick(8) == 0 ? in.Integral<std::uint32_t>() : in.Pick(9);
    Bytes data = Fill(in, uapi::kSmbusDataBytes);
    data[0] = in.Pick(3) == 0 ? data[0] : static_cast<std::uint8_t>(in.Pick(34));
    const std::uint64_t length = read_write <= uapi::kSmbusRead ? SmbusData(size, read_write) : 0;
    const std::uint64_t data_at = Place(in, layout, data, length);
    g_caller.Allow(data_at, length, true);
    Bytes raw(layout.smbus_bytes);
    raw[uapi::kSmbusReadWrite] = read_write;
    raw[uapi::kSmbusCommand] = in.Byte();
    Put(raw, uapi::kSmbusSize, size, 4);
    Put(raw, layout.smbus_data, data_at, layout.pointer_bytes);
    const std::uint64_t at = Place(in, layout, raw, raw.size());
    g_caller.Allow(at, layout.smbus_bytes, false);
    return {uapi::kSmbus, at, 0};
}

Request Integer(Input &in) {
    constexpr std::uint32_t kNumbers[] = {uapi::kSlave, uapi::kSlaveForce, uapi::kTenBit,
                                          uapi::kPec,   uapi::kRetries,    uapi::kTimeout};
    const std::uint32_t number = kNumbers[in.Pick(std::size(kNumbers))];
    std::uint64_t argument = in.Pick(4) == 0 ? in.Integral<std::uint64_t>() : Address(in);
    if (number == uapi::kRetries && argument <= 0x7FFFFFFF) {
        // Retries are honoured as asked: a large count would hold the bus
        // (as in the kernel) and only slow the fuzzing down.
        argument %= 4;
    }
    return {number, argument, 0};
}

long Expected(long answer) {
    switch (-answer) {
    case EINVAL:
    case EFAULT:
    case ENOTTY:
    case ENXIO:
    case EIO:
    case ETIMEDOUT:
    case EOPNOTSUPP:
    case EBADMSG:
    case EPROTO: return true;
    default: return false;
    }
}

void RunOne(Input &in, i2cdev::Client &client) {
    const uapi::Layout &layout = in.Pick(2) == 0 ? uapi::kNative64 : uapi::kCompat32;
    g_caller.Clear();
    FUZZBUS_ClearCounts();
    long answer = 0;
    long success = 0;
    switch (in.Pick(8)) {
    case 0:
    case 1: {
        const Request r = Rdwr(in, layout);
        success = r.success;
        answer = i2cdev::Ioctl(client, layout, r.number, r.argument, g_caller);
        break;
    }
    case 2:
    case 3: {
        const Request r = Smbus(in, layout);
        answer = i2cdev::Ioctl(client, layout, r.number, r.argument, g_caller);
        break;
    }
    case 4: {
        const Request r = Integer(in);
        answer = i2cdev::Ioctl(client, layout, r.number, r.argument, g_caller);
        break;
    }
    case 5: {
        const std::uint64_t at = Place(in, layout, Bytes(layout.pointer_bytes), layout.pointer_bytes);
        g_caller.Allow(at, layout.pointer_bytes, true);
        answer = i2cdev::Ioctl(client, layout, uapi::kFuncs, at, g_caller);
        break;
    }
    case 6: {
        const std::uint64_t count = in.Pick(6) == 0 ? in.Integral<std::uint64_t>() : Length(in);
        const std::uint64_t taken = std::min<std::uint64_t>(count, uapi::kMaxMessageBytes);
        const bool reading = in.Pick(2) == 0;
        const std::uint64_t at = Place(in, layout, Fill(in, std::min<std::uint64_t>(taken, 64)), taken);
        g_caller.Allow(at, taken, reading);
        answer = reading ? i2cdev::Read(client, at, count, g_caller) : i2cdev::Write(client, at, count, g_caller);
        success = static_cast<long>(taken);
        break;
    }
    default: {
        const std::uint32_t number = in.Integral<std::uint32_t>();
        const bool known = number == uapi::kRdwr || number == uapi::kSmbus || number == uapi::kFuncs ||
                           (number >= uapi::kRetries && number <= uapi::kPec);
        if (known) {
            return;
        }
        Require(i2cdev::Ioctl(client, layout, number, in.Integral<std::uint64_t>(), g_caller) == -ENOTTY,
                "an unknown request not answered ENOTTY");
        Require(FUZZBUS_Get().writes == 0, "an unknown request touched the bus");
        return;
    }
    }

    Require(answer == success || (answer < 0 && Expected(answer)), "an answer the request cannot have");
    Require((answer == -EFAULT) == g_caller.failed, "EFAULT and a failed access do not go together");
    const FUZZBUS_Observed seen = FUZZBUS_Get();
    if (answer == -EINVAL || answer == -EOPNOTSUPP || answer == -ENOTTY) {
        Require(seen.writes == 0, "a request refused for its arguments touched the bus");
    }
    if (answer < 0 && answer != -EFAULT) {
        Require(g_caller.writes == 0, "a failed request wrote back");
    }
    Require(seen.in_transaction == 0, "returned inside a transaction: no stop");
    if (seen.writes > 0) {
        constexpr int kLinesAtRest = 0x02;  // SCL low, SDA released
        Require(seen.lines == kLinesAtRest, "bus not left at rest");
    }
    if (answer >= 0 && seen.writes > 0 && client.retries == 0) {
        Require(seen.refused == 0, "success although a byte was refused");
        Require(seen.failed_answers == 0, "success although a pin read failed");
    }
    if (answer == -ENXIO) {
        Require(seen.refused > 0, "ENXIO with every address acknowledged");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    OpenLinkOnce();
    Input in(data, size);
    g_input = &in;
    FUZZBUS_SetSource(Answer);
    i2cdev::Client client;  // a fresh descriptor
    constexpr int kMaxRequests = 8;
    const int requests = 1 + static_cast<int>(in.Pick(kMaxRequests));
    for (int i = 0; i < requests; ++i) {
        RunOne(in, client);
    }
    FUZZBUS_SetSource(nullptr);
    g_input = nullptr;
    return 0;
}
