// The i2c-dev core against the simulated adapter and its chips, for a 64-bit
// and a 32-bit caller: the SMBus transactions i2cget, i2cset, i2cdump and
// i2cdetect make, I2C_RDWR as i2ctransfer and smbus2 use it, the packet
// error code, read() and write(), and the errno of every failure. Each case
// checks the answer, the bytes written back to the caller, and the
// transaction as the chips saw it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "abi.h"
#include "caller.h"
#include "i2c/link.h"
#include "i2cdev/core.h"
#include "sim/ftsim.h"
#include "sim_bus.h"

namespace {

using i2cdevtest::Bytes;
using i2cdevtest::FakeCaller;
using i2cdevtest::Message;
using simbus::Lines;
namespace uapi = i2cdev::uapi;

constexpr int kEeprom = 0x50;  // 24C16 block 0 (0x50..0x57 in 7 bits)
constexpr int kTherm = 0x48;   // thermometer, address pins 0
constexpr int kAbsent = 0x30;

// EEPROM contents: the byte at address a is (a * 7 + 3) & 0xFF.
std::uint8_t Pattern(int address) { return static_cast<std::uint8_t>(address * 7 + 3); }

template <typename Abi>
class I2cdevTest : public SimBusTest {
protected:
    void SetUpBus() override {
        eeprom_ = FTSIM_AddEeprom();
        therm_ = FTSIM_AddThermometer(0);
        ASSERT_GE(eeprom_, 0);
        ASSERT_GE(therm_, 0);
        FTSIM_ThermSetThresholds(therm_, -55, 125);
        for (int a = 0; a < 2048; ++a) {
            FTSIM_EepromPoke(eeprom_, a, Pattern(a));
        }
        FTSIM_EepromSetWriteCycle(eeprom_, FTSIM_WC_POLLS, 1);
        FTSIM_ThermSetRaw(therm_, 0x19, 0x80, 0, 0);
        FTSIM_ThermSetConversion(therm_, FTSIM_CONV_MILLIS, 0);
        FTSIM_ThermSetConfig(therm_, 0x01);
        unsigned char start = 0xEE;  // one conversion latches the raw bytes
        I2C_Message convert = {0x90, 0, 1, &start};
        ASSERT_EQ(I2C_Transfer(&convert, 1, nullptr), I2C_OK);
        simbus::ClearObservations();
    }
    void TearDown() override { EXPECT_EQ(caller_.breaches, std::vector<std::string>{}); }

    long Ioctl(std::uint32_t request, std::uint64_t argument) {
        return i2cdev::Ioctl(client_, Abi::kLayout, request, argument, caller_);
    }
    long Slave(int address) { return Ioctl(uapi::kSlave, static_cast<std::uint64_t>(address)); }

    // I2C_SMBUS at the current address with a data union holding `data`
    // (34 bytes); returns the answer and leaves the union in data_.
    long Smbus(std::uint8_t read_write, std::uint8_t command, std::uint32_t size, Bytes data = Bytes(34)) {
        data.resize(uapi::kSmbusDataBytes);
        data_at_ = caller_.Map(data, true);
        const long answer = Ioctl(uapi::kSmbus, Abi::Smbus(caller_, read_write, command, size, data_at_));
        data_ = caller_.At(data_at_);
        return answer;
    }
    // SLAVE, then SMBUS: what i2cget and i2cdetect send for each access.
    long SmbusAt(int address, std::uint8_t read_write, std::uint8_t command, std::uint32_t size,
                 Bytes data = Bytes(34)) {
        EXPECT_EQ(Slave(address), 0);
        return Smbus(read_write, command, size, std::move(data));
    }

    // I2C_RDWR with messages (address, flags, bytes: written, or as many to read).
    struct Msg {
        std::uint16_t address;
        std::uint16_t flags;
        Bytes bytes;
    };
    long Rdwr(const std::vector<Msg> &msgs) {
        std::vector<Message> messages;
        buffers_.clear();
        for (const Msg &m : msgs) {
            buffers_.push_back(m.bytes.empty() ? 0 : caller_.Map(m.bytes, (m.flags & uapi::kMsgRead) != 0));
            messages.push_back({m.address, m.flags, static_cast<std::uint16_t>(m.bytes.size()), buffers_.back()});
        }
        return Ioctl(uapi::kRdwr, Abi::Rdwr(caller_, messages, static_cast<std::uint32_t>(messages.size())));
    }
    const Bytes &Buffer(std::size_t message) { return caller_.At(buffers_.at(message)); }

