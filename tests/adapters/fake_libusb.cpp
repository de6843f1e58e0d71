/*
 * Stands in for libusb on a bus of fake FTDI chips: a test calls Attach to plug chips in, and the
 * library under test then enumerates, opens, claims and transfers through the extern "C" calls
 * below, each of which logs into the shared Bus that State() returns. Bulk writes go through
 * TakeStates and bulk reads through SendSamples. Asynchronous transfers are queued when submitted
 * and completed one per event call: reported writes first, then cancellations, then waiting reads.
 * In synchronous bit-bang each state taken leaves a sample in Bus::waiting, capped by the chip's
 * buffer plus the room of the reads that wait.
 */
#include "fake_libusb.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>

#include <libusb.h>

namespace {

constexpr std::uint16_t kFtdiVendor = 0x0403;
constexpr std::uint8_t kReadPinsRequest = 0x0C;
constexpr std::uint8_t kSetBitModeRequest = 0x0B;
constexpr std::uint8_t kSyncBitBang = 0x04;
constexpr std::uint8_t kEndpointIn = 0x80;              // direction bit of an endpoint address
// Only its size matters to the packet arithmetic below: each packet gives up these two bytes
// before any sample.
constexpr std::uint8_t kModemStatus[2] = {0x01, 0x60};  // leads every packet to the host
constexpr int kMaxChannels = 4;

}  // namespace

// libusb leaves these types opaque; here they are the fake's own.
struct libusb_context {
    int unused;
};

// The descriptor arrays point into this same object, so a device must never move once Describe has
// run.
struct libusb_device {
    int slot;
    fake_usb::Chip chip;
    std::array<libusb_endpoint_descriptor, kMaxChannels> endpoints;
    std::array<libusb_interface_descriptor, kMaxChannels> settings;
    std::array<libusb_interface, kMaxChannels> interfaces;
    libusb_config_descriptor config;
};

struct libusb_device_handle {
    libusb_device *device;
};

namespace {

libusb_context g_context{};
fake_usb::Bus g_bus;
// Bulk IN transfers submitted and not yet completed, in order: while one
// waits, the chip sends its samples into it as it takes them, so its room
// counts beside the chip's own buffer.
std::deque<libusb_transfer *> g_waiting_reads;
// Cancelled reads, each reported with status cancelled and no bytes at a later event, after any
// finished write.
std::deque<libusb_transfer *> g_cancelled;
// Writes taken by the chip at their submission, reported at the next event.
std::deque<libusb_transfer *> g_finished_writes;
// Chips and handles are never freed: the library under test keeps its
// adapters open for the life of the process.
std::deque<libusb_device> g_chips;
std::deque<libusb_device_handle> g_handles;
// The chips of the latest Attach only, in USB order; a chip's slot is its position here.
std::vector<libusb_device *> g_attached;

void Describe(libusb_device &device) {
    // bcdDevice 0x700 through 0x900 gets 512-byte packets; 0x600 or 0x1000, for example, gets 64.
    const bool hi_speed = device.chip.bcd_device >= 0x700 && device.chip.bcd_device <= 0x900;
    // Each channel is one interface with one alternate setting and one endpoint, and all of them
    // share the packet size.
    for (int i = 0; i < device.chip.channels; ++i) {
        const auto n = static_cast<std::size_t>(i);
        device.endpoints[n] = {};
        device.endpoints[n].wMaxPacketSize = hi_speed ? 512 : 64;
        device.settings[n] = {};
        device.settings[n].bInterfaceNumber = static_cast<std::uint8_t>(i);
        device.settings[n].bNumEndpoints = 1;
        device.settings[n].endpoint = &device.endpoints[n];
        device.interfaces[n] = {};
        device.interfaces[n].altsetting = &device.settings[n];
        device.interfaces[n].num_altsetting = 1;
    }
    device.config = {};
    device.config.bConfigurationValue = 1;
    device.config.bNumInterfaces = static_cast<std::uint8_t>(device.chip.channels);
    device.config.interface = device.interfaces.data();
}

}  // namespace

namespace fake_usb {

void Attach(const std::vector<Chip> &chips) {
    // The bus and its logs start over, but chips from earlier calls stay in g_chips, where old
    // handles still point.
    g_bus = Bus{};
    g_attached.clear();
    g_waiting_reads.clear();
    g_cancelled.clear();
    g_finished_writes.clear();
    for (const Chip &chip : chips) {
        // A deque keeps earlier elements in place on emplace_back, so the pointers in g_attached
        // and the ones Describe sets inside each device stay valid.
        libusb_device &device = g_chips.emplace_back();
        device.slot = static_cast<int>(g_attached.size());
        device.chip = chip;
        Describe(device);
        g_attached.push_back(&device);
    }
}

Bus &State() { return g_bus; }

}  // namespace fake_usb

extern "C" {

int LIBUSB_CALL libusb_init(libusb_context **context) {
    if (context != nullptr) {
        *context = &g_context;
    }
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context *) {}

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context *, libusb_device ***list) {
    // Null-terminated like libusb's own list; libusb_free_device_list releases it with delete[].
    auto *devices = new libusb_device *[g_attached.size() + 1];
    std::copy(g_attached.begin(), g_attached.end(), devices);
    devices[g_attached.size()] = nullptr;
    *list = devices;
    return static_cast<ssize_t>(g_attached.size());
}

