// The adapter entry points the bit-bang link binds by name, on top of
// libftdi1, for Linux systems without the chip vendor's own driver library.
//
//   FT_Open         index-th attached adapter channel -> opaque handle
//   FT_SetBaudRate  the baud divisor that paces bit-bang pin states
//   FT_SetBitMode   pin directions and bit mode (1 = asynchronous bit-bang,
//                   4 = synchronous bit-bang: a sample of the pins per state)
//   FT_Write        every byte, in order, onto the pins
//   FT_GetBitMode   the levels of D7..D0 now, not a buffered sample
// and, for synchronous bursts:
//   FT_Read         samples, waiting up to the read timeout for them
//   FT_Purge        drop samples not yet read, or states not yet sent
//   FT_SetTimeouts  how long FT_Read waits, and ftdi_write_data's USB timeout
//   FT_SetLatencyTimer  how long the chip holds a part-filled USB packet
//   FT_GetQueueStatus   samples received and not yet read (see below)
//
// The vendor's driver reads the chip in the background; libftdi reads only
// when asked. In synchronous mode the chip stops applying states once its
// buffer towards the host is full of samples, and a write would then stall.
// So FT_Write hands the states over in pieces that the chip's buffer can
// hold, fetching each piece's samples into the adapter's own queue before the
// next goes out; FT_Read takes from that queue first.
//
// A handle is the address of an Adapter below. Every entry point checks it
// against the adapters this library opened, so a stale or foreign pointer is
// refused with "invalid handle" instead of being dereferenced. There is no
// close: an opened adapter stays open until the process exits, and the kernel
// releases the USB interface then.

#define D2XX_EXPORT __attribute__((visibility("default")))
#include "adapters/d2xx_api.h"
#include "adapters/libftdi/status_map.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include <ftdi.h>
#include <libusb.h>

