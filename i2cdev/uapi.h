// The numbers and layouts of Linux's i2c-dev interface, as a user program
// hands them to the kernel (include/uapi/linux/i2c.h and i2c-dev.h): the
// requests, the message flags, the functionality bits, the SMBus sizes, and
// where each field sits in the structures a 64-bit and a 32-bit caller pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace i2cdev::uapi {

// ---- Requests (ioctl numbers; they encode no size) -------------------------
constexpr std::uint32_t kRetries = 0x0701;     // argument: address retries, a count
constexpr std::uint32_t kTimeout = 0x0702;     // argument: in units of 10 ms
constexpr std::uint32_t kSlave = 0x0703;       // argument: 7-bit slave address
constexpr std::uint32_t kTenBit = 0x0704;      // argument: 0 or 1 (10-bit addresses)
constexpr std::uint32_t kFuncs = 0x0705;       // argument: address of an unsigned long to fill
constexpr std::uint32_t kSlaveForce = 0x0706;  // as kSlave, even where a kernel driver holds the address
constexpr std::uint32_t kRdwr = 0x0707;        // argument: address of an i2c_rdwr_ioctl_data
constexpr std::uint32_t kPec = 0x0708;         // argument: 0 or not (SMBus packet error checking)
constexpr std::uint32_t kSmbus = 0x0720;       // argument: address of an i2c_smbus_ioctl_data

constexpr std::uint32_t kRdwrMaxMessages = 42;    // messages in one I2C_RDWR
constexpr std::uint32_t kMaxMessageBytes = 8192;  // bytes in one message, or one read()/write()
constexpr std::uint64_t kMaxSevenBitAddress = 0x7F;

// ---- i2c_msg flags ----------------------------------------------------------
constexpr std::uint16_t kMsgRead = 0x0001;        // the device sends
constexpr std::uint16_t kMsgTen = 0x0010;         // 10-bit address
constexpr std::uint16_t kMsgRecvLen = 0x0400;     // the first byte read is the count of those that follow
constexpr std::uint16_t kMsgNoReadAck = 0x0800;   // no acknowledge clock after bytes read
constexpr std::uint16_t kMsgIgnoreNak = 0x1000;   // go on past a refused byte
constexpr std::uint16_t kMsgRevDirAddr = 0x2000;  // the direction bit inverted
constexpr std::uint16_t kMsgNoStart = 0x4000;     // no repeated start before this message
constexpr std::uint16_t kMsgStop = 0x8000;        // a stop after this message

// ---- Functionality bits (I2C_FUNCS) -----------------------------------------
constexpr std::uint32_t kFuncI2c = 0x00000001;
constexpr std::uint32_t kFunc10BitAddr = 0x00000002;
constexpr std::uint32_t kFuncProtocolMangling = 0x00000004;
constexpr std::uint32_t kFuncSmbusPec = 0x00000008;
constexpr std::uint32_t kFuncNoStart = 0x00000010;
constexpr std::uint32_t kFuncSmbusBlockProcCall = 0x00008000;
constexpr std::uint32_t kFuncSmbusQuick = 0x00010000;
constexpr std::uint32_t kFuncSmbusReadByte = 0x00020000;
constexpr std::uint32_t kFuncSmbusWriteByte = 0x00040000;
constexpr std::uint32_t kFuncSmbusReadByteData = 0x00080000;
constexpr std::uint32_t kFuncSmbusWriteByteData = 0x00100000;
constexpr std::uint32_t kFuncSmbusReadWordData = 0x00200000;
constexpr std::uint32_t kFuncSmbusWriteWordData = 0x00400000;
constexpr std::uint32_t kFuncSmbusProcCall = 0x00800000;
constexpr std::uint32_t kFuncSmbusReadBlockData = 0x01000000;
constexpr std::uint32_t kFuncSmbusWriteBlockData = 0x02000000;
constexpr std::uint32_t kFuncSmbusReadI2cBlock = 0x04000000;
constexpr std::uint32_t kFuncSmbusWriteI2cBlock = 0x08000000;

// ---- SMBus ------------------------------------------------------------------
constexpr std::uint8_t kSmbusWrite = 0;  // i2c_smbus_ioctl_data.read_write
constexpr std::uint8_t kSmbusRead = 1;

// i2c_smbus_ioctl_data.size: the SMBus transaction.
constexpr std::uint32_t kSmbusQuick = 0;
constexpr std::uint32_t kSmbusByte = 1;
constexpr std::uint32_t kSmbusByteData = 2;
constexpr std::uint32_t kSmbusWordData = 3;
constexpr std::uint32_t kSmbusProcCall = 4;
constexpr std::uint32_t kSmbusBlockData = 5;
constexpr std::uint32_t kSmbusI2cBlockBroken = 6;  // I2C block read of 32 bytes, the old convention
constexpr std::uint32_t kSmbusBlockProcCall = 7;
constexpr std::uint32_t kSmbusI2cBlockData = 8;

constexpr std::size_t kSmbusBlockMax = 32;  // data bytes in an SMBus block
// union i2c_smbus_data: byte, word, or block[0] the count and up to 32 bytes,
// and one more byte.
constexpr std::size_t kSmbusDataBytes = kSmbusBlockMax + 2;

// ---- Layouts ------------------------------------------------------------------
// Where the fields of the request structures sit, in bytes, for one kind of
// caller. The fields' own sizes are the same for every caller (u8, u16, u32),
// except pointers and unsigned long.
struct Layout {
    std::size_t pointer_bytes;  // a pointer, and an unsigned long
    std::size_t rdwr_bytes;     // i2c_rdwr_ioctl_data: msgs at 0, then nmsgs (u32)
    std::size_t rdwr_nmsgs;     //   offset of nmsgs
    std::size_t msg_bytes;      // i2c_msg: addr (u16) at 0, flags (u16) at 2, len (u16) at 4, then buf
    std::size_t msg_buf;        //   offset of buf
    std::size_t smbus_bytes;    // i2c_smbus_ioctl_data: read_write (u8) at 0, command (u8) at 1, size (u32) at 4
    std::size_t smbus_data;     //   offset of data
};
constexpr std::size_t kMsgAddr = 0;
constexpr std::size_t kMsgFlags = 2;
constexpr std::size_t kMsgLen = 4;
constexpr std::size_t kSmbusReadWrite = 0;
constexpr std::size_t kSmbusCommand = 1;
constexpr std::size_t kSmbusSize = 4;

// A 64-bit caller (x86-64, arm64): pointers of 8 bytes, 8-byte aligned.
constexpr Layout kNative64 = {8, 16, 8, 16, 8, 16, 8};
// A 32-bit caller on a 64-bit kernel (i386 on x86-64; the kernel's "compat"
// structures i2c_rdwr_ioctl_data32, i2c_msg32, i2c_smbus_ioctl_data32):
// pointers of 4 bytes, 4-byte aligned.
constexpr Layout kCompat32 = {4, 8, 4, 12, 8, 12, 8};

}  // namespace i2cdev::uapi
