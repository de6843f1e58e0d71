// The core's own i2c-dev numbers and the 64-bit layout against the system's
// headers; the 32-bit layout against the kernel's compat structures, whose
// 32-bit pointers align to 4 bytes on i386 and here alike.
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "abi.h"
#include "i2cdev/uapi.h"

namespace {

namespace uapi = i2cdev::uapi;

// A mismatch between the core's ioctl request numbers and the system's fails the build here,
// before any test runs.
static_assert(uapi::kRetries == I2C_RETRIES && uapi::kTimeout == I2C_TIMEOUT && uapi::kSlave == I2C_SLAVE &&
              uapi::kSlaveForce == I2C_SLAVE_FORCE && uapi::kTenBit == I2C_TENBIT && uapi::kFuncs == I2C_FUNCS &&
              uapi::kRdwr == I2C_RDWR && uapi::kPec == I2C_PEC && uapi::kSmbus == I2C_SMBUS);
// The core must cap a combined transfer at the same message count the kernel accepts.
static_assert(uapi::kRdwrMaxMessages == I2C_RDWR_IOCTL_MAX_MSGS);
// Message flag bits must match bit for bit, since the core writes them straight into the flags
// field the kernel reads.
static_assert(uapi::kMsgRead == I2C_M_RD && uapi::kMsgTen == I2C_M_TEN && uapi::kMsgRecvLen == I2C_M_RECV_LEN &&
              uapi::kMsgNoReadAck == I2C_M_NO_RD_ACK && uapi::kMsgIgnoreNak == I2C_M_IGNORE_NAK &&
              uapi::kMsgRevDirAddr == I2C_M_REV_DIR_ADDR && uapi::kMsgNoStart == I2C_M_NOSTART &&
              uapi::kMsgStop == I2C_M_STOP);
static_assert(uapi::kSmbusRead == I2C_SMBUS_READ && uapi::kSmbusWrite == I2C_SMBUS_WRITE);
// Transaction size codes, passed in the size field of the SMBus ioctl.
static_assert(uapi::kSmbusQuick == I2C_SMBUS_QUICK && uapi::kSmbusByte == I2C_SMBUS_BYTE &&
              uapi::kSmbusByteData == I2C_SMBUS_BYTE_DATA && uapi::kSmbusWordData == I2C_SMBUS_WORD_DATA &&
              uapi::kSmbusProcCall == I2C_SMBUS_PROC_CALL && uapi::kSmbusBlockData == I2C_SMBUS_BLOCK_DATA &&
              uapi::kSmbusI2cBlockBroken == I2C_SMBUS_I2C_BLOCK_BROKEN &&
              uapi::kSmbusBlockProcCall == I2C_SMBUS_BLOCK_PROC_CALL &&
              uapi::kSmbusI2cBlockData == I2C_SMBUS_I2C_BLOCK_DATA);
// The data byte count is checked against the whole union, so it covers the block buffer and its
// extra bytes, not just the block maximum.
static_assert(uapi::kSmbusBlockMax == I2C_SMBUS_BLOCK_MAX && uapi::kSmbusDataBytes == sizeof(i2c_smbus_data));
// Functionality bits as the I2C_FUNCS ioctl reports them; each is compared on its own, so one
// wrong bit is enough to fail the build.
static_assert(uapi::kFuncI2c == I2C_FUNC_I2C && uapi::kFunc10BitAddr == I2C_FUNC_10BIT_ADDR &&
              uapi::kFuncProtocolMangling == I2C_FUNC_PROTOCOL_MANGLING && uapi::kFuncSmbusPec == I2C_FUNC_SMBUS_PEC &&
              uapi::kFuncNoStart == I2C_FUNC_NOSTART &&
              uapi::kFuncSmbusBlockProcCall == I2C_FUNC_SMBUS_BLOCK_PROC_CALL &&
              uapi::kFuncSmbusQuick == I2C_FUNC_SMBUS_QUICK && uapi::kFuncSmbusReadByte == I2C_FUNC_SMBUS_READ_BYTE &&
              uapi::kFuncSmbusWriteByte == I2C_FUNC_SMBUS_WRITE_BYTE &&
              uapi::kFuncSmbusReadByteData == I2C_FUNC_SMBUS_READ_BYTE_DATA &&
              uapi::kFuncSmbusWriteByteData == I2C_FUNC_SMBUS_WRITE_BYTE_DATA &&
              uapi::kFuncSmbusReadWordData == I2C_FUNC_SMBUS_READ_WORD_DATA &&
              uapi::kFuncSmbusWriteWordData == I2C_FUNC_SMBUS_WRITE_WORD_DATA &&
              uapi::kFuncSmbusProcCall == I2C_FUNC_SMBUS_PROC_CALL &&
              uapi::kFuncSmbusReadBlockData == I2C_FUNC_SMBUS_READ_BLOCK_DATA &&
              uapi::kFuncSmbusWriteBlockData == I2C_FUNC_SMBUS_WRITE_BLOCK_DATA &&
              uapi::kFuncSmbusReadI2cBlock == I2C_FUNC_SMBUS_READ_I2C_BLOCK &&
              uapi::kFuncSmbusWriteI2cBlock == I2C_FUNC_SMBUS_WRITE_I2C_BLOCK);

using Msg32 = i2cdevtest::Compat::Msg32;
using Rdwr32 = i2cdevtest::Compat::Rdwr32;
using Smbus32 = i2cdevtest::Compat::Smbus32;

// These checks hold only when the test is built for a 64-bit target, where a pointer and unsigned
// long are both 8 bytes.
TEST(I2cdevLayout, NativeMatchesTheSystemHeaders) {
    const uapi::Layout &l = uapi::kNative64;
    EXPECT_EQ(l.pointer_bytes, sizeof(unsigned long));
    EXPECT_EQ(l.pointer_bytes, sizeof(void *));
    EXPECT_EQ(l.rdwr_bytes, sizeof(i2c_rdwr_ioctl_data));
    EXPECT_EQ(l.rdwr_nmsgs, offsetof(i2c_rdwr_ioctl_data, nmsgs));
    // The layout has no field for the message array pointer, so the core assumes it always sits at
    // offset 0.
    EXPECT_EQ(0u, offsetof(i2c_rdwr_ioctl_data, msgs));
    EXPECT_EQ(l.msg_bytes, sizeof(i2c_msg));
    EXPECT_EQ(l.msg_buf, offsetof(i2c_msg, buf));
    // Address, flags and length come before the buffer pointer, so their offsets are one set of
    // constants shared by both layouts rather than per-layout fields.
    EXPECT_EQ(uapi::kMsgAddr, offsetof(i2c_msg, addr));
    EXPECT_EQ(uapi::kMsgFlags, offsetof(i2c_msg, flags));
    EXPECT_EQ(uapi::kMsgLen, offsetof(i2c_msg, len));
    EXPECT_EQ(l.smbus_bytes, sizeof(i2c_smbus_ioctl_data));
    EXPECT_EQ(l.smbus_data, offsetof(i2c_smbus_ioctl_data, data));
    // Like the message fields, these precede the data pointer and are the same in both layouts, so
    // only this native test checks them.
    EXPECT_EQ(uapi::kSmbusReadWrite, offsetof(i2c_smbus_ioctl_data, read_write));
    EXPECT_EQ(uapi::kSmbusCommand, offsetof(i2c_smbus_ioctl_data, command));
    EXPECT_EQ(uapi::kSmbusSize, offsetof(i2c_smbus_ioctl_data, size));
}

// No system header describes the 32-bit structures, so the mirrors come from the test's own abi.h;
// for example, the combined-transfer block is 16 bytes natively but 8 here, with a 4-byte pointer
// before nmsgs.
TEST(I2cdevLayout, CompatMatchesTheKernelsThirtyTwoBitStructures) {
    const uapi::Layout &l = uapi::kCompat32;
    EXPECT_EQ(l.pointer_bytes, sizeof(std::uint32_t));
    EXPECT_EQ(l.rdwr_bytes, sizeof(Rdwr32));
    EXPECT_EQ(l.rdwr_nmsgs, offsetof(Rdwr32, nmsgs));
    EXPECT_EQ(l.msg_bytes, sizeof(Msg32));
    EXPECT_EQ(l.msg_buf, offsetof(Msg32, buf));
    EXPECT_EQ(l.smbus_bytes, sizeof(Smbus32));
    EXPECT_EQ(l.smbus_data, offsetof(Smbus32, data));
}

}  // namespace