namespace {

using ftdi_adapter::FtdiCall;
using ftdi_adapter::Status;
using ftdi_adapter::StatusFromFtdi;

constexpr int kVendorId = 0x0403;

struct AdapterKind {
    int product;   // USB product ID
    int channels;  // independent bit-bang ports on the chip (A, B, ...)
};

// Adapters are counted in this order of product, then in USB enumeration
// order, then channel A, B, ... of a multi-channel chip: index 0 is the first
// attached single-channel FT232R if there is one.
constexpr std::array kAdapterKinds{
    AdapterKind{0x6001, 1},  // FT232R / FT245R / FT232BM
    AdapterKind{0x6010, 2},  // FT2232C/D/H
    AdapterKind{0x6011, 4},  // FT4232H
    AdapterKind{0x6014, 1},  // FT232H
    AdapterKind{0x6015, 1},  // FT-X series
};
constexpr std::array kChannels{INTERFACE_A, INTERFACE_B, INTERFACE_C, INTERFACE_D};

// Bit modes the chips accept: 0 returns the pins to the UART/FIFO function,
// otherwise exactly one mode bit (0x01 asynchronous bit-bang ... 0x40
// synchronous FIFO). The value goes to the chip unchanged.
constexpr unsigned kBitModeReset = 0x00;
constexpr unsigned kBitModeHighest = 0x40;

constexpr bool IsBitMode(unsigned mode) {
    return mode == kBitModeReset || (mode <= kBitModeHighest && (mode & (mode - 1U)) == 0U);
}

// Largest piece handed to one ftdi_write_data call (which takes an int).
constexpr std::uint32_t kMaxWritePiece = 1U << 20;

constexpr unsigned char kBitModeSync = BITMODE_SYNCBB;  // 0x04, as the link asks for it
static_assert(kBitModeSync == D2XX_MODE_SYNC_BITBANG);

// Every USB packet from the chip starts with two modem status bytes, which
// ftdi_read_data removes: 62 samples in a full-speed packet, 510 in a
// hi-speed one.
constexpr unsigned kStatusBytes = 2;

// Bytes in one full-speed or hi-speed USB packet from the chip, status
// bytes included (64 when libftdi has not read it from the descriptors).
unsigned PacketBytes(const ftdi_context &ftdi) {
    return ftdi.max_packet_size > kStatusBytes ? ftdi.max_packet_size : 64U;
}

// The largest USB read libftdi makes on Linux: it caps its read size at
// libusb's bulk buffer, 16 KB, so that one read is one URB.
constexpr unsigned kLargestRead = 16384;

// States per piece in synchronous mode: the samples of one largest read in
// whole packets (FT232R: 256 packets of 62, 15872 states; hi-speed chips 32
// of 510). The read is waiting before the states go out, so the chip sends
// each packet as it fills it and its buffer toward the host never fills up
// (in synchronous mode it would stop applying states).
unsigned SyncPiece(const ftdi_context &ftdi) {
    const unsigned packet = PacketBytes(ftdi);
    return kLargestRead / packet * (packet - kStatusBytes);
}

// How long libusb's event handling waits at a time for the read to end.
constexpr timeval kEventTick = {0, 10000};

// The read of one piece's samples, in flight while its states go out:
// libusb transfers sized to the samples still to come in whole packets, so
// that each ends when the chip has filled it, not when its latency timer
// sends a short packet after the last sample; submitted again until every
// sample has come. The 2 status bytes heading each packet are dropped.
// libftdi's own reads are not used here: they ask for 4 KB (every smaller
// piece would end on the timer), and they submit again after a failed
// transfer, which would spin on a stalled endpoint.
struct PieceRead {
    libusb_transfer *transfer = nullptr;
    std::vector<unsigned char> packets;  // one transfer's bytes
    std::vector<unsigned char> samples;  // the piece's samples, as they come
    std::uint32_t wanted = 0;
    std::uint32_t got = 0;
    unsigned packet = 64;
    int done = 1;  // 1: nothing in flight (every sample come, a failure, or cancelled)
    bool failed = false;
    bool cancelling = false;  // given up: not submitted again
};

// The write of one piece's states, in one libusb transfer beside its read:
// a read that fails while the chip waits for room toward the host cancels
// it, where a synchronous write would wait for its own timeout.
struct PieceWrite {
    libusb_transfer *transfer = nullptr;
    int done = 1;  // 1: nothing in flight
    bool failed = false;
    std::uint32_t sent = 0;
};

struct Adapter {
    ftdi_context ftdi{};
    std::mutex lock;                    // one USB exchange at a time on this adapter
    Adapter *next = nullptr;            // chain of every adapter opened in this process
    bool sync = false;                  // synchronous bit-bang: every state sends a sample back
    std::uint32_t read_timeout_ms = 0;  // FT_SetTimeouts; 0: FT_Read waits for its count
    std::deque<unsigned char> samples;  // fetched by FT_Write, not yet read
    PieceRead read;                     // FT_Write's read of a piece's samples
    PieceWrite write;                   // and the write of its states
    // States handed to the chip since its buffer from the host was last
    // emptied: by the reset ftdi_usb_open_dev makes, or by a purge of it.
    bool states_sent = false;
};

// What a USB read that brings nothing new waits at most in FT_Write, whose
// samples must come: the states they answer are already applied.
constexpr std::chrono::milliseconds kSampleWait{1000};

std::mutex g_registry_lock;
Adapter *g_adapters = nullptr;

static_assert(static_cast<FT_STATUS>(Status::InvalidParameter) == D2XX_INVALID_PARAMETER &&
              static_cast<FT_STATUS>(Status::IoError) == D2XX_IO_ERROR);

constexpr FT_STATUS Code(Status status) { return static_cast<FT_STATUS>(status); }

Adapter *FindAdapter(FT_HANDLE handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    const std::lock_guard guard(g_registry_lock);
    for (Adapter *adapter = g_adapters; adapter != nullptr; adapter = adapter->next) {
        if (adapter == handle) {
            return adapter;
        }
    }
    return nullptr;
}

void RegisterAdapter(Adapter *adapter) {
    const std::lock_guard guard(g_registry_lock);
    adapter->next = g_adapters;
    g_adapters = adapter;
}

// Opens adapter channel number `index` (see kAdapterKinds for the order).
Status OpenIndexed(ftdi_context *ftdi, int index) {
    int remaining = index;
    for (const AdapterKind &kind : kAdapterKinds) {
        ftdi_device_list *devices = nullptr;
        const int found = ftdi_usb_find_all(ftdi, &devices, kVendorId, kind.product);
        if (found < 0) {
            ftdi_list_free(&devices);
            return StatusFromFtdi(FtdiCall::FindAll, found);
        }
        const int channels_here = found * kind.channels;
        if (remaining >= channels_here) {
            remaining -= channels_here;
            ftdi_list_free(&devices);
            continue;
        }

        ftdi_device_list *device = devices;
        for (int skip = remaining / kind.channels; skip > 0; --skip) {
            device = device->next;
        }
        const auto channel = kChannels[static_cast<std::size_t>(remaining % kind.channels)];
        Status status = StatusFromFtdi(FtdiCall::SetChannel, ftdi_set_interface(ftdi, channel));
        if (status == Status::Ok) {
            // Opening also detaches the kernel's serial driver from this
            // interface, resets the chip and sets 9600 baud.
            status = StatusFromFtdi(FtdiCall::OpenDevice, ftdi_usb_open_dev(ftdi, device->dev));
        }
        ftdi_list_free(&devices);
        return status;
    }
    return Status::DeviceNotFound;
}

// Every byte handed to ftdi_write_data, or an error. `done` counts what went.
Status WriteAll(Adapter &adapter, const unsigned char *bytes, std::uint32_t count, std::uint32_t &done) {
    // libftdi loops over its own USB chunks; this loop covers a call that
    // still returns short, so the caller gets every byte or an error.
    const std::uint32_t end = done + count;
    while (done < end) {
        const std::uint32_t piece = end - done < kMaxWritePiece ? end - done : kMaxWritePiece;
        const int result = ftdi_write_data(&adapter.ftdi, bytes + done, static_cast<int>(piece));
        if (result < 0) {
            return StatusFromFtdi(FtdiCall::WriteData, result);
        }
        if (result == 0) {  // no progress: the endpoint accepts nothing
            return Status::IoError;
        }
        done += static_cast<std::uint32_t>(result);
    }
    return Status::Ok;
}

// ftdi_read_data until `count` bytes are in `buffer` or, with a limit, a read
// that brought nothing finds the limit passed. `got` counts what came.
Status ReadUntil(Adapter &adapter, unsigned char *buffer, std::uint32_t count, std::uint32_t &got,
                 std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got < count) {
        const std::uint32_t want = std::min<std::uint32_t>(count - got, INT_MAX);
        const int result = ftdi_read_data(&adapter.ftdi, buffer + got, static_cast<int>(want));
        if (result < 0) {
            return StatusFromFtdi(FtdiCall::ReadData, result);
        }
        got += static_cast<std::uint32_t>(result);
        if (result == 0 && limit.count() > 0 && std::chrono::steady_clock::now() >= deadline) {
            break;
        }
    }
    return Status::Ok;
}

