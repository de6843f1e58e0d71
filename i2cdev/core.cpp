// i2c-dev's requests on the link's transfers. Each request reads what it
// needs from the caller, checks it, runs one transaction (retried from the
// refused address where the client asks for retries) and writes back.
#include "i2cdev/core.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "i2c/link.h"

namespace i2cdev {

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- The caller's structures ------------------------------------------------

// Fields in the caller's byte order, which is this machine's: the caller
// runs beside the daemon.
template <typename T>
T Field(const std::uint8_t *raw, std::size_t offset) {
    T value{};
    std::memcpy(&value, raw + offset, sizeof value);
    return value;
}

std::uint64_t Pointer(const std::uint8_t *raw, std::size_t offset, const uapi::Layout &layout) {
    return layout.pointer_bytes == sizeof(std::uint32_t) ? Field<std::uint32_t>(raw, offset)
                                                         : Field<std::uint64_t>(raw, offset);
}

bool ReadCaller(CallerMemory &memory, std::uint64_t address, std::uint8_t *to, std::size_t length) {
    return length == 0 || memory.Read(address, to, length);
}

bool WriteCaller(CallerMemory &memory, std::uint64_t address, const std::uint8_t *from, std::size_t length) {
    return length == 0 || memory.Write(address, from, length);
}

// ---- SMBus packet error code ------------------------------------------------

// CRC-8, polynomial x^8 + x^2 + x + 1, from 0, over every byte on the wire
// address bytes included, most significant bit first.
constexpr std::uint8_t kPecPolynomial = 0x07;

std::uint8_t Crc8(std::uint8_t crc, std::uint8_t byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
        crc = static_cast<std::uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ kPecPolynomial : crc << 1);
    }
    return crc;
}

// ---- One transaction ---------------------------------------------------------

// One message of a transaction. A read's `bytes` hold as many bytes as are to
// be read; a block read whose count comes from the device (`recv_len`) holds
// first the bytes before the count's data (the count itself and any bytes
// after the block, as a packet error code), and ends with the count's data.
struct Segment {
    std::uint16_t address = 0;  // 7-bit
    bool read = false;
    bool recv_len = false;
    Bytes bytes;
};

constexpr int kReadBit = 0x01;

std::uint8_t AddressByte(const Segment &segment) {
    return static_cast<std::uint8_t>((segment.address << 1) | (segment.read ? kReadBit : 0));
}

std::uint8_t MessagePec(std::uint8_t crc, const Segment &segment) {
    crc = Crc8(crc, AddressByte(segment));
    for (std::uint8_t byte : segment.bytes) {
        crc = Crc8(crc, byte);
    }
    return crc;
}

long Errno(int status, const I2C_TransferResult &refused) {
    switch (status) {
    case I2C_OK: return 0;
    case I2C_NOACK: return refused.byte == I2C_ADDRESS_BYTE ? -ENXIO : -EIO;
    case I2C_BUSSTUCK: return -ETIMEDOUT;
    case I2C_BADARGUMENT: return -EINVAL;
    default: return -EIO;
    }
}

