#include "sim/usbfs/ft232r_usbfs.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/chip_ops.h"
#include "sim/ftdi_chip.h"
#include "sim/simulator.h"

namespace ftsim::usbfs {

namespace {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;

// FT232R descriptors (FTDI DS_FT232R, section 8 "Internal EEPROM
// Configuration", default values): USB 2.0 full speed, 8-byte control
// endpoint, 0403:6001, bcdDevice 0600; one configuration, bus powered 90 mA,
// one vendor-specific interface with bulk endpoints 0x81 (IN) and 0x02 (OUT)
// of 64 bytes.
constexpr std::array<std::uint8_t, 18> kDeviceDescriptor = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x08, 0x03,
                                                            0x04, 0x01, 0x60, 0x00, 0x06, 0x01, 0x02, 0x03, 0x01};
constexpr std::array<std::uint8_t, 32> kConfigDescriptor = {
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0xA0, 0x2D,  // configuration
    0x09, 0x04, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x02,  // interface 0
    0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,              // bulk IN 0x81
    0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00};             // bulk OUT 0x02
constexpr std::uint8_t kEndpointIn = 0x81;
constexpr std::uint8_t kEndpointOut = 0x02;

// The control setup packet (USB 2.0, 9.3): request type, request, value,
// index, length; the data stage follows it in the URB's buffer.
constexpr std::size_t kSetupBytes = 8;
constexpr std::uint8_t kDirectionIn = 0x80;
constexpr std::uint8_t kTypeMask = 0x60;
constexpr std::uint8_t kTypeVendor = 0x40;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kDescriptorDevice = 0x01;
constexpr std::uint8_t kDescriptorConfig = 0x02;

// FTDI vendor requests (FTDI AN232B-xx; the numbers libftdi sends).
constexpr std::uint8_t kSioReset = 0x00;  // wValue 0: reset, 1: purge host to chip, 2: purge chip to host
constexpr std::uint8_t kSioSetBaudRate = 0x03;
constexpr std::uint8_t kSioPollModemStatus = 0x05;
constexpr std::uint8_t kSioSetLatencyTimer = 0x09;
constexpr std::uint8_t kSioGetLatencyTimer = 0x0A;
constexpr std::uint8_t kSioSetBitMode = 0x0B;  // wValue: mask | mode << 8
constexpr std::uint8_t kSioReadPins = 0x0C;
constexpr std::uint16_t kResetChip = 0;
constexpr std::uint16_t kPurgeFromHost = 1;
constexpr std::uint16_t kPurgeToHost = 2;

// What a REAPURBNDELAY finding nothing ready waits at most for the next URB
// to complete before it answers "nothing yet": libusb polls the node again at
// once (the emulated node is always ready), so this keeps it from spinning,
// and short enough that libusb's own transfer timeouts keep their time.
constexpr auto kReapWait = std::chrono::milliseconds(2);

struct Urb {
    UMockdevIoctlData *data = nullptr;    // the client's struct usbdevfs_urb
    UMockdevIoctlData *buffer = nullptr;  // its buffer, resolved
    gulong client_addr = 0;
    std::uint8_t type = 0;
    std::uint8_t endpoint = 0;
    std::size_t length = 0;
    bool ready = false;  // outcome known: completes at `due`
    Time due{};
    int status = 0;  // 0 or a negative errno, as usbfs reports it
    std::size_t actual = 0;
    bool in_chip = false;     // a bulk IN request open in the chip
    bool cut = false;         // loses its last packet (FaultKind::kShort)
    std::uint32_t taken = 0;  // bulk OUT: bytes the chip took

