// The 24C16-style EEPROM model: addressing, page writes, reads and the
// internal write cycle.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "chip_helpers.h"

using namespace rawbus;

namespace {

// The write cycle is set to end at the first acknowledge poll, so a test that writes can finish it
// with one poll.
class EepromModelTest : public RawBusTest {
protected:
    void SetUp() override {
        RawBusTest::SetUp();
        chip_ = FTSIM_AddEeprom();
        FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_POLLS, 1);
    }
    // Acknowledge polling as a master does it: S addr until acknowledged, then P.
    int PollsUntilReady(int limit) {
        // Polls after a refusal begin with a repeated start, with no Stop between; the result is
        // the number of the acknowledged poll, or -1 after limit refusals.
        for (int polls = 1; polls <= limit; ++polls) {
            Start();
            if (WriteByte(0xA0)) {
                Stop();
                return polls;
            }
        }
        Stop();
        return -1;
    }
    int chip_ = -1;
};

TEST_F(EepromModelTest, ErasedAndAnsweringAllEightBlocks) {
    // All eight addresses 0xA0..0xAE answer, one per 256-byte block; word 0xFF of the last block
    // reads 0xFF, the erased value.
    for (uint8_t address = 0xA0; address <= 0xAE; address += 2) {
        EXPECT_TRUE(WriteTransaction(address, {})) << int(address);
    }
    EXPECT_EQ(ReadAfter(0xAE, {0xFF}, 1)[0], 0xFF);
    EXPECT_EQ(FTSIM_AddClock(1), -1) << "the clock would share the EEPROM's addresses";
}

TEST_F(EepromModelTest, ByteWriteLandsAtBlockAndWordAddress) {
    struct Case {
        uint8_t device, word;
        int cell;
    };
    // The cell is block × 256 + word, the block coming from address bits 1..3: 0xA2 is block 1, so
    // word 0x23 is cell 0x123; 0xA8 is block 4, cell 0x480. Values run 0x11, 0x33, 0x55, 0x77.
    const Case cases[] = {{0xA0, 0x00, 0x000}, {0xA2, 0x23, 0x123}, {0xAE, 0xFF, 0x7FF}, {0xA8, 0x80, 0x480}};
    uint8_t value = 0x11;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cell);
        ASSERT_TRUE(WriteTransaction(c.device, {c.word, value}));
        // One poll ends the write cycle, which would otherwise refuse the read that follows.
        EXPECT_EQ(PollsUntilReady(1), 1);
        EXPECT_EQ(FTSIM_EepromPeek(chip_, c.cell), value);
        EXPECT_EQ(ReadAfter(c.device, {c.word}, 1)[0], value);
        value = static_cast<uint8_t>(value + 0x22);
    }
}

TEST_F(EepromModelTest, PageWriteWrapsInsideItsPage) {
    // 18 bytes from 0x10E: 0x10E, 0x10F, then 0x100.. wrapping; the first two are overwritten.
    Start();
    WriteByte(0xA2);
    WriteByte(0x0E);
    for (int i = 0; i < 18; ++i) {
        EXPECT_TRUE(WriteByte(static_cast<uint8_t>(i)));
    }
    Stop();
    // The page is the 16 cells 0x100..0x10F: byte 2 is the first to wrap to 0x100, byte 15 lands
    // at 0x10D, and bytes 16 and 17 land on 0x10E and 0x10F again.
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x10E), 16);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x10F), 17);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x100), 2);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x10D), 15);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x110), 0xFF) << "the next page is untouched";
}

TEST_F(EepromModelTest, WriteIsProgrammedOnlyAtTheStop) {
    Start();
    WriteByte(0xA0);
    WriteByte(0x05);
    WriteByte(0x42);
    // While the transaction is open, the data byte is held and not yet programmed.
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x005), 0xFF);
    Start();  // a repeated start abandons the write
    WriteByte(0xA1);
    Stop();
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x005), 0xFF);
    EXPECT_TRUE(WriteTransaction(0xA0, {})) << "no write cycle was started";
}