// Runs the segments as one transaction. A read of no bytes is read as one
// byte, not acknowledged and dropped: the link ends a read only after a byte,
// never right after the address, where a device that sends a 0 first would
// hold SDA against the stop. A block read whose count comes from the device
// reads the largest block (32 bytes and what follows it) and keeps what the
// count gives: the link cannot read the count before it clocks on.
// Returns 0 or -errno; on 0 the reads' bytes are in place.
long Transfer(const Client &client, std::vector<Segment> &segments) {
    std::vector<I2C_Message> messages;
    std::vector<std::array<std::uint8_t, 1>> dropped(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        Segment &segment = segments[i];
        if (segment.recv_len) {
            segment.bytes.resize(segment.bytes.size() + uapi::kSmbusBlockMax);
        }
        const bool empty_read = segment.read && segment.bytes.empty();
        messages.push_back({segment.address << 1, segment.read ? I2C_MSG_READ : 0,
                            empty_read ? 1 : static_cast<int>(segment.bytes.size()),
                            empty_read ? dropped[i].data() : segment.bytes.data()});
    }
    // A refused address byte is sent again, from its message on, as a
    // bit-bang master sends a stop and a start and the address again.
    int first = 0;
    int tries = 0;
    int status = I2C_OK;
    I2C_TransferResult refused = {-1, 0};
    const int count = static_cast<int>(messages.size());
    for (;;) {
        status = I2C_Transfer(&messages[static_cast<std::size_t>(first)], count - first, &refused);
        if (status != I2C_NOACK || refused.byte != I2C_ADDRESS_BYTE) {
            break;
        }
        if (refused.message != 0) {
            tries = 0;
        }
        if (tries >= client.retries) {
            break;
        }
        first += refused.message;
        ++tries;
    }
    if (status != I2C_OK) {
        return Errno(status, refused);
    }
    for (Segment &segment : segments) {
        if (!segment.recv_len) {
            continue;
        }
        // The count: at least one byte, at most a block.
        const std::size_t before = segment.bytes.size() - uapi::kSmbusBlockMax;
        const std::uint8_t block = segment.bytes[0];
        if (block == 0 || block > uapi::kSmbusBlockMax) {
            return -EPROTO;
        }
        segment.bytes.resize(before + block);
    }
    return 0;
}

// ---- I2C_SMBUS ----------------------------------------------------------------

using SmbusData = std::array<std::uint8_t, uapi::kSmbusDataBytes>;

std::uint16_t Word(const SmbusData &data) { return Field<std::uint16_t>(data.data(), 0); }
void SetWord(SmbusData &data, std::uint16_t word) { std::memcpy(data.data(), &word, sizeof word); }
std::uint8_t Low(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }
std::uint8_t High(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }

// One SMBus transaction as messages, in the kernel's manner: a write of the
// command (and data), then, to read, a read; the packet error code added to a
// write that ends the transaction and checked on a read that ends it.
long Smbus(const Client &client, std::uint8_t read_write, std::uint8_t command, std::uint32_t size, SmbusData &data) {
    std::vector<Segment> segments(2);
    Segment &out = segments[0];
    Segment &in = segments[1];
    out.address = in.address = client.address;
    out.bytes = {command};
    in.read = true;
    bool reading = read_write == uapi::kSmbusRead;
    switch (size) {
    case uapi::kSmbusQuick:
        out.bytes.clear();
        out.read = reading;
        segments.pop_back();
        break;
    case uapi::kSmbusByte:
        if (reading) {
            out.read = true;
            out.bytes = Bytes(1);
            segments.pop_back();
        }
        break;
    case uapi::kSmbusByteData:
        if (reading) {
            in.bytes = Bytes(1);
        } else {
            out.bytes.push_back(data[0]);
        }
        break;
    case uapi::kSmbusWordData:
        if (reading) {
            in.bytes = Bytes(2);
        } else {
            out.bytes.push_back(Low(Word(data)));
            out.bytes.push_back(High(Word(data)));
        }
        break;
    case uapi::kSmbusProcCall:
        reading = true;
        out.bytes.push_back(Low(Word(data)));
        out.bytes.push_back(High(Word(data)));
        in.bytes = Bytes(2);
        break;
    case uapi::kSmbusBlockData:
    case uapi::kSmbusBlockProcCall:
        if (size == uapi::kSmbusBlockProcCall || !reading) {
            if (data[0] > uapi::kSmbusBlockMax) {
                return -EINVAL;
            }
            out.bytes.insert(out.bytes.end(), data.begin(), data.begin() + 1 + data[0]);
        }
        if (size == uapi::kSmbusBlockProcCall) {
            reading = true;
        }
        in.recv_len = true;
        in.bytes = Bytes(1);  // the count
        break;
    case uapi::kSmbusI2cBlockData:
        if (data[0] > uapi::kSmbusBlockMax) {
            return -EINVAL;
        }
        if (reading) {
            in.bytes = Bytes(data[0]);
        } else {
            out.bytes.insert(out.bytes.end(), data.begin() + 1, data.begin() + 1 + data[0]);
        }
        break;
    default: return -EOPNOTSUPP;
    }
    if (!reading && segments.size() == 2) {
        segments.pop_back();
    }

    const bool pec = client.pec && size != uapi::kSmbusQuick && size != uapi::kSmbusI2cBlockData;
    std::uint8_t partial = 0;
    if (pec) {
        if (!out.read) {
            if (segments.size() == 1) {
                out.bytes.push_back(MessagePec(0, out));
            } else {
                partial = MessagePec(0, out);
            }
        }
        if (segments.back().read) {
            segments.back().bytes.push_back(0);  // room for the code
        }
    }

    const long status = Transfer(client, segments);
    if (status != 0) {
        return status;
    }
    Segment &last = segments.back();
    if (pec && last.read) {
        const std::uint8_t received = last.bytes.back();
        last.bytes.pop_back();
        if (received != MessagePec(partial, last)) {
            return -EBADMSG;
        }
    }
    if (!reading) {
        return 0;
    }
    switch (size) {
    case uapi::kSmbusByte: data[0] = out.bytes[0]; break;
    case uapi::kSmbusByteData: data[0] = in.bytes[0]; break;
    case uapi::kSmbusWordData:
    case uapi::kSmbusProcCall: SetWord(data, static_cast<std::uint16_t>(in.bytes[0] | (in.bytes[1] << 8))); break;
    case uapi::kSmbusI2cBlockData: std::copy(in.bytes.begin(), in.bytes.end(), data.begin() + 1); break;
    case uapi::kSmbusBlockData:
    case uapi::kSmbusBlockProcCall: std::copy(in.bytes.begin(), in.bytes.end(), data.begin()); break;
    default: break;
    }
    return 0;
}

