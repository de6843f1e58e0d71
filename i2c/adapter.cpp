// Pin access: the adapter's driver library, bound at run time by name. One
// FT_Write per run of pin states, one FT_GetBitMode per sample.
#include "i2c/adapter.h"

#include "adapters/d2xx_api.h"
#include "platform/dynlib.h"

namespace adapter {

namespace {

constexpr int kAdapterIndex = 0;  // first adapter on the USB bus

// The driver reads the samples in USB requests of its transfer size, and a
// request that its packets do not fill waits for the chip's latency timer to
// send a short packet: 2 ms at the shortest (16 ms by default). Without
// FT_SetUSBParameters every burst's last request waits for it, so it is set
// to the shortest. Requests sized to the burst end when their last packet
// comes, and the timer is left at its default: it restarts at every packet,
// so 16 ms never run out between one burst's states and the next's, where a
// 2 ms timer runs out in the USB round trips between them and cuts the next
// burst's first packet short (its request then waits for the timer).
constexpr unsigned char kLatencyTimerMs = D2XX_LATENCY_MIN;
// Each 64-byte USB packet carries 2 status bytes and 62 samples.
constexpr std::size_t kPacketSamples = D2XX_USB_PACKET - 2;
// Samples come back within a few milliseconds of their states; a read that
// is still short after this long means the adapter is gone.
constexpr std::uint32_t kReadTimeoutMs = 500;
constexpr std::uint32_t kWriteTimeoutMs = 500;

// The bit mode the adapter is in. kUnknown after a failed burst, or a mode
// switch that did not finish: whichever mode comes next is set again (a chip
// left in synchronous mode would fill its buffer with samples of the
// conditions' states and stop), and the chip's buffers are purged.
enum class Mode { kAsync, kSync, kMpsse, kUnknown };

// The library's entry points and the open adapter. Bound once by Open and
// never released; the library's own module handle is not kept.
struct Adapter {
    D2XX_EntryPoints entry{};
    bool has_bursts = false;  // every optional entry point was found
    Chip chip = Chip::kBitBangOnly;
    FT_HANDLE handle = nullptr;
    std::uint32_t baud = 0;       // as last accepted
    std::uint32_t open_baud = 0;  // the conditions' pace, given to Open
    Mode mode = Mode::kAsync;
    pins::State outputs = pins::kOutputs;  // the direction mask as last set
    // The chip may hold samples from before the open (a program stopped
    // mid-burst): purged at the first switch to synchronous mode.
    bool stale_samples = true;
    bool bus_known_free = false;
    bool burst_ready = false;        // timeouts and latency timer set
    bool mpsse_ready = false;        // timeouts set
    std::uint32_t request_size = 0;  // as last set (0: the driver's own)
    // A write came back short (the write timeout passed with bytes not
    // taken): the chip takes no more, and every further write would wait the
    // timeout too. No write is tried again until the next Open.
    bool writes_refused = false;
};
Adapter g_adapter;
bool g_library_missing = false;

// Every entry point of the interface's list, found by name. False if a
// required one is missing; bursts are used only if every optional one is
// there; a tuning one is used where it is there.
[[nodiscard]] bool BindEntryPoints(void *library, Adapter &a) {
    bool required = true;
    bool optional = true;
#define D2XX_BIND(name, use, parameters)                                                     \
    a.entry.name = reinterpret_cast<decltype(a.entry.name)>(DYNLIB_Resolve(library, #name)); \
    if (a.entry.name == nullptr) {                                                           \
        required = required && (use) != D2XX_REQUIRED;                                       \
        optional = optional && (use) != D2XX_OPTIONAL;                                       \
    }
    D2XX_ENTRY_POINTS(D2XX_BIND)
#undef D2XX_BIND
    a.has_bursts = optional;
    return required;
}

// The chip as the library names it; bit-bang only where it does not say.
[[nodiscard]] Chip ChipFromLibrary(const Adapter &a) {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    char serial[16] = {};       // the library's sizes
    char description[64] = {};  // NOLINT(modernize-avoid-c-arrays)
    if (a.entry.FT_GetDeviceInfo == nullptr ||
        a.entry.FT_GetDeviceInfo(a.handle, &type, &id, serial, description, nullptr) != D2XX_OK) {
        return Chip::kBitBangOnly;
    }
    switch (type) {
    case D2XX_DEVICE_232H: return Chip::kFt232h;
    case D2XX_DEVICE_2232H: return Chip::kFt2232h;
    case D2XX_DEVICE_4232H: return Chip::kFt4232h;
    default: return Chip::kBitBangOnly;
    }
}

// The fixed waveforms' path follows the state above: after every change of
// the entry points, the mode, the pace or the bus state.
void Refresh() {
    const Adapter &a = g_adapter;
    const bool ready = a.mode == Mode::kAsync && a.outputs == pins::kOutputs && !a.bus_known_free &&
                       a.baud == a.open_baud && !a.writes_refused;
    detail::g_path.write_at_open_pace = ready ? a.entry.FT_Write : nullptr;
    detail::g_path.get_bit_mode = a.entry.FT_GetBitMode;
    detail::g_path.handle = a.handle;
}

void SetMode(Mode mode) {
    g_adapter.mode = mode;
    Refresh();
}

// The library loaded and bound, adapter 0 opened in asynchronous bit-bang
// mode at `open_baud`, or at `burst_baud` with no mode set yet (the first
// burst sets synchronous mode). Whatever an earlier Open left is forgotten.
[[nodiscard]] bool Connect(std::uint32_t open_baud, std::uint32_t burst_baud) {
    g_adapter = Adapter{};
    g_adapter.open_baud = open_baud;
    void *const library = DYNLIB_Load(D2XX_LIBRARY);
    g_library_missing = library == nullptr;
    if (library == nullptr) {
        return false;
    }
    Adapter &a = g_adapter;
    if (!BindEntryPoints(library, a)) {
        return false;
    }
    a.mode = Mode::kUnknown;
    const bool bursts_first = burst_baud != 0 && a.has_bursts;
    const std::uint32_t baud = bursts_first ? burst_baud : open_baud;
    if (a.entry.FT_Open(kAdapterIndex, &a.handle) != D2XX_OK) {
        return false;
    }
    a.chip = ChipFromLibrary(a);
    if (a.entry.FT_SetBaudRate(a.handle, baud) != D2XX_OK) {
        return false;
    }
    a.baud = baud;
    if (bursts_first) {
        return true;
    }
    if (a.entry.FT_SetBitMode(a.handle, pins::kOutputs, D2XX_MODE_ASYNC_BITBANG) != D2XX_OK) {
        return false;
    }
    a.mode = Mode::kAsync;
    return true;
}

}  // namespace

namespace detail {
Path g_path;
}  // namespace detail

bool Open(std::uint32_t open_baud, std::uint32_t burst_baud) {
    const bool bound = Connect(open_baud, burst_baud);
    Refresh();
    return bound;
}

const char *MissingLibrary() { return g_library_missing ? D2XX_LIBRARY : nullptr; }

namespace {

// The adapter switched to `mode`. The chip's buffers are purged where they
// may hold something: after a failed burst (states a stalled engine kept,
// samples not read), or samples from before the open. After a burst whose
// samples all came back they hold nothing, and a purge would cost two USB
// control requests (reset RX, reset TX) for nothing. The mode is unknown
// until every call has succeeded.
[[nodiscard]] bool Switch(Mode mode, unsigned char bit_mode) {
    Adapter &a = g_adapter;
    const bool purge = a.mode == Mode::kUnknown || (mode == Mode::kSync && a.stale_samples);
    SetMode(Mode::kUnknown);
    if (a.entry.FT_SetBitMode(a.handle, pins::kOutputs, bit_mode) != D2XX_OK ||
        (purge && a.entry.FT_Purge(a.handle, D2XX_PURGE_RX | D2XX_PURGE_TX) != D2XX_OK)) {
        return false;
    }
    a.stale_samples = a.stale_samples && !purge;
    a.outputs = pins::kOutputs;
    SetMode(mode);
    return true;
}

// Back to asynchronous bit-bang for the conditions: no samples pile up.
[[nodiscard]] bool UseAsync() {
    const Adapter &a = g_adapter;
    return (a.mode == Mode::kAsync && a.outputs == pins::kOutputs) || Switch(Mode::kAsync, D2XX_MODE_ASYNC_BITBANG);
}

[[nodiscard]] bool UseSync() {
    Adapter &a = g_adapter;
    if (a.mode == Mode::kSync && a.outputs == pins::kOutputs) {
        return true;
    }
    if (!a.burst_ready) {
        // The timeouts are kept by the driver (no USB traffic); the timer is
        // the chip's (a control request), set only where requests are not sized.
        const bool timer =
            a.entry.FT_SetUSBParameters != nullptr || a.entry.FT_SetLatencyTimer(a.handle, kLatencyTimerMs) == D2XX_OK;
        if (!timer || a.entry.FT_SetTimeouts(a.handle, kReadTimeoutMs, kWriteTimeoutMs) != D2XX_OK) {
            return false;
        }
        a.burst_ready = true;
    }
    return Switch(Mode::kSync, D2XX_MODE_SYNC_BITBANG);
}

// The driver's read request sized to the burst's whole packets of samples, so
// that the last packet fills it and it ends without the latency timer. Set
// only when it changes (the driver drops what it holds, and there is
// nothing: the samples were purged). Without FT_SetUSBParameters the driver
// keeps its own size.
[[nodiscard]] bool SizeRequest(std::size_t samples) {
    Adapter &a = g_adapter;
    if (a.entry.FT_SetUSBParameters == nullptr) {
        return true;
    }
    const std::size_t packets = (samples + kPacketSamples - 1) / kPacketSamples;
    const auto size = static_cast<std::uint32_t>(packets * D2XX_USB_PACKET);
    if (size == a.request_size || size > D2XX_TRANSFER_MAX) {
        return true;
    }
    if (a.entry.FT_SetUSBParameters(a.handle, size, size) != D2XX_OK) {
        return false;
    }
    a.request_size = size;
    return true;
}

}  // namespace

namespace {

// Exactly `count` bytes through FT_Read. It hands over what has come when
// its timeout passes: a read that brings nothing new means they are not
// coming. The mode is unknown after a failure.
[[nodiscard]] bool ReadAll(std::uint8_t *bytes, std::size_t count) {
    const Adapter &a = g_adapter;
    std::size_t have = 0;
    while (have < count) {
        std::uint32_t got = 0;
        if (a.entry.FT_Read(a.handle, bytes + have, static_cast<std::uint32_t>(count - have), &got) != D2XX_OK ||
            got == 0 || got > count - have) {
            SetMode(Mode::kUnknown);
            return false;
        }
        have += got;
    }
    return true;
}

}  // namespace

bool HasBursts() { return g_adapter.has_bursts; }

Chip ChipOf() { return g_adapter.chip; }

bool HasMpsse() { return g_adapter.has_bursts && g_adapter.chip != Chip::kBitBangOnly; }

bool InMpsse() { return g_adapter.mode == Mode::kMpsse; }

bool MpsseWrite(const std::uint8_t *commands, std::size_t count) {
    Adapter &a = g_adapter;
    if (!HasMpsse() || a.writes_refused) {
        return false;
    }
    if (a.mode != Mode::kMpsse) {
        if (!a.mpsse_ready) {
            // The replies end with a send-immediate: no latency timer to shorten.
            if (a.entry.FT_SetTimeouts(a.handle, kReadTimeoutMs, kWriteTimeoutMs) != D2XX_OK) {
                return false;
            }
            a.mpsse_ready = true;
        }
        SetMode(Mode::kUnknown);  // purged on the way in
        if (!Switch(Mode::kMpsse, D2XX_MODE_MPSSE)) {
            return false;
        }
    }
    if (!detail::WriteThrough(a.entry.FT_Write, a.handle, commands, count)) {
        SetMode(Mode::kUnknown);
        return false;
    }
    return true;
}

void MpsseLost() { SetMode(Mode::kUnknown); }

bool MpsseRead(std::uint8_t *replies, std::size_t count) { return ReadAll(replies, count); }

bool BusKnownFree() { return g_adapter.bus_known_free; }

void SetBusKnownFree(bool free) {
    g_adapter.bus_known_free = free;
    Refresh();
}

BurstResult Burst(const pins::State *states, std::size_t count, pins::State *samples) {
    Adapter &a = g_adapter;
    if (!a.has_bursts || a.writes_refused || !UseSync() || !SizeRequest(count)) {
        return BurstResult::kNotSent;
    }
    if (!detail::WriteThrough(a.entry.FT_Write, a.handle, states, count)) {
        SetMode(Mode::kUnknown);
        return BurstResult::kNotSent;
    }
    return ReadAll(samples, count) ? BurstResult::kDone : BurstResult::kSamplesLost;
}

bool Write(const pins::State *states, std::size_t count) {
    if (g_adapter.entry.FT_Write == nullptr || g_adapter.writes_refused) {
        return false;  // link not open, or the chip takes no more bytes
    }
    if (g_adapter.bus_known_free) {
        g_adapter.bus_known_free = false;  // the caller may leave the bus anywhere
        Refresh();
    }
    if (!UseAsync()) {
        return false;
    }
    return detail::WriteThrough(g_adapter.entry.FT_Write, g_adapter.handle, states, count);
}

namespace {

// The direction mask changed in asynchronous mode. A refusal leaves the
// pins' directions unknown: the next write or burst sets them again.
[[nodiscard]] bool SetOutputs(pins::State outputs) {
    Adapter &a = g_adapter;
    if (outputs == a.outputs) {
        return true;
    }
    if (a.entry.FT_SetBitMode(a.handle, outputs, D2XX_MODE_ASYNC_BITBANG) != D2XX_OK) {
        SetMode(Mode::kUnknown);
        return false;
    }
    a.outputs = outputs;
    Refresh();
    return true;
}

}  // namespace

bool SetPins(pins::State outputs, pins::State levels) {
    Adapter &a = g_adapter;
    if (a.entry.FT_Write == nullptr) {
        return false;  // link not open
    }
    if (a.mode != Mode::kAsync && !UseAsync()) {
        return false;
    }
    if (a.bus_known_free) {
        SetBusKnownFree(false);
    }
    // Pins let go become inputs before the write, and pins taken become
    // outputs after it, so neither is driven for a moment to a level not
    // asked. The levels go once more after pins were taken, in case new
    // outputs did not keep what was written while they were inputs.
    const pins::State taken = static_cast<pins::State>(outputs & ~a.outputs);
    const auto write = [&a, &levels] { return detail::WriteThrough(a.entry.FT_Write, a.handle, &levels, 1); };
    return SetOutputs(a.outputs & outputs) && write() && SetOutputs(outputs) && (taken == 0 || write());
}

namespace detail {

bool ShortWrite() {
    g_adapter.writes_refused = true;
    Refresh();
    return false;
}

bool WriteAtOpenPaceAfterSetUp(const pins::State *states, std::size_t count) {
    static_cast<void>(Pace(g_adapter.open_baud));  // a refusal shows in the write
    return Write(states, count);
}

}  // namespace detail

bool Pace(std::uint32_t baud) {
    if (g_adapter.entry.FT_SetBaudRate == nullptr) {
        return false;  // link not open
    }
    if (baud == g_adapter.baud) {
        return true;
    }
    if (g_adapter.entry.FT_SetBaudRate(g_adapter.handle, baud) != D2XX_OK) {
        return false;
    }
    g_adapter.baud = baud;
    Refresh();
    return true;
}

}  // namespace adapter