    int eeprom_ = -1;
    int therm_ = -1;
    FakeCaller caller_;
    i2cdev::Client client_;
    std::uint64_t data_at_ = 0;
    Bytes data_;
    std::vector<std::uint64_t> buffers_;
};

using Abis = ::testing::Types<i2cdevtest::Native, i2cdevtest::Compat>;
class AbiNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return T::kName;
    }
};
TYPED_TEST_SUITE(I2cdevTest, Abis, AbiNames);

constexpr std::uint8_t R = uapi::kSmbusRead;
constexpr std::uint8_t W = uapi::kSmbusWrite;

Bytes Head(const Bytes &bytes, std::size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)); }

// ---- SMBus as the tools use it ---------------------------------------------

TYPED_TEST(I2cdevTest, I2cgetModesReadTheChipsContents) {
    // i2cget 0x50 0x10 b: byte data.
    EXPECT_EQ(this->SmbusAt(kEeprom, R, 0x10, uapi::kSmbusByteData), 0);
    EXPECT_EQ(this->data_[0], Pattern(0x10));
    // i2cget 0x48 0xaa w: the thermometer's temperature, low byte first.
    EXPECT_EQ(this->SmbusAt(kTherm, R, 0xAA, uapi::kSmbusWordData), 0);
    EXPECT_EQ(Head(this->data_, 2), (Bytes{0x19, 0x80}));
    // i2cget 0x50 (no register): receive byte, from where the last access left off.
    EXPECT_EQ(this->SmbusAt(kEeprom, R, 0, uapi::kSmbusByte), 0);
    EXPECT_EQ(this->data_[0], Pattern(0x11));
    // Only the bytes of the transaction's own size come back.
    EXPECT_EQ(Bytes(this->data_.begin() + 1, this->data_.end()), Bytes(33));
    EXPECT_EQ(simbus::LogLines(), (Lines{"S A0+ 10+ Sr A1+ 73- P", "S 90+ AA+ Sr 91+ 19+ 80- P", "S A1+ 7A- P"}));
}

TYPED_TEST(I2cdevTest, I2cdumpBlockModesReadThirtyTwoBytes) {
    // i2cdump ... i: the old I2C block read of 32 bytes (size 6).
    EXPECT_EQ(this->SmbusAt(kEeprom, R, 0x20, uapi::kSmbusI2cBlockBroken), 0);
    Bytes expected = {32};
    for (int a = 0x20; a < 0x40; ++a) {
        expected.push_back(Pattern(a));
    }
    expected.push_back(0);
    EXPECT_EQ(this->data_, expected);
    // smbus2's read_i2c_block_data: size 8 with its own length.
    Bytes ask(34);
    ask[0] = 3;
    EXPECT_EQ(this->Smbus(R, 0x7E, uapi::kSmbusI2cBlockData, ask), 0);
    EXPECT_EQ(Head(this->data_, 5), (Bytes{3, Pattern(0x7E), Pattern(0x7F), Pattern(0x80), 0}));
    const Lines log = simbus::LogLines();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 17), "S A0+ 20+ Sr A1+ ");
    EXPECT_EQ(simbus::WrittenBytes(log[0]), 3);
    EXPECT_EQ(log[1], "S A0+ 7E+ Sr A1+ 75+ 7C+ 83- P");
}

TYPED_TEST(I2cdevTest, I2cdumpConsecutiveModeSetsThePointerThenReadsBytes) {
    // i2cdump ... c: send byte (the register), then receive byte after byte.
    EXPECT_EQ(this->SmbusAt(kEeprom, W, 0x40, uapi::kSmbusByte), 0);
    for (int a = 0x40; a < 0x43; ++a) {
        EXPECT_EQ(this->Smbus(R, 0, uapi::kSmbusByte), 0);
        EXPECT_EQ(this->data_[0], Pattern(a));
    }
    EXPECT_EQ(simbus::LogLines(), (Lines{"S A0+ 40+ P", "S A1+ C3- P", "S A1+ CA- P", "S A1+ D1- P"}));
}

