// The libftdi adapter library down to the USB requests, on a fake bus of
// FTDI chips (fake_libusb.h): which chip and channel an index opens, the baud
// divisor and bit mode sent to the chip, pin-state bytes on the bulk endpoint,
// pin reads, and how USB failures come back.

#include "entry_points.h"
#include "fake_libusb.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace adapter_test;
using fake_usb::Chip;

// Chip identities as libftdi tells them apart (product ID, bcdDevice).
constexpr Chip kFt232r{0x6001, 0x600, 1};
constexpr Chip kFt2232h{0x6010, 0x700, 2};
constexpr Chip kFt4232h{0x6011, 0x800, 4};
constexpr Chip kFt232h{0x6014, 0x900, 1};
constexpr Chip kFt230x{0x6015, 0x1000, 1};

// Vendor requests on the control endpoint.
constexpr std::uint8_t kSetBaudRateRequest = 0x03;
constexpr std::uint8_t kSetBitModeRequest = 0x0B;
constexpr std::uint8_t kReadPinsRequest = 0x0C;
constexpr std::uint8_t kResetRequest = 0x00;  // value 2: drop what waits for the host
constexpr std::uint8_t kLatencyTimerRequest = 0x09;
constexpr std::uint16_t kFlushToHost = 2;
constexpr std::uint16_t kFlushFromHost = 1;  // drop the states not yet applied

// 57600 baud on a 3 MHz baud clock: 3e6 / 57600 = 52.08, nearest divisor
// 52 1/8 (eighths coded 3 in bits 15..14): 0xC034, nothing in the index.
constexpr std::uint16_t kDivisor57600 = 0xC034;
constexpr std::uint16_t kDivisor57600Index = 0x0000;

// Mask 0x03 (D0, D1 outputs) and mode 0x01 (asynchronous bit-bang), channel A.
constexpr std::uint16_t kAsyncBitBangD0D1 = 0x0103;
constexpr std::uint16_t kChannelA = 1;
constexpr unsigned char kSyncBitBang = 0x04;

class UsbTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        const char *error = ft.Load(FTDI_ADAPTER_LIBRARY);
        ASSERT_EQ(error, nullptr) << error;
        fake_usb::Attach({kFt232r});
    }

    FtHandle OpenFirst() {
        FtHandle handle = nullptr;
        EXPECT_EQ(ft.FT_Open(0, &handle), kOk);
        return handle;
    }

    // The requests of one kind the chip received, oldest first.
    static std::vector<fake_usb::ControlRequest> Requests(std::uint8_t request) {
        std::vector<fake_usb::ControlRequest> found;
        for (const auto &r : fake_usb::State().control) {
            if (r.request == request) {
                found.push_back(r);
            }
        }
        return found;
    }

    EntryPoints ft;
};

TEST_F(UsbTransfers, IndexCountsProductsInOrderThenBusOrderThenChannels) {
    // USB order on purpose unlike the product order.
    fake_usb::Attach({kFt4232h, kFt232r, kFt2232h, kFt232r, kFt232h, kFt230x});
    struct Expect {
        int index;
        int slot;
        int interface_number;
    };
    const Expect table[] = {
        {0, 1, 0}, {1, 3, 0},                        // FT232R, FT232R
        {2, 2, 0}, {3, 2, 1},                        // FT2232H A, B
        {4, 0, 0}, {5, 0, 1}, {6, 0, 2}, {7, 0, 3},  // FT4232H A..D
        {8, 4, 0},                                   // FT232H
        {9, 5, 0},                                   // FT230X
    };
    for (const Expect &e : table) {
        fake_usb::State().claims.clear();
        FtHandle handle = nullptr;
        ASSERT_EQ(ft.FT_Open(e.index, &handle), kOk) << "index " << e.index;
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(fake_usb::State().claims.size(), 1U) << "index " << e.index;
        EXPECT_EQ(fake_usb::State().claims[0].slot, e.slot) << "index " << e.index;
        EXPECT_EQ(fake_usb::State().claims[0].interface_number, e.interface_number) << "index " << e.index;
    }
    FtHandle handle = &handle;
    EXPECT_EQ(ft.FT_Open(10, &handle), kDeviceNotFound);
    EXPECT_EQ(handle, &handle);
}