// The transfer size for the samples still to come: their whole packets.
int ReadSize(const PieceRead &read) {
    const unsigned data = read.packet - kStatusBytes;
    return static_cast<int>((read.wanted - read.got + data - 1U) / data * read.packet);
}

void LIBUSB_CALL PieceReadDone(libusb_transfer *transfer) {
    PieceRead &read = *static_cast<PieceRead *>(transfer->user_data);
    if (transfer->status != LIBUSB_TRANSFER_COMPLETED) {
        read.failed = transfer->status != LIBUSB_TRANSFER_CANCELLED || read.got < read.wanted;
        read.done = 1;
        return;
    }
    for (int at = 0; at < transfer->actual_length; at += static_cast<int>(read.packet)) {
        const int end = std::min(at + static_cast<int>(read.packet), transfer->actual_length);
        for (int i = at + static_cast<int>(kStatusBytes); i < end && read.got < read.wanted; ++i) {
            read.samples[read.got++] = transfer->buffer[i];
        }
    }
    if (read.got == read.wanted || read.cancelling) {
        read.failed = read.got < read.wanted;
        read.done = 1;
        return;
    }
    transfer->length = ReadSize(read);
    if (libusb_submit_transfer(transfer) != 0) {
        read.failed = true;
        read.done = 1;
    }
}