TYPED_TEST(I2cdevTest, I2csetWritesByteWordAndBlock) {
    EXPECT_EQ(this->SmbusAt(kEeprom, W, 0x10, uapi::kSmbusByteData, {0x5A}), 0);
    EXPECT_EQ(this->Smbus(W, 0x20, uapi::kSmbusWordData, {0x34, 0x12}), 0);
    EXPECT_EQ(this->Smbus(W, 0x30, uapi::kSmbusI2cBlockData, {2, 0xAB, 0xCD}), 0);
    EXPECT_EQ(this->Smbus(W, 0x38, uapi::kSmbusBlockData, {2, 0xEF, 0x01}), 0);
    EXPECT_EQ(FTSIM_EepromPeek(this->eeprom_, 0x10), 0x5A);
    EXPECT_EQ(FTSIM_EepromPeek(this->eeprom_, 0x20), 0x34);
    EXPECT_EQ(FTSIM_EepromPeek(this->eeprom_, 0x21), 0x12);
    EXPECT_EQ(FTSIM_EepromPeek(this->eeprom_, 0x31), 0xCD);
    EXPECT_EQ(FTSIM_EepromPeek(this->eeprom_, 0x38), 2);  // an SMBus block starts with its count
    EXPECT_EQ(this->caller_.writes, 0);                   // a write sends nothing back
    // (The chip's write cycle is over by the next transaction's address.)
    EXPECT_EQ(simbus::LogLines(),
              (Lines{"S A0+ 10+ 5A+ P", "S A0+ 20+ 34+ 12+ P", "S A0+ 30+ AB+ CD+ P", "S A0+ 38+ 02+ EF+ 01+ P"}));
}

TYPED_TEST(I2cdevTest, I2cdetectProbes) {
    // Quick write everywhere but 0x30-0x37 and 0x50-0x5f, read byte there.
    EXPECT_EQ(this->SmbusAt(kTherm, W, 0, uapi::kSmbusQuick), 0);
    EXPECT_EQ(this->SmbusAt(0x49, W, 0, uapi::kSmbusQuick), -ENXIO);
    EXPECT_EQ(this->SmbusAt(kAbsent, R, 0, uapi::kSmbusByte), -ENXIO);
    EXPECT_EQ(this->SmbusAt(kEeprom, R, 0, uapi::kSmbusByte), 0);
    EXPECT_EQ(this->caller_.writes, 1);  // the data of the one that answered
    // A quick read reads one byte and drops it (the link ends no read before a byte).
    EXPECT_EQ(this->SmbusAt(kEeprom, R, 0, uapi::kSmbusQuick), 0);
    EXPECT_EQ(simbus::LogLines().size(), 5u);
    EXPECT_EQ(simbus::LogLines()[0], "S 90+ P");
    EXPECT_EQ(simbus::LogLines()[1], "S 92- P");
    // A burst has clocked out the read byte by the time the refusal is decoded.
    EXPECT_EQ(simbus::LogLines()[2], "S 61- FF- P");
}