TEST_F(UsbTransfers, EachOpenGivesItsOwnHandle) {
    FtHandle first = OpenFirst();
    FtHandle second = OpenFirst();
    EXPECT_NE(first, second);
    EXPECT_EQ(ft.FT_SetBitMode(first, 0x03, 0x01), kOk);
    EXPECT_EQ(ft.FT_SetBitMode(second, 0x03, 0x01), kOk);
}

// The pin-state rate follows the baud divisor. Whether the rate is set
// before or after bit-bang is switched on, the chip must get the divisor of
// the rate asked for, not that of four times it.
TEST_F(UsbTransfers, BaudDivisorIsTheRequestedRateWhicheverComesFirst) {
    struct Order {
        const char *name;
        bool rate_first;
    };
    for (const Order order : {Order{"rate, then bit-bang", true}, Order{"bit-bang, then rate", false}}) {
        fake_usb::Attach({kFt232r});
        FtHandle handle = OpenFirst();
        if (order.rate_first) {
            ASSERT_EQ(ft.FT_SetBaudRate(handle, 57600), kOk) << order.name;
            ASSERT_EQ(ft.FT_SetBitMode(handle, 0x03, 0x01), kOk) << order.name;
        } else {
            ASSERT_EQ(ft.FT_SetBitMode(handle, 0x03, 0x01), kOk) << order.name;
            ASSERT_EQ(ft.FT_SetBaudRate(handle, 57600), kOk) << order.name;
        }
        const auto rates = Requests(kSetBaudRateRequest);
        ASSERT_FALSE(rates.empty()) << order.name;
        EXPECT_EQ(rates.back().value, kDivisor57600) << order.name;
        EXPECT_EQ(rates.back().index, kDivisor57600Index) << order.name;

        const auto modes = Requests(kSetBitModeRequest);
        ASSERT_EQ(modes.size(), 1U) << order.name;
        EXPECT_EQ(modes[0].value, kAsyncBitBangD0D1) << order.name;
        EXPECT_EQ(modes[0].index, kChannelA) << order.name;
    }
}

TEST_F(UsbTransfers, BitModeResetAndRateAfterItStillUseTheRequestedRate) {
    FtHandle handle = OpenFirst();
    ASSERT_EQ(ft.FT_SetBitMode(handle, 0x03, 0x01), kOk);
    ASSERT_EQ(ft.FT_SetBitMode(handle, 0x00, 0x00), kOk);
    ASSERT_EQ(ft.FT_SetBaudRate(handle, 57600), kOk);
    EXPECT_EQ(Requests(kSetBitModeRequest).back().value, 0x0000);
    EXPECT_EQ(Requests(kSetBaudRateRequest).back().value, kDivisor57600);
}

TEST_F(UsbTransfers, RejectsValuesTheChipCannotTake) {
    FtHandle handle = OpenFirst();
    const auto requests_before = fake_usb::State().control.size();
    EXPECT_EQ(ft.FT_SetBaudRate(handle, 0), kInvalidParameter);
    EXPECT_EQ(ft.FT_SetBaudRate(handle, 0x80000000U), kInvalidParameter);
    EXPECT_EQ(ft.FT_SetBitMode(handle, 0x03, 0x03), kInvalidParameter);  // two modes at once
    EXPECT_EQ(ft.FT_SetBitMode(handle, 0x03, 0x80), kInvalidParameter);
    EXPECT_EQ(fake_usb::State().control.size(), requests_before) << "a rejected call reached the chip";

    unsigned char byte = 0x02;
    EXPECT_EQ(ft.FT_Write(handle, &byte, 1, nullptr), kInvalidParameter);
    std::uint32_t written = 0;
    EXPECT_EQ(ft.FT_Write(handle, nullptr, 1, &written), kInvalidParameter);
    EXPECT_EQ(ft.FT_GetBitMode(handle, nullptr), kInvalidParameter);
    EXPECT_TRUE(fake_usb::State().bulk_out.empty());
}