void LIBUSB_CALL libusb_free_device_list(libusb_device **list, int) { delete[] list; }

libusb_device *LIBUSB_CALL libusb_ref_device(libusb_device *device) { return device; }

void LIBUSB_CALL libusb_unref_device(libusb_device *) {}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device *device, libusb_device_descriptor *descriptor) {
    *descriptor = {};
    descriptor->idVendor = kFtdiVendor;
    descriptor->idProduct = device->chip.product;
    descriptor->bcdDevice = device->chip.bcd_device;
    descriptor->iSerialNumber = 3;
    descriptor->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_config_descriptor(libusb_device *device, uint8_t, libusb_config_descriptor **config) {
    *config = &device->config;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_free_config_descriptor(libusb_config_descriptor *) {}

int LIBUSB_CALL libusb_open(libusb_device *device, libusb_device_handle **handle) {
    // Every open then fails with an access error, which the tests expect to come back as "not
    // opened" rather than "not found".
    if (g_bus.refuse_open) {
        return LIBUSB_ERROR_ACCESS;
    }
    *handle = &g_handles.emplace_back(libusb_device_handle{device});
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close(libusb_device_handle *) {}

int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle *, int) {
    return LIBUSB_ERROR_NOT_FOUND;  // no kernel driver bound
}

int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle *, int) { return LIBUSB_SUCCESS; }

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle *, int *config) {
    *config = 1;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle *, int) { return LIBUSB_SUCCESS; }

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle *handle, int interface_number) {
    // Valid interface numbers run from 0 to channels - 1; the claim is logged with the chip's
    // slot.
    if (interface_number >= handle->device->chip.channels) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    g_bus.claims.push_back({handle->device->slot, interface_number});
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle *, int) { return LIBUSB_SUCCESS; }

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle *handle, uint8_t, uint8_t request, uint16_t value,
                                        uint16_t index, unsigned char *data, uint16_t length, unsigned int) {
    // Every request is logged before it takes effect, failed pin reads included.
    g_bus.control.push_back({handle->device->slot, request, value, index});
    if (request == kSetBitModeRequest) {
        // The mode is the value's high byte: 0x0403 selects sync, 0x0103 does not. The pins as
        // they are now become the first sample of the next write.
        g_bus.sync = (value >> 8) == kSyncBitBang;
        g_bus.last_state = g_bus.pins;
    }
    if (request == kReadPinsRequest) {
        // A failed read leaves data untouched.
        if (g_bus.fail_pin_reads || length < 1) {
            return LIBUSB_ERROR_IO;
        }
        data[0] = g_bus.pins;
        return 1;
    }
    return 0;
}

namespace {

// To the host: packets of two status bytes and up to wMaxPacketSize - 2
// samples; a lone status pair when there are none.
int SendSamples(const libusb_device &device, unsigned char *data, int length, int *actual_length) {
    ++g_bus.bulk_in_transfers;
    if (g_bus.fail_bulk_in) {
        return LIBUSB_ERROR_IO;
    }
    const int packet = device.endpoints[0].wMaxPacketSize;
    int at = 0;
    std::size_t taken = 0;
    constexpr int kStatus = sizeof kModemStatus;
    // Do-while, so a read always gets at least one status pair. With 64-byte packets, 100 waiting
    // samples and length 256: 2 + 62 bytes, then 2 + 38, so at ends at 104 with all 100 taken.
    do {
        std::copy(std::begin(kModemStatus), std::end(kModemStatus), data + at);
        at += kStatus;
        const auto room = static_cast<std::size_t>(std::min(packet - kStatus, length - at));
        const std::size_t n = std::min(room, g_bus.waiting.size() - taken);
        std::copy_n(g_bus.waiting.begin() + static_cast<std::ptrdiff_t>(taken), n, data + at);
        taken += n;
        at += static_cast<int>(n);
    } while (taken < g_bus.waiting.size() && length - at > kStatus);
    // Only the samples sent leave the queue; the rest wait for the next read.
    g_bus.waiting.erase(g_bus.waiting.begin(), g_bus.waiting.begin() + static_cast<std::ptrdiff_t>(taken));
    *actual_length = at;
    return LIBUSB_SUCCESS;
}

}  // namespace