    [[nodiscard]] usbdevfs_urb &Fields() const { return *reinterpret_cast<usbdevfs_urb *>(data->data); }
    [[nodiscard]] std::uint8_t *Bytes() const { return buffer != nullptr ? buffer->data : nullptr; }
};

struct Counts {
    unsigned long control = 0;
    unsigned long bulk_out = 0;
    unsigned long bulk_in = 0;
    unsigned long timer_waits = 0;
    // Bulk OUT URBs the chip could not take at once: its engine stopped for
    // want of room toward the host (no read waiting, or not enough).
    unsigned long engine_stops = 0;
    unsigned long detached = 0;
    unsigned long async_modes = 0;  // bit mode set to asynchronous bit-bang
    unsigned long sync_modes = 0;   // to synchronous bit-bang
};

class Device {
public:
    explicit Device(const Options &options) : options_(options), driver_(options.kernel_driver) {
        Simulator &sim = Sim();
        sim.to_host = &in_;
        in_.Purge(Clock::now());
        ChipOpen(sim);
    }
    gboolean Handle(UMockdevIoctlClient *client);
    [[nodiscard]] const Counts &Tally() const { return counts_; }
    [[nodiscard]] const Options &Settings() const { return options_; }

private:
    void Submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void Reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg, bool wait);
    void Discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg);
    void Control(Urb &urb);
    void BulkOut(Urb &urb, Time now);
    void Advance(Time now);
    void Feed(Time now);
    [[nodiscard]] std::optional<Time> NextDue() const;
    void Unplug(Time now);
    Urb *Reapable(Time now);

    Options options_;
    std::string driver_;
    bool claimed_ = false;
    bool gone_ = false;
    bool cut_pending_ = false;   // the short-transfer fault waits for a request that carries samples
    bool fail_pending_ = false;  // the failed-transfer fault waits for a bulk OUT URB
    unsigned halted_ = 0;        // the endpoint stalled until a CLEAR_HALT (0: none)
    bool last_reap_found_ = false;
    unsigned long bulk_urbs_ = 0;
    BulkIn in_;
    std::deque<std::unique_ptr<Urb>> urbs_;  // submitted, not reaped, in order
    Counts counts_;
};

Device *g_device = nullptr;

long CostMicros() { return Sim().latency_us; }

void Done(UMockdevIoctlClient *client, long result, int error) {
    umockdev_ioctl_client_complete(client, result, error);
}

UMockdevIoctlData *Resolve(UMockdevIoctlData *data, std::size_t offset, std::size_t length) {
    GError *error = nullptr;
    UMockdevIoctlData *resolved = umockdev_ioctl_data_resolve(data, offset, length, &error);
    if (error != nullptr) {
        std::fprintf(stderr, "usbfs: %s\n", error->message);
        g_error_free(error);
        return nullptr;
    }
    return resolved;
}

