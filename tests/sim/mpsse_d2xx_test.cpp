// MPSSE through the simulated library's D2XX entry points, as a host program
// drives an FT232H chosen with FTSIM_CHIP: bit mode 0x02, the bad-command
// echo, a page written to the EEPROM and read back in one write and one
// read, the latency timer that a send-immediate spares, a read longer than
// the FIFOs, and the chips that have no MPSSE.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "adapters/d2xx_api.h"
#include "mpsse_commands.h"
#include "sigrok_decode.h"
#include "sim/ftsim.h"

namespace {

using mpssecmd::Bytes;
using mpssecmd::I2cCommands;
using mpssecmd::kDivisor100k;

constexpr unsigned char kModeMpsse = 0x02;
constexpr uint8_t kSendImmediate = 0x87;
constexpr uint8_t kEeprom = 0xA0;

std::string Log() {
    std::string text(FTSIM_GetLog(nullptr, 0) + 1, '\0');
    text.resize(FTSIM_GetLog(text.data(), text.size()));
    return text;
}

unsigned long Count(int counter) { return FTSIM_GetCounter(counter); }

class MpsseD2xxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus as a program started from a shell would have it: the
        // variables are applied again for each test.
        setenv("FTSIM_CHIP", "ft232h", 1);
        setenv("FTSIM_DEVICES", "eeprom", 1);
        setenv("FTSIM_LATENCY_US", "0", 1);
        ASSERT_EQ(FTSIM_ConfigureFromEnvironment(), 0);
        ASSERT_EQ(FT_Open(0, &handle_), D2XX_OK);
        ASSERT_EQ(FT_SetTimeouts(handle_, 1000, 1000), D2XX_OK);
        ASSERT_EQ(FT_SetBitMode(handle_, 0, kModeMpsse), D2XX_OK);
    }
    void TearDown() override { FTSIM_CaptureStop(); }

    void Write(const Bytes &bytes) {
        uint32_t written = 0;
        ASSERT_EQ(FT_Write(handle_, const_cast<uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()), &written),
                  D2XX_OK);
        ASSERT_EQ(written, bytes.size());
    }
    Bytes Read(size_t count) {
        Bytes bytes(count);
        uint32_t got = 0;
        EXPECT_EQ(FT_Read(handle_, bytes.data(), static_cast<uint32_t>(count), &got), D2XX_OK);
        bytes.resize(got);
        return bytes;
    }
    // The bad-command echo: every reply before it is out of the way.
    void Synchronise() {
        Write({0xAA, kSendImmediate});
        ASSERT_EQ(Read(2), (Bytes{0xFA, 0xAA}));
    }

    FT_HANDLE handle_ = nullptr;
};