TYPED_TEST(I2cdevTest, DeviceCountedBlockReadsTheLargestBlockAndKeepsTheCount) {
    const Bytes block = {3, 0x11, 0x22, 0x33};
    for (int i = 0; i < 4; ++i) {
        FTSIM_EepromPoke(this->eeprom_, 0x60 + i, block[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(this->SmbusAt(kEeprom, R, 0x60, uapi::kSmbusBlockData), 0);
    Bytes expected = block;
    expected.resize(34);
    EXPECT_EQ(this->data_, expected);
    const Lines log = simbus::LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].substr(0, 29), "S A0+ 60+ Sr A1+ 03+ 11+ 22+ ");
    EXPECT_EQ(std::count(log[0].begin(), log[0].end(), '+') + std::count(log[0].begin(), log[0].end(), '-'), 3 + 33)
        << "address, command, address, then the count and 32 bytes";
    // A count of 0 or past 32 is a protocol error, and nothing comes back.
    FTSIM_EepromPoke(this->eeprom_, 0x60, 33);
    EXPECT_EQ(this->Smbus(R, 0x60, uapi::kSmbusBlockData), -EPROTO);
    EXPECT_EQ(this->data_, Bytes(34));
}

TYPED_TEST(I2cdevTest, ProcCallWritesTheWordThenReadsOne) {
    // The thermometer's TH: written, then read back in the same transaction.
    EXPECT_EQ(this->SmbusAt(kTherm, W, 0xA1, uapi::kSmbusProcCall, {0x1E, 0x00}), 0);
    EXPECT_EQ(Head(this->data_, 2), (Bytes{0x1E, 0x00}));
    EXPECT_EQ(simbus::LogLines()[0], "S 90+ A1+ 1E+ 00+ Sr 91+ 1E+ 00- P");
}

TYPED_TEST(I2cdevTest, ClockRegistersAsI2cdumpReadsThem) {
    FTSIM_Reset();  // the clock answers at 0x50 alone
    const int clock = FTSIM_AddClock(0);
    ASSERT_GE(clock, 0);
    ASSERT_EQ(FTSIM_ClockSetDateTime(clock, 2026, 12, 13, 6, 7, 8), 0);
    simbus::ClearObservations();
    // i2cdump -r 0-7 ... i: one I2C block read of 8 registers from 0.
    Bytes ask(34);
    ask[0] = 8;
    EXPECT_EQ(this->SmbusAt(kEeprom, R, 0x00, uapi::kSmbusI2cBlockData, ask), 0);
    Bytes expected = {8};
    for (int reg = 0; reg < 8; ++reg) {
        expected.push_back(static_cast<std::uint8_t>(FTSIM_ClockPeek(clock, reg)));
    }
    EXPECT_EQ(Head(this->data_, 9), expected);
    EXPECT_EQ(this->data_[2 + 1], 0x08) << "seconds, in BCD";
    // i2cset 0x50 0x10 0x42 b: a byte of the clock's RAM.
    EXPECT_EQ(this->Smbus(W, 0x10, uapi::kSmbusByteData, {0x42}), 0);
    EXPECT_EQ(FTSIM_ClockPeek(clock, 0x10), 0x42);
}

// ---- Packet error code -----------------------------------------------------------

// CRC-8 (x^8 + x^2 + x + 1) over the bytes on the wire, worked out apart:
constexpr std::uint8_t kPecWriteA0_10_55 = 0xB3;     // A0 10 55
constexpr std::uint8_t kPecReadA0_10_A1_55 = 0xFC;   // A0 10 A1 55
constexpr std::uint8_t kPecBlockA0_20_A1_03 = 0x6F;  // A0 20 A1 03 11 22 33

TYPED_TEST(I2cdevTest, PacketErrorCodeSentCheckedAndOff) {
    EXPECT_EQ(this->Slave(kEeprom), 0);
    EXPECT_EQ(this->Ioctl(uapi::kPec, 1), 0);
    // A write carries the code after its data (the EEPROM stores it at 0x11).
    EXPECT_EQ(this->Smbus(W, 0x10, uapi::kSmbusByteData, {0x55}), 0);
    EXPECT_EQ(FTSIM_EepromPeek(this->eeprom_, 0x11), kPecWriteA0_10_55);
    // A read asks for one more byte and checks it.
    FTSIM_EepromPoke(this->eeprom_, 0x11, kPecReadA0_10_A1_55);
    EXPECT_EQ(this->Smbus(R, 0x10, uapi::kSmbusByteData), 0);
    EXPECT_EQ(this->data_[0], 0x55);
    FTSIM_EepromPoke(this->eeprom_, 0x11, kPecReadA0_10_A1_55 ^ 0x01);
    EXPECT_EQ(this->Smbus(R, 0x10, uapi::kSmbusByteData), -EBADMSG);
    EXPECT_EQ(this->data_[0], 0) << "nothing comes back from a read whose code is wrong";
    // A device-counted block with its code after the data.
    const Bytes block = {3, 0x11, 0x22, 0x33, kPecBlockA0_20_A1_03};
    for (std::size_t i = 0; i < block.size(); ++i) {
        FTSIM_EepromPoke(this->eeprom_, 0x20 + static_cast<int>(i), block[i]);
    }
    EXPECT_EQ(this->Smbus(R, 0x20, uapi::kSmbusBlockData), 0);
    EXPECT_EQ(Head(this->data_, 5), (Bytes{3, 0x11, 0x22, 0x33, 0}));
    // I2C block transfers never carry one; with PEC off a read takes no extra byte.
    EXPECT_EQ(this->Smbus(R, 0x10, uapi::kSmbusI2cBlockBroken), 0);
    EXPECT_EQ(this->Ioctl(uapi::kPec, 0), 0);
    EXPECT_EQ(this->Smbus(R, 0x10, uapi::kSmbusByteData), 0);
    const Lines log = simbus::Runs(simbus::LogLines());
    EXPECT_EQ(log[0], "S A0+ 10+ 55+ B3+ P");
    EXPECT_EQ(log[1], "S A0+ 10+ Sr A1+ 55+ FC- P");
    EXPECT_EQ(log.back(), "S A0+ 10+ Sr A1+ 55- P");
}

// ---- I2C_RDWR ---------------------------------------------------------------------

constexpr std::uint16_t kRd = uapi::kMsgRead;

TYPED_TEST(I2cdevTest, I2ctransferMessagesInOneTransaction) {
    // i2ctransfer w1@0x50 0xfe r3 w1@0x48 0xaa r2@0x48: four messages, no I2C_SLAVE.
    EXPECT_EQ(this->Rdwr(
                  {{kEeprom, 0, {0xFE}}, {kEeprom, kRd, Bytes(3, 0xEE)}, {kTherm, 0, {0xAA}}, {kTherm, kRd, Bytes(2)}}),
              4);
    EXPECT_EQ(this->Buffer(1), (Bytes{Pattern(0xFE), Pattern(0xFF), Pattern(0x100)}));
    EXPECT_EQ(this->Buffer(3), (Bytes{0x19, 0x80}));
    EXPECT_EQ(simbus::LogLines(), (Lines{"S A0+ FE+ Sr A1+ F5+ FC+ 03- Sr 90+ AA+ Sr 91+ 19+ 80- P"}));
    // A lone address (an empty write), and a read of no bytes.
    EXPECT_EQ(this->Rdwr({{kEeprom, 0, {}}, {kEeprom, kRd, {}}}), 2);
}

TYPED_TEST(I2cdevTest, RefusedBytesAndAddresses) {
    // The third byte written is refused: EIO, the transaction ends there, nothing read comes back.
    FTSIM_SetFault(FTSIM_FAULT_NACK_BYTE, 3);
    EXPECT_EQ(this->Rdwr({{kEeprom, 0, {0x10, 0x55}}, {kEeprom, kRd, Bytes(2, 0xEE)}}), -EIO);
    EXPECT_EQ(this->Buffer(1), Bytes(2, 0xEE));
    FTSIM_ClearFaults();
    // Nobody at the address: ENXIO; the read address of a later message likewise.
    EXPECT_EQ(this->Rdwr({{kAbsent, 0, {0x00}}}), -ENXIO);
    EXPECT_EQ(this->Rdwr({{kEeprom, 0, {0x00}}, {kAbsent, kRd, Bytes(1)}}), -ENXIO);
    EXPECT_EQ(this->caller_.writes, 0);
    // With retries, a refused address is sent again from its own message on.
    EXPECT_EQ(this->Ioctl(uapi::kRetries, 2), 0);
    simbus::ClearObservations();
    EXPECT_EQ(this->Rdwr({{kEeprom, 0, {0x00}}, {kAbsent, kRd, Bytes(1)}}), -ENXIO);
    EXPECT_EQ(simbus::LogLines(), (Lines{"S A0+ 00+ Sr 61- FF- P", "S 61- FF- P", "S 61- FF- P"}));
}

TYPED_TEST(I2cdevTest, CountFirstReadMessage) {
    // smbus2's block read through i2c_rdwr: I2C_M_RECV_LEN with buf[0] = 1.
    const Bytes block = {2, 0xAB, 0xCD};
    for (std::size_t i = 0; i < block.size(); ++i) {
        FTSIM_EepromPoke(this->eeprom_, 0x70 + static_cast<int>(i), block[i]);
    }
    Bytes room(1 + 32, 0xEE);
    room[0] = 1;
    EXPECT_EQ(this->Rdwr({{kEeprom, 0, {0x70}}, {kEeprom, kRd | uapi::kMsgRecvLen, room}}), 2);
    Bytes expected(33, 0xEE);
    std::copy(block.begin(), block.end(), expected.begin());
    EXPECT_EQ(this->Buffer(1), expected) << "the count and its bytes, the rest untouched";
}

TYPED_TEST(I2cdevTest, FlagsTheLinkCannotHonourAreRefusedBeforeTheBus) {
    for (std::uint16_t flag : {uapi::kMsgTen, uapi::kMsgNoReadAck, uapi::kMsgIgnoreNak, uapi::kMsgRevDirAddr,
                               uapi::kMsgNoStart, uapi::kMsgStop}) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(this->Rdwr({{kEeprom, 0, {0x00}}, {kEeprom, static_cast<std::uint16_t>(kRd | flag), Bytes(1)}}),
                  -EOPNOTSUPP);
    }
    // I2C_M_RECV_LEN on a write, or with no room for a block: EINVAL.
    EXPECT_EQ(this->Rdwr({{kEeprom, uapi::kMsgRecvLen, Bytes(33, 1)}}), -EINVAL);
    EXPECT_EQ(this->Rdwr({{kEeprom, kRd | uapi::kMsgRecvLen, Bytes(32, 1)}}), -EINVAL);
    EXPECT_EQ(this->Rdwr({{kEeprom, kRd | uapi::kMsgRecvLen, Bytes(33, 0)}}), -EINVAL);
    EXPECT_EQ(this->Rdwr({{0x80, 0, {0x00}}}), -EINVAL) << "a 7-bit address past 0x7f";
    EXPECT_EQ(simbus::Writes(), 0u);
}