gboolean Device::Handle(UMockdevIoctlClient *client) {
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
        Reap(client, arg, request == USBDEVFS_REAPURB);
        return TRUE;
    }
    if (gone_) {
        Done(client, -1, ENODEV);
        return TRUE;
    }
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData *caps = Resolve(arg, 0, sizeof(std::uint32_t));
        const std::uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_ZERO_PACKET;
        std::memcpy(caps->data, &value, sizeof value);
        Done(client, 0, 0);
        g_object_unref(caps);
        return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData *number = Resolve(arg, 0, sizeof(unsigned));
        unsigned interface = 0;
        std::memcpy(&interface, number->data, sizeof interface);
        g_object_unref(number);
        if (interface != 0) {
            Done(client, -1, ENOENT);
        } else if (request == USBDEVFS_CLAIMINTERFACE && !driver_.empty()) {
            Done(client, -1, EBUSY);  // the kernel's driver holds it
        } else {
            claimed_ = request == USBDEVFS_CLAIMINTERFACE;
            Done(client, 0, 0);
        }
        return TRUE;
    }
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData *get = Resolve(arg, 0, sizeof(usbdevfs_getdriver));
        auto *fields = reinterpret_cast<usbdevfs_getdriver *>(get->data);
        if (driver_.empty() || fields->interface != 0) {
            Done(client, -1, ENODATA);
        } else {
            std::snprintf(fields->driver, sizeof fields->driver, "%s", driver_.c_str());
            Done(client, 0, 0);
        }
        g_object_unref(get);
        return TRUE;
    }
    case USBDEVFS_IOCTL: {
        UMockdevIoctlData *command = Resolve(arg, 0, sizeof(usbdevfs_ioctl));
        const auto *fields = reinterpret_cast<const usbdevfs_ioctl *>(command->data);
        const int code = fields->ioctl_code;
        const int ifno = fields->ifno;
        g_object_unref(command);
        if (code == static_cast<int>(USBDEVFS_DISCONNECT)) {
            if (driver_.empty() || ifno != 0) {
                Done(client, -1, ENODATA);
            } else {
                driver_.clear();
                ++counts_.detached;
                Done(client, 0, 0);
            }
        } else if (code == static_cast<int>(USBDEVFS_CONNECT)) {
            Done(client, 0, 0);
        } else {
            Done(client, -1, ENOTTY);
        }
        return TRUE;
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        if (!driver_.empty()) {
            driver_.clear();
            ++counts_.detached;
        }
        claimed_ = true;
        Done(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_CLEAR_HALT: {
        UMockdevIoctlData *number = Resolve(arg, 0, sizeof(unsigned));
        unsigned endpoint = 0;
        std::memcpy(&endpoint, number->data, sizeof endpoint);
        g_object_unref(number);
        if (endpoint == halted_) {
            halted_ = 0;
        }
        Done(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_RESET:
    case USBDEVFS_RESETEP: Done(client, 0, 0); return TRUE;
    case USBDEVFS_SUBMITURB: Submit(client, arg); return TRUE;
    case USBDEVFS_DISCARDURB: Discard(client, arg); return TRUE;
    default: Done(client, -1, ENOTTY); return TRUE;
    }
}

void Device::Submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
    const Time now = Clock::now();
    UMockdevIoctlData *data = Resolve(arg, 0, sizeof(usbdevfs_urb));
    if (data == nullptr) {
        Done(client, -1, EFAULT);
        return;
    }
    auto urb = std::make_unique<Urb>();
    urb->data = data;
    urb->client_addr = data->client_addr;  // the argument itself now points to the local copy
    const usbdevfs_urb &fields = urb->Fields();
    urb->type = fields.type;
    urb->endpoint = fields.endpoint;
    urb->length = fields.buffer_length > 0 ? static_cast<std::size_t>(fields.buffer_length) : 0;
    if (urb->length != 0) {
        urb->buffer = Resolve(data, offsetof(usbdevfs_urb, buffer), urb->length);
    }
    Advance(now);
    const bool bulk = urb->type == USBDEVFS_URB_TYPE_BULK;
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->endpoint == 0 && urb->length >= kSetupBytes) {
        ++counts_.control;
        urb->due = now + std::chrono::microseconds(CostMicros());
        Control(*urb);
        urb->ready = true;
    } else if (bulk && (urb->endpoint == kEndpointOut || urb->endpoint == kEndpointIn)) {
        ++bulk_urbs_;
        const Fault &fault = options_.fault;
        if (fault.kind == FaultKind::kGone && bulk_urbs_ >= fault.urb) {
            Unplug(now);
            g_object_unref(data);
            Done(client, -1, ENODEV);
            return;
        }
        const bool struck = fault.urb == bulk_urbs_;
        if (struck && fault.kind == FaultKind::kStall) {
            halted_ = urb->endpoint;
        }
        fail_pending_ = fail_pending_ || (struck && fault.kind == FaultKind::kFail);
        const bool fails = fail_pending_ && urb->endpoint == kEndpointOut;
        if (urb->endpoint == halted_ || fails) {
            urb->status = fails ? -EPROTO : -EPIPE;
            urb->due = now + std::chrono::microseconds(CostMicros());
            urb->ready = true;
            fail_pending_ = fail_pending_ && !fails;
        } else if (urb->endpoint == kEndpointOut) {
            cut_pending_ = cut_pending_ || (struck && fault.kind == FaultKind::kShort);
            ++counts_.bulk_out;
            BulkOut(*urb, now);
        } else {
            ++counts_.bulk_in;
            urb->cut = (struck && fault.kind == FaultKind::kShort) || cut_pending_;
            cut_pending_ = false;
            urb->in_chip = true;
            in_.Open(urb->length, now);
            Feed(now);
        }
    } else {
        g_object_unref(data);
        Done(client, -1, EINVAL);
        return;
    }
    urbs_.push_back(std::move(urb));
    Done(client, 0, 0);
}