TEST_F(UsbTransfers, WriteDeliversEveryByteInOrderAcrossShortTransfers) {
    FtHandle handle = OpenFirst();
    fake_usb::State().bulk_accept_limit = 5;  // the endpoint takes 5 bytes at a time
    // A start condition then the byte 0x90 as three states per bit.
    std::vector<unsigned char> states = {0x02, 0x03, 0x01, 0x00};
    for (int bit = 7; bit >= 0; --bit) {
        const unsigned char sda = ((0x90 >> bit) & 1) != 0 ? 0x02 : 0x00;
        states.insert(states.end(), {sda, static_cast<unsigned char>(sda | 0x01), sda});
    }
    std::uint32_t written = 0;
    ASSERT_EQ(ft.FT_Write(handle, states.data(), static_cast<std::uint32_t>(states.size()), &written), kOk);
    EXPECT_EQ(written, states.size());
    EXPECT_EQ(fake_usb::State().bulk_out, states);
    EXPECT_GT(fake_usb::State().bulk_transfer_sizes.size(), 1U);
}

TEST_F(UsbTransfers, WriteOfNothingSucceedsWithoutTransfer) {
    FtHandle handle = OpenFirst();
    std::uint32_t written = 7;
    EXPECT_EQ(ft.FT_Write(handle, nullptr, 0, &written), kOk);
    EXPECT_EQ(written, 0U);
    EXPECT_TRUE(fake_usb::State().bulk_transfer_sizes.empty());
}

TEST_F(UsbTransfers, FailedBulkTransferIsAnIoErrorWithNothingWritten) {
    FtHandle handle = OpenFirst();
    fake_usb::State().fail_bulk = true;
    unsigned char states[] = {0x00, 0x01, 0x03, 0x02};
    std::uint32_t written = 99;
    EXPECT_EQ(ft.FT_Write(handle, states, sizeof states, &written), kIoError);
    EXPECT_EQ(written, 0U);
}

TEST_F(UsbTransfers, GetBitModeReadsThePinsNowOnTheOpenedChannel) {
    fake_usb::Attach({kFt2232h});
    FtHandle channel_b = nullptr;
    ASSERT_EQ(ft.FT_Open(1, &channel_b), kOk);
    constexpr unsigned char kLevels[] = {0x00, 0x06, 0xFB};
    for (const unsigned char levels : kLevels) {
        fake_usb::State().pins = levels;
        unsigned char pins = 0x5A;
        ASSERT_EQ(ft.FT_GetBitMode(channel_b, &pins), kOk);
        EXPECT_EQ(pins, levels);
        EXPECT_EQ(Requests(kReadPinsRequest).back().index, 2) << "channel B";
    }
}

TEST_F(UsbTransfers, FailedPinReadIsAnIoErrorAndLeavesTheByteAlone) {
    FtHandle handle = OpenFirst();
    fake_usb::State().fail_pin_reads = true;
    unsigned char pins = 0x5A;
    EXPECT_EQ(ft.FT_GetBitMode(handle, &pins), kIoError);
    EXPECT_EQ(pins, 0x5A);
}

TEST_F(UsbTransfers, AdapterPresentButRefusedIsNotOpenedRatherThanNotFound) {
    fake_usb::State().refuse_open = true;  // no permission, or held by another program
    FtHandle handle = &handle;
    EXPECT_EQ(ft.FT_Open(0, &handle), kDeviceNotOpened);
    EXPECT_EQ(handle, &handle);
}

// ---- Synchronous bit-bang ---------------------------------------------------

class SyncTransfers : public UsbTransfers {
protected:
    // Opens the first chip in synchronous bit-bang mode, the pins at `pins`.
    FtHandle OpenSync(unsigned char pins = 0x06) {
        FtHandle handle = OpenFirst();
        fake_usb::State().pins = pins;
        EXPECT_EQ(ft.FT_SetBitMode(handle, 0x03, kSyncBitBang), kOk);
        return handle;
    }

    // States as the link sends them: SCL and SDA in bits 0 and 1.
    static std::vector<unsigned char> States(std::size_t count) {
        std::vector<unsigned char> states(count);
        for (std::size_t i = 0; i < count; ++i) {
            states[i] = static_cast<unsigned char>((i * 37 + i / 5) & 0x03);
        }
        return states;
    }
};