// ---- read() and write() --------------------------------------------------------------

TYPED_TEST(I2cdevTest, ReadAndWriteOnTheDescriptor) {
    EXPECT_EQ(this->Slave(kEeprom), 0);
    const std::uint64_t out = this->caller_.Map({0x05, 0x99, 0x98}, false);
    EXPECT_EQ(i2cdev::Write(this->client_, out, 3, this->caller_), 3);
    FTSIM_EepromSetWriteCycle(this->eeprom_, FTSIM_WC_POLLS, 0);
    EXPECT_EQ(i2cdev::Write(this->client_, out, 1, this->caller_), 1);  // the pointer back to 0x05
    const std::uint64_t in = this->caller_.Map(Bytes(4, 0xEE), true);
    EXPECT_EQ(i2cdev::Read(this->client_, in, 4, this->caller_), 4);
    EXPECT_EQ(this->caller_.At(in), (Bytes{0x99, 0x98, Pattern(7), Pattern(8)}));
    // At most 8192 bytes a call, as the kernel takes them.
    const std::uint64_t big = this->caller_.Map(Bytes(8192 + 100, 0xEE), true);
    EXPECT_EQ(i2cdev::Read(this->client_, big, 9000, this->caller_), 8192);
    EXPECT_EQ(this->caller_.At(big)[8192], 0xEE);
    // Bad buffers and absent devices.
    EXPECT_EQ(i2cdev::Write(this->client_, FakeCaller::kUnmapped, 2, this->caller_), -EFAULT);
    EXPECT_EQ(i2cdev::Read(this->client_, FakeCaller::kUnmapped, 2, this->caller_), -EFAULT);
    EXPECT_EQ(this->Slave(kAbsent), 0);
    EXPECT_EQ(i2cdev::Read(this->client_, in, 4, this->caller_), -ENXIO);
}