namespace {

std::size_t WaitingReadRoom() {
    std::size_t room = 0;
    for (const libusb_transfer *transfer : g_waiting_reads) {
        const int packet = transfer->dev_handle->device->endpoints[0].wMaxPacketSize;
        // Only whole packets count. A 16384-byte read on 64-byte packets holds 256 packets of 62
        // samples, 15872 in all.
        room += static_cast<std::size_t>(transfer->length / packet * (packet - static_cast<int>(sizeof kModemStatus)));
    }
    return room;
}

// A write of states: what the chip takes, all of it unless a full buffer
// toward the host stops it (a timeout, then, with part of it taken).
int TakeStates(const unsigned char *data, int length, int *actual_length) {
    if (g_bus.fail_bulk) {
        return LIBUSB_ERROR_IO;
    }
    // The limit caps every transfer, in sync mode or not.
    int accepted = std::min(length, g_bus.bulk_accept_limit);
    if (g_bus.sync) {
        // Each state applied leaves a sample; a full buffer stops the chip.
        const std::size_t limit = g_bus.sample_buffer + WaitingReadRoom();
        // The min keeps the unsigned subtraction from wrapping. With a buffer of 256, no waiting
        // reads and 200 samples already waiting, at most 56 states are taken.
        const auto room = limit - std::min(limit, g_bus.waiting.size());
        accepted = std::min(accepted, static_cast<int>(room));
        for (int i = 0; i < accepted; ++i) {
            // The sample is the state before this one, so the first sample is the pins at the
            // bit-mode request and every state comes back one place later.
            g_bus.waiting.push_back(g_bus.last_state);
            g_bus.last_state = data[i];
        }
        // Only samples beyond what the waiting reads can take count, the ones that would sit in
        // the chip's own buffer.
        g_bus.most_waiting =
            std::max(g_bus.most_waiting, g_bus.waiting.size() - std::min(g_bus.waiting.size(), WaitingReadRoom()));
    }
    g_bus.bulk_out.insert(g_bus.bulk_out.end(), data, data + accepted);
    g_bus.bulk_transfer_sizes.push_back(accepted);
    *actual_length = accepted;
    // A partial write is a timeout only in sync mode; otherwise it succeeds with a smaller count
    // and the caller must send the rest.
    return accepted < length && g_bus.sync ? LIBUSB_ERROR_TIMEOUT : LIBUSB_SUCCESS;
}

}  // namespace

libusb_transfer *LIBUSB_CALL libusb_alloc_transfer(int) {
    // calloc zero-fills, so fields the caller leaves unset start at zero; libusb_free_transfer
    // releases it with free.
    return static_cast<libusb_transfer *>(std::calloc(1, sizeof(libusb_transfer)));
}

void LIBUSB_CALL libusb_free_transfer(libusb_transfer *transfer) { std::free(transfer); }

int LIBUSB_CALL libusb_submit_transfer(libusb_transfer *transfer) {
    // The endpoint's direction bit decides. A write is taken at once and queued to be reported; an
    // I/O failure is returned from the submit itself, so no callback follows. A read only waits.
    if ((transfer->endpoint & kEndpointIn) == 0) {
        const int result = TakeStates(transfer->buffer, transfer->length, &transfer->actual_length);
        if (result == LIBUSB_ERROR_IO) {
            return result;
        }
        transfer->status = result == LIBUSB_SUCCESS ? LIBUSB_TRANSFER_COMPLETED : LIBUSB_TRANSFER_TIMED_OUT;
        g_finished_writes.push_back(transfer);
        return LIBUSB_SUCCESS;
    }
    g_waiting_reads.push_back(transfer);
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle *, unsigned char) { return LIBUSB_SUCCESS; }

int LIBUSB_CALL libusb_cancel_transfer(libusb_transfer *transfer) {
    // Only waiting reads can be cancelled; a write is already finished and gives not found.
    const auto it = std::find(g_waiting_reads.begin(), g_waiting_reads.end(), transfer);
    if (it == g_waiting_reads.end()) {
        return LIBUSB_ERROR_NOT_FOUND;
    }
    g_waiting_reads.erase(it);
    g_cancelled.push_back(transfer);
    return LIBUSB_SUCCESS;
}

// One event: the first write reported, or the first cancelled transfer, or
// the first waiting read completed with what the chip holds.
int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context *, struct timeval *, int *) {
    libusb_transfer *transfer = nullptr;
    if (!g_finished_writes.empty()) {
        transfer = g_finished_writes.front();
        g_finished_writes.pop_front();
    } else if (!g_cancelled.empty()) {
        transfer = g_cancelled.front();
        g_cancelled.pop_front();
        transfer->status = LIBUSB_TRANSFER_CANCELLED;
        transfer->actual_length = 0;
    } else if (!g_waiting_reads.empty()) {
        transfer = g_waiting_reads.front();
        g_waiting_reads.pop_front();
        const int result =
            SendSamples(*transfer->dev_handle->device, transfer->buffer, transfer->length, &transfer->actual_length);
        transfer->status = result == LIBUSB_SUCCESS ? LIBUSB_TRANSFER_COMPLETED : LIBUSB_TRANSFER_ERROR;
    }
    // The timeout is ignored: with nothing queued the call returns at once and no callback runs.
    if (transfer != nullptr) {
        transfer->callback(transfer);
    }
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle *handle, unsigned char endpoint, unsigned char *data,
                                     int length, int *actual_length, unsigned int) {
    *actual_length = 0;
    // A blocking read goes straight to SendSamples, so with nothing waiting it still returns one
    // status pair.
    if ((endpoint & kEndpointIn) != 0) {
        return SendSamples(*handle->device, data, length, actual_length);
    }
    return TakeStates(data, length, actual_length);
}

}  // extern "C"