// A piece's transfer, allocated once and kept for the adapter's life.
bool Allocated(libusb_transfer *&transfer) {
    if (transfer == nullptr) {
        transfer = libusb_alloc_transfer(0);
    }
    return transfer != nullptr;
}

// Submits the read of `count` samples, before their states go out.
Status StartRead(Adapter &adapter, std::uint32_t count) {
    PieceRead &read = adapter.read;
    if (read.done == 0) {
        return Status::IoError;  // an earlier read never ended
    }
    if (!Allocated(read.transfer)) {
        return Status::InsufficientResources;
    }
    read.packet = PacketBytes(adapter.ftdi);
    read.wanted = count;
    read.got = 0;
    read.failed = false;
    read.cancelling = false;
    read.samples.resize(count);
    read.packets.resize(static_cast<std::size_t>(kLargestRead));
    libusb_fill_bulk_transfer(read.transfer, adapter.ftdi.usb_dev, static_cast<unsigned char>(adapter.ftdi.out_ep),
                              read.packets.data(), ReadSize(read), PieceReadDone, &read, 0);
    if (libusb_submit_transfer(read.transfer) != 0) {
        return Status::IoError;
    }
    read.done = 0;
    return Status::Ok;
}

void LIBUSB_CALL PieceWriteDone(libusb_transfer *transfer) {
    PieceWrite &write = *static_cast<PieceWrite *>(transfer->user_data);
    write.sent = static_cast<std::uint32_t>(transfer->actual_length);
    write.failed = transfer->status != LIBUSB_TRANSFER_COMPLETED || transfer->actual_length != transfer->length;
    write.done = 1;
}

// Submits the write of `count` states, after their read.
Status StartWrite(Adapter &adapter, const unsigned char *states, std::uint32_t count) {
    PieceWrite &write = adapter.write;
    if (write.done == 0) {
        return Status::IoError;  // an earlier write never ended
    }
    if (!Allocated(write.transfer)) {
        return Status::InsufficientResources;
    }
    write.failed = false;
    write.sent = 0;
    libusb_fill_bulk_transfer(write.transfer, adapter.ftdi.usb_dev, static_cast<unsigned char>(adapter.ftdi.in_ep),
                              const_cast<unsigned char *>(states), static_cast<int>(count), PieceWriteDone, &write,
                              static_cast<unsigned>(std::max(adapter.ftdi.usb_write_timeout, 0)));
    if (libusb_submit_transfer(write.transfer) != 0) {
        return Status::IoError;
    }
    write.done = 0;
    return Status::Ok;
}