// ---- Settings and the errno table ---------------------------------------------------

TYPED_TEST(I2cdevTest, FunctionalityFillsTheCallersUnsignedLong) {
    using Long = typename TypeParam::Long;
    const std::uint64_t at = this->caller_.Map(Bytes(sizeof(Long), 0xEE), true);
    EXPECT_EQ(this->Ioctl(uapi::kFuncs, at), 0);
    Long funcs = 0;
    std::memcpy(&funcs, this->caller_.At(at).data(), sizeof funcs);
    EXPECT_EQ(funcs, I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL_ALL);
    EXPECT_EQ(funcs & (I2C_FUNC_10BIT_ADDR | I2C_FUNC_PROTOCOL_MANGLING | I2C_FUNC_NOSTART), 0u);
    EXPECT_EQ(this->Ioctl(uapi::kFuncs, FakeCaller::kUnmapped), -EFAULT);
}

TYPED_TEST(I2cdevTest, EveryFailureHasItsErrno) {
    struct Case {
        const char *what;
        std::uint32_t request;
        std::uint64_t argument;
        long answer;
    };
    auto &c = this->caller_;
    using Abi = TypeParam;
    const std::uint64_t data = c.Map(Bytes(34), true);
    Bytes too_long(34);
    too_long[0] = 33;
    const std::uint64_t long_block = c.Map(too_long, true);
    std::vector<Message> many(43, Message{kEeprom, 0, 0, 0});
    const Case cases[] = {
        {"slave address past 7 bits", uapi::kSlave, 0x80, -EINVAL},
        {"forced slave address past 7 bits", uapi::kSlaveForce, 0x3FF, -EINVAL},
        {"10-bit addresses", uapi::kTenBit, 1, -EOPNOTSUPP},
        {"retries past INT_MAX", uapi::kRetries, 0x80000000u, -EINVAL},
        {"timeout past INT_MAX", uapi::kTimeout, 0x80000000u, -EINVAL},
        {"unknown request", 0x0709, 0, -ENOTTY},
        {"a size-encoded request", 0x80080705, 0, -ENOTTY},
        {"SMBus struct unreadable", uapi::kSmbus, FakeCaller::kUnmapped, -EFAULT},
        {"SMBus size 9", uapi::kSmbus, Abi::Smbus(c, R, 0, 9, data), -EINVAL},
        {"SMBus direction 2", uapi::kSmbus, Abi::Smbus(c, 2, 0, uapi::kSmbusByteData, data), -EINVAL},
        {"SMBus null data", uapi::kSmbus, Abi::Smbus(c, R, 0, uapi::kSmbusByteData, 0), -EINVAL},
        {"SMBus data unreadable", uapi::kSmbus, Abi::Smbus(c, W, 0, uapi::kSmbusWordData, FakeCaller::kUnmapped),
         -EFAULT},
        {"SMBus block of 33", uapi::kSmbus, Abi::Smbus(c, W, 0, uapi::kSmbusBlockData, long_block), -EINVAL},
        {"I2C block of 33", uapi::kSmbus, Abi::Smbus(c, R, 0, uapi::kSmbusI2cBlockData, long_block), -EINVAL},
        {"RDWR struct unreadable", uapi::kRdwr, FakeCaller::kUnmapped, -EFAULT},
        {"RDWR no messages", uapi::kRdwr, Abi::Rdwr(c, {}, 0), -EINVAL},
        {"RDWR null table", uapi::kRdwr, Abi::Rdwr(c, many, 1, 0), -EINVAL},
        {"RDWR 43 messages", uapi::kRdwr, Abi::Rdwr(c, many, 43), -EINVAL},
        {"RDWR table unreadable", uapi::kRdwr, Abi::Rdwr(c, many, 42, FakeCaller::kUnmapped), -EFAULT},
        {"RDWR message of 8193 bytes", uapi::kRdwr, Abi::Rdwr(c, {{kEeprom, 0, 8193, data}}, 1), -EINVAL},
        {"RDWR buffer unreadable", uapi::kRdwr, Abi::Rdwr(c, {{kEeprom, 0, 2, FakeCaller::kUnmapped}}, 1), -EFAULT},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(this->Ioctl(k.request, k.argument), k.answer);
    }
    EXPECT_EQ(simbus::Writes(), 0u) << "no request refused for its arguments touched the bus";
    EXPECT_EQ(c.writes, 0);
}

TYPED_TEST(I2cdevTest, LinkFailuresHaveTheirErrno) {
    EXPECT_EQ(this->Slave(kEeprom), 0);
    FTSIM_SetFault(FTSIM_FAULT_SDA_HELD_LOW, 0);
    I2C_Stop();  // the link looks at the bus again, as a program's next transfer finds it
    EXPECT_EQ(this->Smbus(R, 0, uapi::kSmbusByteData), -ETIMEDOUT) << "a device holds SDA low";
    FTSIM_ClearFaults();
    FTSIM_SetFault(FTSIM_FAULT_WRITE_FROM, 1);
    EXPECT_EQ(this->Smbus(R, 0, uapi::kSmbusByteData), -EIO) << "the adapter is gone";
    EXPECT_EQ(this->Rdwr({{kEeprom, kRd, Bytes(2, 0xEE)}}), -EIO);
    EXPECT_EQ(this->Buffer(0), Bytes(2, 0xEE));
    FTSIM_ClearFaults();
}

}  // namespace