// A control transfer's outcome: the FTDI vendor requests, and the standard
// GET_DESCRIPTOR; anything else is stalled.
void Device::Control(Urb &urb) {
    Simulator &sim = Sim();
    std::uint8_t *bytes = urb.Bytes();
    const std::uint8_t type = bytes[0];
    const std::uint8_t request = bytes[1];
    const auto value = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8u);
    const auto index = static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8u);
    const std::size_t room = urb.length - kSetupBytes;
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(bytes[6] | bytes[7] << 8u), room);
    std::uint8_t *reply = bytes + kSetupBytes;
    const auto answer = [&](const std::uint8_t *from, std::size_t n) {
        urb.actual = std::min(n, wanted);
        std::memcpy(reply, from, urb.actual);
    };
    if ((type & kTypeMask) != kTypeVendor) {
        if (type == kDirectionIn && request == kGetDescriptor && value >> 8u == kDescriptorDevice) {
            answer(kDeviceDescriptor.data(), kDeviceDescriptor.size());
        } else if (type == kDirectionIn && request == kGetDescriptor && value >> 8u == kDescriptorConfig) {
            answer(kConfigDescriptor.data(), kConfigDescriptor.size());
        } else {
            urb.status = -EPIPE;
        }
        return;
    }
    switch (request) {
    case kSioReset:
        ChipPurge(sim, value == kResetChip || value == kPurgeToHost, value == kResetChip || value == kPurgeFromHost);
        return;
    case kSioSetBaudRate: sim.baud = BaudFromDivisor(value, index); return;
    case kSioSetLatencyTimer: in_.SetLatencyTimer(value & 0xFFu); return;
    case kSioGetLatencyTimer: {
        const auto ms = static_cast<std::uint8_t>(in_.LatencyTimer());
        answer(&ms, 1);
        return;
    }
    case kSioSetBitMode:
        if (!ChipSetBitMode(sim, static_cast<std::uint8_t>(value & 0xFFu), static_cast<std::uint8_t>(value >> 8u))) {
            urb.status = -EPIPE;
        } else if (sim.bitbang) {
            ++(sim.sync ? counts_.sync_modes : counts_.async_modes);
        }
        return;
    case kSioReadPins: {
        const std::uint8_t pins = sim.ReadPins();
        answer(&pins, 1);
        return;
    }
    case kSioPollModemStatus: {
        const std::array<std::uint8_t, 2> status = {BulkIn::kModemStatus, BulkIn::kLineStatus};
        answer(status.data(), status.size());
        return;
    }
    default:
        // Modem and flow control, data format, event and error characters:
        // accepted, nothing to do for bit-bang.
        if ((type & kDirectionIn) != 0) {
            std::memset(reply, 0, wanted);
            urb.actual = wanted;
        }
        return;
    }
}

// The bytes reach the chip one USB round trip after the submission (the
// same cost as a control request), behind those of earlier OUT URBs; the URB
// completes once its last byte is in the chip's FIFO.
void Device::BulkOut(Urb &urb, Time now) {
    Simulator &sim = Sim();
    for (const auto &earlier : urbs_) {
        if (earlier.get() == &urb) {
            break;
        }
        if (earlier->endpoint == kEndpointOut && earlier->type == USBDEVFS_URB_TYPE_BULK && !earlier->ready) {
            return;  // queued behind it: fed when it is done
        }
    }
    const auto arrival = urb.taken == 0 ? now + std::chrono::microseconds(CostMicros()) : now;
    const auto rest = static_cast<std::uint32_t>(urb.length - urb.taken);
    const ChipWriteResult result = ChipWrite(sim, urb.Bytes() + urb.taken, rest, arrival);
    urb.taken += result.taken;
    if (!ChipDrained(sim) || urb.taken < urb.length) {
        ++counts_.engine_stops;
    }
    if (urb.taken == urb.length) {
        urb.ready = true;
        urb.actual = urb.length;
        urb.due = std::max(result.in_fifo, now);
    }
}

void Device::Advance(Time now) {
    for (;;) {
        Urb *first_in = nullptr;
        for (const auto &urb : urbs_) {
            if (urb->in_chip && !urb->ready) {
                first_in = urb.get();
                break;
            }
        }
        if (first_in == nullptr || in_.FirstEnds() > now) {
            return;
        }
        const Time ends = in_.FirstEnds();
        const unsigned long waits = in_.TimerWaits();
        std::vector<std::uint8_t> bytes = in_.EndFirst();
        counts_.timer_waits += in_.TimerWaits() - waits;
        if (first_in->cut) {
            // The last packet that carries samples lost, and what follows
            // it; a request with none passes the fault on to the next.
            const std::size_t last = (bytes.size() - 1) / kPacketBytes * kPacketBytes;
            if (bytes.size() - last > kStatusBytes) {
                bytes.resize(last);
            } else if (last != 0) {
                bytes.resize(last - kPacketBytes);
            } else {
                cut_pending_ = true;
            }
        }
        const std::size_t n = std::min(bytes.size(), first_in->length);
        std::memcpy(first_in->Bytes(), bytes.data(), n);
        first_in->actual = n;
        first_in->due = ends;
        first_in->ready = true;
        Feed(now);
    }
}