bool SmbusSize(std::uint32_t size) {
    switch (size) {
    case uapi::kSmbusQuick:
    case uapi::kSmbusByte:
    case uapi::kSmbusByteData:
    case uapi::kSmbusWordData:
    case uapi::kSmbusProcCall:
    case uapi::kSmbusBlockData:
    case uapi::kSmbusI2cBlockBroken:
    case uapi::kSmbusBlockProcCall:
    case uapi::kSmbusI2cBlockData: return true;
    default: return false;
    }
}

// The bytes of the caller's union i2c_smbus_data that a transaction uses.
std::size_t SmbusDataBytes(std::uint32_t size) {
    switch (size) {
    case uapi::kSmbusByte:
    case uapi::kSmbusByteData: return 1;
    case uapi::kSmbusWordData:
    case uapi::kSmbusProcCall: return 2;
    default: return uapi::kSmbusDataBytes;
    }
}

long SmbusRequest(const Client &client, const uapi::Layout &layout, std::uint64_t argument, CallerMemory &memory) {
    std::array<std::uint8_t, 16> raw{};
    if (!ReadCaller(memory, argument, raw.data(), layout.smbus_bytes)) {
        return -EFAULT;
    }
    const auto read_write = raw[uapi::kSmbusReadWrite];
    const auto command = raw[uapi::kSmbusCommand];
    auto size = Field<std::uint32_t>(raw.data(), uapi::kSmbusSize);
    const std::uint64_t where = Pointer(raw.data(), layout.smbus_data, layout);
    if (!SmbusSize(size) || (read_write != uapi::kSmbusRead && read_write != uapi::kSmbusWrite)) {
        return -EINVAL;
    }
    SmbusData data{};
    // A quick command and a byte sent carry no data: the pointer is not used.
    if (size == uapi::kSmbusQuick || (size == uapi::kSmbusByte && read_write == uapi::kSmbusWrite)) {
        return Smbus(client, read_write, command, size, data);
    }
    if (where == 0) {
        return -EINVAL;
    }
    const std::size_t length = SmbusDataBytes(size);
    const bool calls = size == uapi::kSmbusProcCall || size == uapi::kSmbusBlockProcCall;
    if ((calls || size == uapi::kSmbusI2cBlockData || read_write == uapi::kSmbusWrite) &&
        !ReadCaller(memory, where, data.data(), length)) {
        return -EFAULT;
    }
    if (size == uapi::kSmbusI2cBlockBroken) {
        size = uapi::kSmbusI2cBlockData;
        if (read_write == uapi::kSmbusRead) {
            data[0] = uapi::kSmbusBlockMax;
        }
    }
    const long status = Smbus(client, read_write, command, size, data);
    if (status == 0 && (calls || read_write == uapi::kSmbusRead) && !WriteCaller(memory, where, data.data(), length)) {
        return -EFAULT;
    }
    return status;
}