// One write carries the page write, the EEPROM's write cycle (the bus left
// idle by a run of 0x80 commands, one clock period each) and the read back;
// one read brings back every acknowledge bit and the 16 bytes. The chip's
// write cycle runs on the processor's clock: a wait shorter than its 5 ms
// finds it still busy, with the timing model off or on. Without the
// send-immediate the read waits for the latency timer.
TEST_F(MpsseD2xxTest, PageWrittenAndReadBackInOneWriteAndOneRead) {
    Bytes page(16);
    for (size_t i = 0; i < page.size(); ++i) {
        page[i] = static_cast<uint8_t>(0xC0 + 3 * i);
    }
    // The log of the page's write, and of its read back when the chip
    // answers (or when it does not: nothing drives SDA, the bytes read 0xFF).
    std::string written = "S A0+ 40+";
    std::string read_back = "S A0+ 40+ Sr A1+";
    std::string refused = "S A0- 40- Sr A1-";
    for (size_t i = 0; i < page.size(); ++i) {
        char byte[8];
        const char ack = i + 1 < page.size() ? '+' : '-';
        std::snprintf(byte, sizeof byte, " %02X%c", page[i], ack);
        written += std::string(byte, 3) + "+";
        read_back += byte;
        refused += std::string(" FF") + ack;
    }
    written += " P\n";
    read_back += " P\n";
    refused += " P\n";
    const struct {
        const char *name;
        int idle_periods;  // 10 us each at 100 kHz
        bool send_immediate;
        bool busy;  // the chip still programs at the read: it refuses its address
        long latency_us;
        unsigned long timer_waits;
    } cases[] = {
        {"5.5 ms wait, send-immediate", 550, true, false, 0, 0},
        {"5.5 ms wait, no send-immediate", 550, false, false, 0, 1},
        {"3 ms wait: the chip still programs", 300, true, true, 0, 0},
        // The commands at their arrival, the write cycle on the wall clock
        // (the latency timer too: it runs from the open, and its waits are
        // not counted here, as one may fall inside the transaction).
        {"timing model on", 550, true, false, 1000, 0},
        {"timing model on, 3 ms wait", 300, true, true, 1000, 0},
    };
    const auto vcd = std::filesystem::temp_directory_path() / ("mpsse_d2xx_" + std::to_string(::getpid()) + ".vcd");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        FTSIM_SetLatencyMicros(c.latency_us);
        Synchronise();
        FTSIM_ClearLog();
        FTSIM_ClearCounters();
        ASSERT_EQ(FTSIM_CaptureStart(vcd.string().c_str()), 0);

        I2cCommands host(true);
        host.Setup(kDivisor100k).Start().WriteByte(kEeprom).WriteByte(0x40);
        for (uint8_t byte : page) {
            host.WriteByte(byte);
        }
        host.Stop();
        for (int i = 0; i < c.idle_periods; ++i) {
            host.Lines(1, 1);
        }
        host.ReadAfter(kEeprom, 0x40, static_cast<int>(page.size()));
        if (c.send_immediate) {
            host.Raw({kSendImmediate});
        }
        Write(host.bytes);
        const size_t acks = 2 + page.size() + 3;
        const Bytes replies = Read(acks + page.size());
        FTSIM_CaptureStop();

        ASSERT_EQ(replies.size(), acks + page.size());
        for (size_t i = 0; i < acks; ++i) {
            const unsigned ack_bit = c.busy && i >= 2 + page.size() ? 1 : 0;
            EXPECT_EQ(replies[i] & 1u, ack_bit) << "acknowledge bit " << i;
        }
        EXPECT_EQ(Bytes(replies.begin() + static_cast<long>(acks), replies.end()), c.busy ? Bytes(16, 0xFF) : page);
        const std::string log = written + (c.busy ? refused : read_back);
        EXPECT_EQ(Log(), log);
        for (size_t i = 0; i < page.size(); ++i) {
            EXPECT_EQ(FTSIM_EepromPeek(0, static_cast<int>(0x40 + i)), page[i]) << i;
        }
        if (c.latency_us == 0) {
            EXPECT_EQ(Count(FTSIM_COUNT_TIMER_WAITS), c.timer_waits);
        }
        EXPECT_EQ(Count(FTSIM_COUNT_WRITES), 1u);
        EXPECT_EQ(Count(FTSIM_COUNT_READS), 1u);
        EXPECT_EQ(Count(FTSIM_COUNT_USB_TRANSFERS), 2u);
#ifndef _WIN32
        if (sigrok::Installed() || sigrok::RequiredHere()) {
            const auto errors = std::filesystem::path(vcd).replace_extension(".err");
            EXPECT_EQ(sigrok::DecodeWithSigrok(vcd, errors), log);
            EXPECT_EQ(std::filesystem::file_size(errors), 0u) << "sigrok-cli complained";
            std::filesystem::remove(errors);
        }
#endif
    }
    std::filesystem::remove(vcd);
}

// 128 KB clocked in, and the pins: the processor fills the driver's 64 KB
// and its own FIFO, waits, and goes on as the host reads. SCL and SDA are
// held low meanwhile, so every byte reads 0.
TEST_F(MpsseD2xxTest, AReadLongerThanTheBuffersWaitsForTheHost) {
    Synchronise();
    constexpr size_t kBytes = 2 * 65536;
    Write({0x8A, 0x86, 0x00, 0x00, 0x80, 0x00, 0x0B, 0x20, 0xFF, 0xFF, 0x20, 0xFF, 0xFF, 0x81, kSendImmediate});
    uint32_t queued = 0;
    ASSERT_EQ(FT_GetQueueStatus(handle_, &queued), D2XX_OK);
    EXPECT_EQ(queued, 65536u) << "the driver's buffer full, the rest held back";
    Bytes all;
    for (int reads = 0; reads < 4 && all.size() < kBytes + 1; ++reads) {
        const Bytes got = Read(kBytes + 1 - all.size());
        all.insert(all.end(), got.begin(), got.end());
    }
    ASSERT_EQ(all.size(), kBytes + 1);
    EXPECT_EQ(std::count(all.begin(), all.end() - 1, 0), static_cast<long>(kBytes));
    EXPECT_EQ(all.back(), 0xF0) << "AD0..AD3 low, AD4..AD7 pulled up";
    unsigned char pins = 0;
    ASSERT_EQ(FT_GetBitMode(handle_, &pins), D2XX_OK);
    EXPECT_EQ(pins, 0xF0);
}