// Room toward the host again (samples sent, or a request opened to take
// them): the stalled engine goes on, then the OUT URBs waiting behind it.
void Device::Feed(Time now) {
    Simulator &sim = Sim();
    ChipResume(sim);
    if (!ChipDrained(sim)) {
        return;
    }
    for (const auto &urb : urbs_) {
        if (urb->endpoint == kEndpointOut && urb->type == USBDEVFS_URB_TYPE_BULK && !urb->ready) {
            BulkOut(*urb, now);
            return;
        }
    }
}

std::optional<Time> Device::NextDue() const {
    std::optional<Time> next;
    for (const auto &urb : urbs_) {
        if (urb->ready && (!next || urb->due < *next)) {
            next = urb->due;
        }
    }
    if (in_.AnyOpen()) {
        const Time ends = in_.FirstEnds();
        if (!next || ends < *next) {
            next = ends;
        }
    }
    return next;
}

Urb *Device::Reapable(Time now) {
    Urb *best = nullptr;
    for (const auto &urb : urbs_) {
        if (urb->ready && urb->due <= now && (best == nullptr || urb->due < best->due)) {
            best = urb.get();
        }
    }
    return best;
}

void Device::Reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg, bool wait) {
    Time now = Clock::now();
    Advance(now);
    Urb *urb = Reapable(now);
    // Nothing yet: wait for the next completion, a little at a time unless
    // the call itself waits. libusb reaps until "nothing yet", then goes
    // back to its caller, then polls the node: the wait stands for that poll,
    // so a reap right after one that found a URB answers at once.
    const bool after_found = last_reap_found_;
    while (urb == nullptr && !gone_ && (wait || !after_found)) {
        const std::optional<Time> next = NextDue();
        if (!next && !wait) {
            break;
        }
        const Time limit = now + kReapWait;
        const Time until = next ? std::min(*next, wait ? *next : limit) : limit;
        std::this_thread::sleep_until(until);
        now = Clock::now();
        Advance(now);
        urb = Reapable(now);
        if (!wait && now >= limit) {
            break;
        }
    }
    last_reap_found_ = urb != nullptr;
    if (urb == nullptr) {
        Done(client, -1, gone_ ? ENODEV : EAGAIN);
        return;
    }
    UMockdevIoctlData *pointer = Resolve(arg, 0, sizeof(void *));
    usbdevfs_urb &fields = urb->Fields();
    fields.status = urb->status;
    fields.actual_length = static_cast<int>(urb->actual);
    umockdev_ioctl_data_set_ptr(pointer, 0, urb->data);
    Done(client, 0, 0);
    g_object_unref(pointer);
    const auto it = std::find_if(urbs_.begin(), urbs_.end(), [urb](const auto &held) { return held.get() == urb; });
    g_object_unref(urb->data);
    urbs_.erase(it);
}

void Device::Discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg) {
    const gulong address = *reinterpret_cast<const gulong *>(arg->data);
    const Time now = Clock::now();
    Advance(now);
    for (const auto &urb : urbs_) {
        if (urb->client_addr != address) {
            continue;
        }
        if (urb->ready) {
            break;  // completed already: the caller reaps it as it is
        }
        if (urb->in_chip) {
            in_.CancelFirst();
        }
        urb->status = -ENOENT;
        urb->ready = true;
        urb->due = now;
        Done(client, 0, 0);
        return;
    }
    Done(client, -1, EINVAL);
}

// Unplugged: the URBs in flight end with -ESHUTDOWN (reaped as usual), every
// other request fails with ENODEV.
void Device::Unplug(Time now) {
    gone_ = true;
    for (const auto &urb : urbs_) {
        if (!urb->ready) {
            urb->status = -ESHUTDOWN;
            urb->actual = 0;
            urb->ready = true;
            urb->due = now;
        }
    }
}