TEST_F(EepromModelTest, CurrentAddressAndSequentialReads) {
    for (int i = 0; i < 4; ++i) {
        // For i = 0 and 1 this gives cells 0x7FE and 0x7FF; at i = 2 the index would be 0x800, so
        // 0x32 and 0x33 go to cells 0 and 1.
        FTSIM_EepromPoke(chip_, 0x7FE + i < 0x800 ? 0x7FE + i : i - 2, 0x30 + i);
    }
    EXPECT_EQ(ReadAfter(0xAE, {0xFE}, 4), (std::vector<uint8_t>{0x30, 0x31, 0x32, 0x33})) << "rolls over to 0";
    // Current-address read continues from the internal counter.
    Start();
    WriteByte(0xA1);
    // The four reads ended at cell 1, so the counter stands at 2.
    EXPECT_EQ(ReadByte(false), FTSIM_EepromPeek(chip_, 2));
    Stop();
    // A dummy write sets the counter without programming anything.
    EXPECT_TRUE(WriteTransaction(0xA6, {0x40}));
    EXPECT_TRUE(WriteTransaction(0xA0, {})) << "a dummy write starts no write cycle";
    FTSIM_EepromPoke(chip_, 0x340, 0x77);
    Start();
    WriteByte(0xA1);
    // The read is addressed to block 0 yet returns cell 0x340, set by the dummy write to block 3,
    // word 0x40: the counter alone picks the cell.
    EXPECT_EQ(ReadByte(false), 0x77);
    Stop();
}

TEST_F(EepromModelTest, WriteCycleRefusesEveryAddressUntilItEnds) {
    struct Case {
        int kind;
        long value;
        int polls;  // poll that is acknowledged; -1 none within 10
    };
    const Case cases[] = {
        {FTSIM_WC_POLLS, 1, 1}, {FTSIM_WC_POLLS, 3, 3}, {FTSIM_WC_NEVER, 0, -1}, {FTSIM_WC_MICROS, 60000000, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind * 100 + c.value);
        FTSIM_EepromSetWriteCycle(chip_, c.kind, c.value);
        ASSERT_TRUE(WriteTransaction(0xA0, {0x00, 0x01}));
        // A poll count is acknowledged on that poll; a cycle that never ends, or one lasting 60 s
        // of real time, refuses all ten polls.
        EXPECT_EQ(PollsUntilReady(10), c.polls);
        // A one-poll cycle and one poll come before the next case's write, which must be
        // acknowledged.
        FTSIM_EepromSetWriteCycle(chip_, FTSIM_WC_POLLS, 1);
        (void)PollsUntilReady(1);
    }
}

TEST_F(EepromModelTest, BusyForeverFault) {
    FTSIM_SetFault(FTSIM_FAULT_EEPROM_BUSY_FOREVER, 0);
    EXPECT_TRUE(WriteTransaction(0xA0, {})) << "busy only once a write has started";
    ASSERT_TRUE(WriteTransaction(0xA0, {0x00, 0x01}));
    EXPECT_EQ(PollsUntilReady(50), -1);
    FTSIM_ClearFaults();
    EXPECT_EQ(PollsUntilReady(1), 1);
}

TEST_F(EepromModelTest, LoadAndSaveAFile) {
    const auto path = std::filesystem::temp_directory_path() / ("ftsim_eeprom_" + std::to_string(::getpid()) + ".bin");
    {
        std::ofstream out(path, std::ios::binary);
        out << "AB";
    }
    ASSERT_EQ(FTSIM_EepromLoad(chip_, path.string().c_str()), 0);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0), 'A');
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 2), 0xFF) << "a short image leaves the rest erased";
    FTSIM_EepromPoke(chip_, 0x7FF, 0x5A);
    ASSERT_EQ(FTSIM_EepromSave(chip_, path.string().c_str()), 0);
    // Save writes all 2048 cells, erased ones included.
    EXPECT_EQ(std::filesystem::file_size(path), 2048u);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << 'X';
    }
    EXPECT_EQ(FTSIM_EepromLoad(chip_, path.string().c_str()), -1) << "an image larger than the chip";
    EXPECT_EQ(FTSIM_EepromLoad(chip_, "/nonexistent/eeprom.bin"), -1);
    // Neither refused load changed the contents.
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 0x7FF), 0x5A);
    std::filesystem::remove(path);
    EXPECT_EQ(FTSIM_EepromPeek(chip_, 2048), -1);
}

}  // namespace