// libusb's events handled until the piece's read and write have ended: the
// write within its own timeout, the samples within kSampleWait of it. A
// failure on either side cancels the other; a read still short of samples
// at its limit is cancelled.
Status FinishPiece(Adapter &adapter) {
    PieceRead &read = adapter.read;
    PieceWrite &write = adapter.write;
    auto read_deadline = std::chrono::steady_clock::time_point::max();
    // However the device answers (or not), the piece ends by then; a transfer
    // still in flight at that point stays with libusb, and every later piece
    // fails at once.
    const auto write_limit =
        std::chrono::milliseconds(adapter.ftdi.usb_write_timeout > 0 ? adapter.ftdi.usb_write_timeout : 0);
    const auto give_up = std::chrono::steady_clock::now() + write_limit + 3 * kSampleWait;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= give_up) {
            break;
        }
        if (write.done != 0 && read_deadline == std::chrono::steady_clock::time_point::max()) {
            read_deadline = now + kSampleWait;
        }
        if (read.done == 0 && (write.failed || now >= read_deadline) && !read.cancelling) {
            read.cancelling = true;
            libusb_cancel_transfer(read.transfer);
            read_deadline = now + kSampleWait;  // for the cancellation to come back
        }
        if (write.done == 0 && read.done != 0 && read.failed) {
            libusb_cancel_transfer(write.transfer);
        }
        if ((read.done != 0 && write.done != 0) || (read.cancelling && now >= read_deadline)) {
            break;
        }
        timeval tick = kEventTick;
        if (libusb_handle_events_timeout_completed(adapter.ftdi.usb_ctx, &tick, nullptr) < 0) {
            break;
        }
    }
    if (read.done == 0 || write.done == 0) {
        return Status::IoError;  // libusb never gave the transfer back
    }
    return write.failed || read.failed || read.got < read.wanted ? Status::IoError : Status::Ok;
}

// After a failed transfer: an endpoint the chip stalled stays halted until
// the host clears it (USB 2.0, 9.4.5), and every later transfer on it would
// fail too. Clearing one that is not halted does nothing; on a device that
// is gone it fails, which changes nothing.
void ClearHalts(Adapter &adapter) {
    static_cast<void>(libusb_clear_halt(adapter.ftdi.usb_dev, static_cast<unsigned char>(adapter.ftdi.in_ep)));
    static_cast<void>(libusb_clear_halt(adapter.ftdi.usb_dev, static_cast<unsigned char>(adapter.ftdi.out_ep)));
}

// A synchronous write: for each piece, the read of its samples, then the
// write of its states, then the samples into the queue.
Status WriteSync(Adapter &adapter, const unsigned char *bytes, std::uint32_t count, std::uint32_t &done) {
    const std::uint32_t piece = SyncPiece(adapter.ftdi);
    while (done < count) {
        const std::uint32_t n = std::min(count - done, piece);
        Status status = StartRead(adapter, n);
        if (status != Status::Ok) {
            return status;
        }
        status = StartWrite(adapter, bytes + done, n);
        if (status != Status::Ok) {
            adapter.write.failed = true;
        }
        status = FinishPiece(adapter);
        done += adapter.write.sent;
        if (status != Status::Ok) {
            ClearHalts(adapter);
            return status;
        }
        const PieceRead &read = adapter.read;
        adapter.samples.insert(adapter.samples.end(), read.samples.begin(), read.samples.begin() + read.got);
    }
    return Status::Ok;
}

}  // namespace