// The FT232H's packets toward the host are USB high-speed ones, 512 bytes
// with 2 status bytes: a driver request of whole packets completes when they
// are full, any other ends with the latency timer. No send-immediate here.
TEST_F(MpsseD2xxTest, RepliesComeInHighSpeedPackets) {
    const struct {
        uint32_t request;
        uint16_t bytes;
        unsigned long timer_waits;
    } cases[] = {
        {512, 510, 0},    // one full packet fills the request
        {1024, 1020, 0},  // two
        {1024, 510, 1},   // one of two
        {512, 62, 1},     // a full-speed packet's worth: part of one
        {4096, 1020, 1},  // the request part-filled
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bytes << " bytes, requests of " << c.request);
        ASSERT_EQ(FT_SetUSBParameters(handle_, c.request, c.request), D2XX_OK);
        FTSIM_ClearCounters();
        const auto length = static_cast<uint16_t>(c.bytes - 1);
        Write({0x8A, 0x86, 0x00, 0x00, 0x20, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)});
        EXPECT_EQ(Read(c.bytes).size(), c.bytes);
        EXPECT_EQ(Count(FTSIM_COUNT_TIMER_WAITS), c.timer_waits);
    }
}

// Which chip takes which mode: the FT232R has no MPSSE (the driver's
// invalid-parameter status), the H chips keep the bit-bang modes (an address
// written in asynchronous bit-bang reaches the EEPROM).
TEST_F(MpsseD2xxTest, BitModesByChip) {
    const struct {
        int chip;
        unsigned char mode;
        FT_STATUS status;
    } cases[] = {
        {FTSIM_CHIP_FT232R, kModeMpsse, D2XX_INVALID_PARAMETER},
        {FTSIM_CHIP_FT232R, 0x01, D2XX_OK},
        {FTSIM_CHIP_FT232H, 0x01, D2XX_OK},
        {FTSIM_CHIP_FT232H, 0x04, D2XX_OK},
        {FTSIM_CHIP_FT2232H, kModeMpsse, D2XX_OK},
        {FTSIM_CHIP_FT4232H, kModeMpsse, D2XX_OK},
        {FTSIM_CHIP_FT4232H, 0x01, D2XX_OK},
    };
    int chip = FTSIM_CHIP_FT232H;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "chip " << c.chip << ", mode " << int{c.mode});
        ASSERT_EQ(FTSIM_SetChip(c.chip), 0);
        if (c.chip != chip) {
            EXPECT_EQ(FT_SetBitMode(handle_, 0x03, c.mode), D2XX_INVALID_HANDLE) << "another chip: open it again";
            chip = c.chip;
        }
        ASSERT_EQ(FT_Open(0, &handle_), D2XX_OK);
        EXPECT_EQ(FT_SetBitMode(handle_, 0x03, c.mode), c.status);
        if (c.mode != 0x01) {
            continue;
        }
        // Start, 0xA0 MSB first with SCL low-high-low a bit, the acknowledge
        // clock with SDA let go, stop: pin states of SCL (bit 0), SDA (bit 1).
        Bytes states = {0x03, 0x01, 0x00};
        for (int bit = 7; bit >= 0; --bit) {
            const auto sda = static_cast<uint8_t>(((kEeprom >> bit) & 1) << 1);
            states.insert(states.end(), {sda, static_cast<uint8_t>(sda | 1), sda});
        }
        states.insert(states.end(), {0x02, 0x03, 0x02, 0x00, 0x01, 0x03});
        FTSIM_ClearLog();
        Write(states);
        EXPECT_EQ(Log(), "S A0+ P\n");
    }
    EXPECT_EQ(FTSIM_SetChip(4), -1);
    EXPECT_EQ(FTSIM_SetChip(-1), -1);
}

}  // namespace