// Without a reader in the background, a write longer than the chip's buffer
// towards the host would stall once that buffer is full of samples (the fake
// chip stops taking states then, as the real one does). The library writes
// in pieces of whole packets that fit, fetches each piece's samples, and
// hands over all of them, one per state, lagging by one.
// Each piece's read waits before its states go out (16 KB, libftdi's largest
// on Linux): the chip sends its samples into it and never stops a write.
TEST_F(SyncTransfers, LongWriteGoesInPiecesOfOneReadEachAndEverySampleComesBack) {
    struct Case {
        const char *name;
        Chip chip;
        std::size_t buffer;  // the chip's buffer towards the host
        int piece;           // states per piece: the whole packets of samples of 16 KB
    };
    const Case cases[] = {
        {"FT232R, 256 bytes, 62 samples a packet", kFt232r, 256, 15872},
        {"FT232H, 1 KB, 510 samples a packet", kFt232h, 1024, 16320},
        {"FT2232H, 4 KB", kFt2232h, 4096, 16320},
    };
    constexpr std::uint32_t kLong = 31620;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_usb::Attach({c.chip});
        fake_usb::State().sample_buffer = c.buffer;
        FtHandle handle = OpenSync(0x06);
        // Whole packets of samples on every chip (510 of 62, 62 of 510), more
        // than one piece on each.
        const std::vector<unsigned char> states = States(kLong);
        std::uint32_t written = 0;
        ASSERT_EQ(ft.FT_Write(handle, const_cast<unsigned char *>(states.data()), kLong, &written), kOk);
        EXPECT_EQ(written, kLong);
        EXPECT_EQ(fake_usb::State().bulk_out, states);
        for (const int size : fake_usb::State().bulk_transfer_sizes) {
            EXPECT_LE(size, c.piece);
        }
        EXPECT_EQ(fake_usb::State().bulk_transfer_sizes.front(), c.piece);

        std::uint32_t queued = 0;
        ASSERT_EQ(ft.FT_GetQueueStatus(handle, &queued), kOk);
        EXPECT_EQ(queued, kLong);
        std::vector<unsigned char> samples(kLong, 0xEE);
        std::uint32_t got = 0;
        ASSERT_EQ(ft.FT_Read(handle, samples.data(), kLong, &got), kOk);
        ASSERT_EQ(got, kLong);
        EXPECT_EQ(samples[0], 0x06) << "the pins before the first state";
        EXPECT_TRUE(std::equal(samples.begin() + 1, samples.end(), states.begin())) << "each state, one late";
        ASSERT_EQ(ft.FT_GetQueueStatus(handle, &queued), kOk);
        EXPECT_EQ(queued, 0U);
    }
}

TEST_F(SyncTransfers, AsynchronousWritesReadNothingBack) {
    FtHandle handle = OpenFirst();
    ASSERT_EQ(ft.FT_SetBitMode(handle, 0x03, 0x01), kOk);
    const std::vector<unsigned char> states = States(4000);
    std::uint32_t written = 0;
    ASSERT_EQ(ft.FT_Write(handle, const_cast<unsigned char *>(states.data()), 4000, &written), kOk);
    EXPECT_EQ(fake_usb::State().bulk_out, states);
    EXPECT_EQ(fake_usb::State().bulk_in_transfers, 0);
}

TEST_F(SyncTransfers, ReadWaitsUpToItsTimeoutThenHandsOverWhatCame) {
    FtHandle handle = OpenSync();
    ASSERT_EQ(ft.FT_SetTimeouts(handle, 40, 500), kOk);
    std::vector<unsigned char> states = States(10);
    std::uint32_t written = 0;
    ASSERT_EQ(ft.FT_Write(handle, states.data(), 10, &written), kOk);
    unsigned char samples[20] = {};
    std::uint32_t got = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ft.FT_Read(handle, samples, 20, &got), kOk);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(got, 10U);
    EXPECT_EQ(samples[9], states[8]);
}