// ---- I2C_RDWR -------------------------------------------------------------------

// Message flags the link can carry out, and those it cannot (10-bit
// addresses, and every protocol mangling: the link always acknowledges,
// stops at a refused byte, starts every message and stops only at the end).
constexpr std::uint16_t kCannot = uapi::kMsgTen | uapi::kMsgNoReadAck | uapi::kMsgIgnoreNak | uapi::kMsgRevDirAddr |
                                  uapi::kMsgNoStart | uapi::kMsgStop;

long RdwrRequest(const Client &client, const uapi::Layout &layout, std::uint64_t argument, CallerMemory &memory) {
    std::array<std::uint8_t, 16> raw{};
    if (!ReadCaller(memory, argument, raw.data(), layout.rdwr_bytes)) {
        return -EFAULT;
    }
    const std::uint64_t table_at = Pointer(raw.data(), 0, layout);
    const auto count = Field<std::uint32_t>(raw.data(), layout.rdwr_nmsgs);
    if (table_at == 0 || count == 0 || count > uapi::kRdwrMaxMessages) {
        return -EINVAL;
    }
    Bytes table(count * layout.msg_bytes);
    if (!ReadCaller(memory, table_at, table.data(), table.size())) {
        return -EFAULT;
    }
    std::vector<Segment> segments(count);
    std::vector<std::uint16_t> flags(count);
    std::vector<std::uint64_t> buffers(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *msg = table.data() + i * layout.msg_bytes;
        const auto address = Field<std::uint16_t>(msg, uapi::kMsgAddr);
        flags[i] = Field<std::uint16_t>(msg, uapi::kMsgFlags);
        const auto length = Field<std::uint16_t>(msg, uapi::kMsgLen);
        buffers[i] = Pointer(msg, layout.msg_buf, layout);
        if (length > uapi::kMaxMessageBytes) {
            return -EINVAL;
        }
        Segment &segment = segments[i];
        segment.address = address;
        segment.read = (flags[i] & uapi::kMsgRead) != 0;
        segment.bytes.resize(length);
        // Read buffers too, as the kernel copies each message's buffer in
        // before the transfer (a count-first read takes its first byte).
        if (!ReadCaller(memory, buffers[i], segment.bytes.data(), length)) {
            return -EFAULT;
        }
        if ((flags[i] & uapi::kMsgRecvLen) != 0) {
            // The first byte: how many bytes come before the block's data
            // (the count itself, and a packet error code after it).
            if (!segment.read || length < 1 || segment.bytes[0] < 1 ||
                length < segment.bytes[0] + uapi::kSmbusBlockMax) {
                return -EINVAL;
            }
            segment.recv_len = true;
            segment.bytes.resize(segment.bytes[0]);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if ((flags[i] & kCannot) != 0) {
            return -EOPNOTSUPP;
        }
        if (segments[i].address > uapi::kMaxSevenBitAddress) {
            return -EINVAL;
        }
    }
    long status = Transfer(client, segments);
    if (status != 0) {
        return status;
    }
    for (std::size_t i = count; i-- > 0;) {
        const Segment &segment = segments[i];
        if (segment.read && !WriteCaller(memory, buffers[i], segment.bytes.data(), segment.bytes.size())) {
            status = -EFAULT;
        }
    }
    return status != 0 ? status : static_cast<long>(count);
}

// ---- Integer arguments --------------------------------------------------------

constexpr std::uint64_t kIntMax = 0x7FFFFFFF;

long FuncsRequest(const uapi::Layout &layout, std::uint64_t argument, CallerMemory &memory) {
    const std::uint64_t funcs = Functionality();
    std::array<std::uint8_t, sizeof funcs> raw{};
    if (layout.pointer_bytes == sizeof(std::uint32_t)) {
        const auto narrow = static_cast<std::uint32_t>(funcs);
        std::memcpy(raw.data(), &narrow, sizeof narrow);
    } else {
        std::memcpy(raw.data(), &funcs, sizeof funcs);
    }
    return WriteCaller(memory, argument, raw.data(), layout.pointer_bytes) ? 0 : -EFAULT;
}

}  // namespace