FT_STATUS FT_Open(int index, FT_HANDLE *handle) {
    if (handle == nullptr) {
        return Code(Status::InvalidParameter);
    }
    if (index < 0) {
        return Code(Status::DeviceNotFound);
    }
    auto *adapter = new (std::nothrow) Adapter;
    if (adapter == nullptr) {
        return Code(Status::InsufficientResources);
    }
    Status status = StatusFromFtdi(FtdiCall::Init, ftdi_init(&adapter->ftdi));
    if (status == Status::Ok) {
        status = OpenIndexed(&adapter->ftdi, index);
    }
    if (status != Status::Ok) {
        ftdi_deinit(&adapter->ftdi);
        delete adapter;
        return Code(status);
    }
    RegisterAdapter(adapter);
    *handle = adapter;
    return Code(Status::Ok);
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baud_rate) {
    Adapter *adapter = FindAdapter(handle);
    if (adapter == nullptr) {
        return Code(Status::InvalidHandle);
    }
    if (baud_rate == 0U || baud_rate > static_cast<std::uint32_t>(INT_MAX)) {
        return Code(Status::InvalidParameter);
    }
    const std::lock_guard guard(adapter->lock);
    // The chip has one divisor for both functions: in bit-bang mode it paces
    // pin states at 16 x the rate it would give the UART. The divisor must
    // be the one for the rate asked, whether the mode is switched on before
    // or after, so it is worked out as if the UART were active.
    //
    // libftdi1 (1.0 to 1.5, the releases this builds against) offers no call
    // for that: ftdi_set_baudrate multiplies the rate by 4 while its
    // bitbang_enabled field is set, the rate-to-divisor conversion is not
    // exported, and passing a quarter of the rate loses up to 3 baud to the
    // division. Leaving bit-bang for the call would float the pins. So the
    // field, which ftdi.h declares in the open ftdi_context, is cleared for
    // the one call and put back: nothing else reads it in between.
    const unsigned char bit_mode_on = adapter->ftdi.bitbang_enabled;
    adapter->ftdi.bitbang_enabled = 0;
    const int result = ftdi_set_baudrate(&adapter->ftdi, static_cast<int>(baud_rate));
    adapter->ftdi.bitbang_enabled = bit_mode_on;
    return Code(StatusFromFtdi(FtdiCall::SetBaudRate, result));
}

FT_STATUS FT_SetBitMode(FT_HANDLE handle, unsigned char mask, unsigned char mode) {
    Adapter *adapter = FindAdapter(handle);
    if (adapter == nullptr) {
        return Code(Status::InvalidHandle);
    }
    if (!IsBitMode(mode)) {
        return Code(Status::InvalidParameter);
    }
    const std::lock_guard guard(adapter->lock);
    const Status status = StatusFromFtdi(FtdiCall::SetBitMode, ftdi_set_bitmode(&adapter->ftdi, mask, mode));
    if (status == Status::Ok) {
        adapter->sync = mode == kBitModeSync;
    }
    return Code(status);
}

FT_STATUS FT_Write(FT_HANDLE handle, void *buffer, std::uint32_t count, std::uint32_t *written) {
    Adapter *adapter = FindAdapter(handle);
    if (adapter == nullptr) {
        return Code(Status::InvalidHandle);
    }
    if (written == nullptr || (buffer == nullptr && count != 0U)) {
        return Code(Status::InvalidParameter);
    }
    const std::lock_guard guard(adapter->lock);
    adapter->states_sent = adapter->states_sent || count != 0U;
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    std::uint32_t done = 0;
    const Status status =
        adapter->sync ? WriteSync(*adapter, bytes, count, done) : WriteAll(*adapter, bytes, count, done);
    *written = done;
    return Code(status);
}

FT_STATUS FT_GetBitMode(FT_HANDLE handle, unsigned char *pins) {
    Adapter *adapter = FindAdapter(handle);
    if (adapter == nullptr) {
        return Code(Status::InvalidHandle);
    }
    if (pins == nullptr) {
        return Code(Status::InvalidParameter);
    }
    const std::lock_guard guard(adapter->lock);
    unsigned char levels = 0;
    const Status status = StatusFromFtdi(FtdiCall::ReadPins, ftdi_read_pins(&adapter->ftdi, &levels));
    if (status == Status::Ok) {
        *pins = levels;
    }
    return Code(status);
}

FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, std::uint32_t count, std::uint32_t *returned) {
    Adapter *adapter = FindAdapter(handle);
    if (adapter == nullptr) {
        return Code(Status::InvalidHandle);
    }
    if (returned == nullptr || (buffer == nullptr && count != 0U)) {
        return Code(Status::InvalidParameter);
    }
    const std::lock_guard guard(adapter->lock);
    auto *bytes = static_cast<unsigned char *>(buffer);
    const auto queued = static_cast<std::uint32_t>(std::min<std::size_t>(adapter->samples.size(), count));
    std::copy_n(adapter->samples.begin(), queued, bytes);
    adapter->samples.erase(adapter->samples.begin(), adapter->samples.begin() + queued);
    std::uint32_t got = queued;
    const Status status = ReadUntil(*adapter, bytes, count, got, std::chrono::milliseconds(adapter->read_timeout_ms));
    *returned = got;
    return Code(status);
}

FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) {
    Adapter *adapter = FindAdapter(handle);
    if (adapter == nullptr) {
        return Code(Status::InvalidHandle);
    }
    const bool received = (mask & D2XX_PURGE_RX) != 0U;  // chip to host: samples
    const bool sent = (mask & D2XX_PURGE_TX) != 0U;      // host to chip: states
    const std::lock_guard guard(adapter->lock);
    if (received) {
        adapter->samples.clear();
    }
    int result = 0;
#ifdef SIO_TCIFLUSH
    // libftdi 1.5 on: named after tcflush(3), input being what the chip sends.
    // Each way is a USB control request. The buffer from the host holds
    // nothing when no state has been written since it was last emptied (the
    // link purges right after the open, whose reset emptied it), and is left
    // alone then. The buffer toward the host is always emptied: while the
    // pins were a UART, before the first bit mode, the chip may have taken a
    // byte in on its RXD pin (D1).
    const bool flush_sent = sent && adapter->states_sent;
    if (received && flush_sent) {
        result = ftdi_tcioflush(&adapter->ftdi);
    } else if (received) {
        result = ftdi_tciflush(&adapter->ftdi);
    } else if (flush_sent) {
        result = ftdi_tcoflush(&adapter->ftdi);
    }
    if (result == 0 && flush_sent) {
        adapter->states_sent = false;
    }
#else
    // Before 1.5 the one-way purges were named the wrong way round; both
    // ways at once is what every caller here asks for anyway.
    if (received || sent) {
        result = ftdi_usb_purge_buffers(&adapter->ftdi);
    }
#endif
    return Code(StatusFromFtdi(FtdiCall::Purge, result));
}

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, std::uint32_t read_ms, std::uint32_t write_ms) {
    Adapter *adapter = FindAdapter(handle);
    if (adapter == nullptr) {
        return Code(Status::InvalidHandle);
    }
    const std::lock_guard guard(adapter->lock);
    adapter->read_timeout_ms = read_ms;
    // libusb's timeout for each bulk write; 0 waits for ever, as here.
    adapter->ftdi.usb_write_timeout = static_cast<int>(std::min<std::uint32_t>(write_ms, INT_MAX));
    return Code(Status::Ok);
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, unsigned char ms) {
    Adapter *adapter = FindAdapter(handle);
    if (adapter == nullptr) {
        return Code(Status::InvalidHandle);
    }
    if (ms < D2XX_LATENCY_MIN) {
        return Code(Status::InvalidParameter);
    }
    const std::lock_guard guard(adapter->lock);
    return Code(StatusFromFtdi(FtdiCall::SetLatencyTimer, ftdi_set_latency_timer(&adapter->ftdi, ms)));
}

// libftdi cannot ask the chip what it holds without reading it: the count is
// what this library has received and not handed over (the samples FT_Write
// fetched, and the rest of libftdi's last USB read). Samples still in the
// chip are counted only once a read or a write has fetched them.
FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t *count) {
    Adapter *adapter = FindAdapter(handle);
    if (adapter == nullptr) {
        return Code(Status::InvalidHandle);
    }
    if (count == nullptr) {
        return Code(Status::InvalidParameter);
    }
    const std::lock_guard guard(adapter->lock);
    *count = static_cast<std::uint32_t>(adapter->samples.size() + adapter->ftdi.readbuffer_remaining);
    return Code(Status::Ok);
}