gboolean OnIoctl(UMockdevIoctlBase * /*handler*/, UMockdevIoctlClient *client, gpointer device) {
    return static_cast<Device *>(device)->Handle(client);
}

std::string Hex(const std::uint8_t *bytes, std::size_t n) {
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

}  // namespace

std::string DeviceRecord() {
    std::vector<std::uint8_t> descriptors(kDeviceDescriptor.begin(), kDeviceDescriptor.end());
    descriptors.insert(descriptors.end(), kConfigDescriptor.begin(), kConfigDescriptor.end());
    const std::string hex = Hex(descriptors.data(), descriptors.size());
    std::string record = std::string("P: ") + (kSysfsPath + std::strlen("/sys")) + "\n";
    record += "N: bus/usb/001/002=" + hex + "\n";
    record +=
        "E: SUBSYSTEM=usb\n"
        "E: DEVTYPE=usb_device\n"
        "E: DEVNAME=/dev/bus/usb/001/002\n"
        "E: BUSNUM=001\n"
        "E: DEVNUM=002\n"
        "E: PRODUCT=403/6001/600\n"
        "E: DRIVER=usb\n"
        "A: busnum=1\n"
        "A: devnum=2\n"
        "A: devpath=1\n"
        "A: speed=12\n"
        "A: bConfigurationValue=1\n"
        "A: bNumConfigurations=1\n"
        "A: bNumInterfaces= 1\n"
        "A: bMaxPacketSize0=8\n"
        "A: idVendor=0403\n"
        "A: idProduct=6001\n"
        "A: bcdDevice=0600\n"
        "A: manufacturer=FTDI\n"
        "A: product=FT232R USB UART\n"
        "A: version= 2.00\n";
    record += "H: descriptors=" + hex + "\n";
    return record;
}

bool ReadOptions(Options &options) {
    if (const char *fault = std::getenv("FTSIM_USB_FAULT")) {
        struct Named {
            const char *name;
            FaultKind kind;
        };
        constexpr std::array kKinds{Named{"stall", FaultKind::kStall}, Named{"fail", FaultKind::kFail},
                                    Named{"short", FaultKind::kShort}, Named{"gone", FaultKind::kGone}};
        const char *colon = std::strchr(fault, ':');
        char *end = nullptr;
        const unsigned long n = colon != nullptr ? std::strtoul(colon + 1, &end, 10) : 0;
        for (const Named &named : kKinds) {
            if (colon != nullptr && std::strncmp(fault, named.name, static_cast<std::size_t>(colon - fault)) == 0 &&
                std::strlen(named.name) == static_cast<std::size_t>(colon - fault)) {
                options.fault = {named.kind, n};
            }
        }
        if (options.fault.kind == FaultKind::kNone || n == 0 || end == nullptr || *end != '\0') {
            std::fprintf(stderr,
                         "usbfs: FTSIM_USB_FAULT=\"%s\": expected stall:N, fail:N, short:N or gone:N (N from 1: the "
                         "N-th bulk URB)\n",
                         fault);
            return false;
        }
    }
    if (const char *driver = std::getenv("FTSIM_USB_DRIVER")) {
        options.kernel_driver = driver;
    }
    if (const char *counts = std::getenv("FTSIM_USB_COUNTS")) {
        options.counts_file = counts;
    }
    return true;
}

UMockdevIoctlBase *NewHandler(const Options &options) {
    g_device = new Device(options);
    UMockdevIoctlBase *handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(OnIoctl), g_device);
    return handler;
}

void WriteCounts() {
    if (g_device == nullptr || g_device->Settings().counts_file.empty()) {
        return;
    }
    std::FILE *file = std::fopen(g_device->Settings().counts_file.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "usbfs: FTSIM_USB_COUNTS: cannot write %s\n", g_device->Settings().counts_file.c_str());
        return;
    }
    const Counts &c = g_device->Tally();
    std::fprintf(file,
                 "control %lu\nbulk_out %lu\nbulk_in %lu\ntimer_waits %lu\nengine_stops %lu\ndetached %lu\n"
                 "async_modes %lu\nsync_modes %lu\n",
                 c.control, c.bulk_out, c.bulk_in, c.timer_waits, c.engine_stops, c.detached, c.async_modes,
                 c.sync_modes);
    std::fclose(file);
}

}  // namespace ftsim::usbfs