std::uint32_t Functionality() {
    // Every SMBus transaction emulated on plain I2C, the packet error code
    // in software, the device-counted block reads as the largest block.
    return uapi::kFuncI2c | uapi::kFuncSmbusQuick | uapi::kFuncSmbusReadByte | uapi::kFuncSmbusWriteByte |
           uapi::kFuncSmbusReadByteData | uapi::kFuncSmbusWriteByteData | uapi::kFuncSmbusReadWordData |
           uapi::kFuncSmbusWriteWordData | uapi::kFuncSmbusProcCall | uapi::kFuncSmbusReadBlockData |
           uapi::kFuncSmbusWriteBlockData | uapi::kFuncSmbusBlockProcCall | uapi::kFuncSmbusReadI2cBlock |
           uapi::kFuncSmbusWriteI2cBlock | uapi::kFuncSmbusPec;
}

long Ioctl(Client &client, const uapi::Layout &layout, std::uint32_t request, std::uint64_t argument,
           CallerMemory &memory) {
    switch (request) {
    case uapi::kSlave:
    case uapi::kSlaveForce:
        // No kernel driver holds an address on this bus, so I2C_SLAVE is
        // never busy: both requests only set the address.
        if (argument > uapi::kMaxSevenBitAddress) {
            return -EINVAL;
        }
        client.address = static_cast<std::uint16_t>(argument);
        return 0;
    case uapi::kTenBit: return argument == 0 ? 0 : -EOPNOTSUPP;
    case uapi::kPec: client.pec = argument != 0; return 0;
    case uapi::kRetries:
    case uapi::kTimeout:
        if (argument > kIntMax) {
            return -EINVAL;
        }
        (request == uapi::kRetries ? client.retries : client.timeout_10ms) = static_cast<int>(argument);
        return 0;
    case uapi::kFuncs: return FuncsRequest(layout, argument, memory);
    case uapi::kRdwr: return RdwrRequest(client, layout, argument, memory);
    case uapi::kSmbus: return SmbusRequest(client, layout, argument, memory);
    default: return -ENOTTY;
    }
}

long Read(const Client &client, std::uint64_t buffer, std::uint64_t count, CallerMemory &memory) {
    std::vector<Segment> segments(1);
    segments[0].address = client.address;
    segments[0].read = true;
    segments[0].bytes.resize(std::min<std::uint64_t>(count, uapi::kMaxMessageBytes));
    const long status = Transfer(client, segments);
    if (status != 0) {
        return status;
    }
    const Bytes &bytes = segments[0].bytes;
    return WriteCaller(memory, buffer, bytes.data(), bytes.size()) ? static_cast<long>(bytes.size()) : -EFAULT;
}

long Write(const Client &client, std::uint64_t buffer, std::uint64_t count, CallerMemory &memory) {
    std::vector<Segment> segments(1);
    segments[0].address = client.address;
    segments[0].bytes.resize(std::min<std::uint64_t>(count, uapi::kMaxMessageBytes));
    Bytes &bytes = segments[0].bytes;
    if (!ReadCaller(memory, buffer, bytes.data(), bytes.size())) {
        return -EFAULT;
    }
    const long status = Transfer(client, segments);
    return status != 0 ? status : static_cast<long>(bytes.size());
}

}  // namespace i2cdev