TEST_F(SyncTransfers, PurgeDropsTheSamplesNotYetRead) {
    FtHandle handle = OpenSync();
    ASSERT_EQ(ft.FT_SetTimeouts(handle, 5, 500), kOk);
    std::vector<unsigned char> states = States(10);
    std::uint32_t written = 0;
    ASSERT_EQ(ft.FT_Write(handle, states.data(), 10, &written), kOk);
    ASSERT_EQ(ft.FT_Purge(handle, D2XX_PURGE_RX | D2XX_PURGE_TX), kOk);
    bool flushed = false;
    for (const auto &r : Requests(kResetRequest)) {
        flushed = flushed || r.value == kFlushToHost;
    }
    EXPECT_TRUE(flushed) << "the chip is told to drop what waits for the host";
    std::uint32_t queued = 99;
    ASSERT_EQ(ft.FT_GetQueueStatus(handle, &queued), kOk);
    EXPECT_EQ(queued, 0U);
    unsigned char sample = 0;
    std::uint32_t got = 99;
    EXPECT_EQ(ft.FT_Read(handle, &sample, 1, &got), kOk);
    EXPECT_EQ(got, 0U);
}

// Each way of a purge is a USB control request. The chip's buffer from the
// host is emptied by the reset at the open and holds states only once some
// are written: a purge before that asks the chip to empty the buffer toward
// the host alone (it may hold a byte the UART took in before the bit mode).
TEST_F(SyncTransfers, PurgeEmptiesTheBufferFromTheHostOnlyOnceStatesWentToIt) {
    FtHandle handle = OpenSync();
    const auto flushes = [] {
        std::vector<std::uint16_t> values;
        for (const auto &r : Requests(kResetRequest)) {
            if (r.value != 0) {  // 0: the open's reset of the chip
                values.push_back(r.value);
            }
        }
        std::sort(values.begin(), values.end());
        return values;
    };
    const std::vector<std::uint16_t> to_host{kFlushToHost};
    const std::vector<std::uint16_t> both_ways{kFlushFromHost, kFlushToHost};
    ASSERT_EQ(ft.FT_Purge(handle, D2XX_PURGE_RX | D2XX_PURGE_TX), kOk);
    EXPECT_EQ(flushes(), to_host) << "right after the open";

    std::vector<unsigned char> states = States(10);
    std::uint32_t written = 0;
    ASSERT_EQ(ft.FT_Write(handle, states.data(), 10, &written), kOk);
    fake_usb::State().control.clear();
    ASSERT_EQ(ft.FT_Purge(handle, D2XX_PURGE_RX | D2XX_PURGE_TX), kOk);
    EXPECT_EQ(flushes(), both_ways) << "after a write";

    fake_usb::State().control.clear();
    ASSERT_EQ(ft.FT_Purge(handle, D2XX_PURGE_TX), kOk);
    EXPECT_TRUE(flushes().empty()) << "nothing written since the last purge";

    fake_usb::State().fail_bulk_in = true;
    EXPECT_NE(ft.FT_Write(handle, states.data(), 10, &written), kOk);
    fake_usb::State().fail_bulk_in = false;
    fake_usb::State().control.clear();
    ASSERT_EQ(ft.FT_Purge(handle, D2XX_PURGE_RX | D2XX_PURGE_TX), kOk);
    EXPECT_EQ(flushes(), both_ways) << "after a failed write";
}

TEST_F(SyncTransfers, LatencyTimerReachesTheChipWithinItsRange) {
    FtHandle handle = OpenFirst();
    ASSERT_EQ(ft.FT_SetLatencyTimer(handle, 2), kOk);
    ASSERT_EQ(Requests(kLatencyTimerRequest).size(), 1U);
    EXPECT_EQ(Requests(kLatencyTimerRequest)[0].value, 2);
    EXPECT_EQ(ft.FT_SetLatencyTimer(handle, 1), kInvalidParameter);
    EXPECT_EQ(Requests(kLatencyTimerRequest).size(), 1U) << "a refused value reached the chip";
}

TEST_F(SyncTransfers, FailedReadsFromTheChipAreIoErrors) {
    FtHandle handle = OpenSync();
    fake_usb::State().fail_bulk_in = true;
    std::vector<unsigned char> states = States(20000);  // two pieces on an FT232R
    std::uint32_t written = 0;
    EXPECT_EQ(ft.FT_Write(handle, states.data(), 20000, &written), kIoError) << "the first piece's samples fail";
    EXPECT_LT(written, 20000U);
    unsigned char samples[4] = {};
    std::uint32_t got = 99;
    EXPECT_EQ(ft.FT_Read(handle, samples, 4, &got), kIoError);
    EXPECT_EQ(got, 0U);
}

}  // namespace
