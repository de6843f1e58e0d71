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
// send a short packet: 2 ms at the shortest (16 ms by default). Requests
// sized to the burst (FT_SetUSBParameters) end when their last packet comes;
// the timer is still kept short for a burst whose samples are cut short.
constexpr unsigned char kLatencyTimerMs = D2XX_LATENCY_MIN;
// Each 64-byte USB packet carries 2 status bytes and 62 samples.
constexpr std::size_t kPacketSamples = D2XX_USB_PACKET - 2;
// Samples come back within a few milliseconds of their states; a read that
// is still short after this long means the adapter is gone.
constexpr std::uint32_t kReadTimeoutMs = 500;
constexpr std::uint32_t kWriteTimeoutMs = 500;

// The bit mode the adapter is in. kUnknown after a failed burst: whichever
// mode comes next is set again (a chip left in synchronous mode would fill
// its buffer with samples of the conditions' states and stop).
enum class Mode { kAsync, kSync, kUnknown };

// The library's entry points and the open adapter. Bound once by Open and
// never released; the library's own module handle is not kept.
struct Adapter {
    D2XX_EntryPoints entry{};
    bool has_bursts = false;  // every optional entry point was found
    FT_HANDLE handle = nullptr;
    std::uint32_t baud = 0;       // as last accepted
    std::uint32_t open_baud = 0;  // the conditions' pace, given to Open
    Mode mode = Mode::kAsync;
    pins::State outputs = pins::kOutputs;  // the direction mask as last set
    bool bus_known_free = false;
    bool burst_ready = false;        // timeouts and latency timer set
    std::uint32_t request_size = 0;  // as last set (0: the driver's own)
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

// The fixed waveforms' path follows the state above: after every change of
// the entry points, the mode, the pace or the bus state.
void Refresh() {
    const Adapter &a = g_adapter;
    const bool ready =
        a.mode == Mode::kAsync && a.outputs == pins::kOutputs && !a.bus_known_free && a.baud == a.open_baud;
    detail::g_path.write_at_open_pace = ready ? a.entry.FT_Write : nullptr;
    detail::g_path.get_bit_mode = a.entry.FT_GetBitMode;
    detail::g_path.handle = a.handle;
}

void SetMode(Mode mode) {
    g_adapter.mode = mode;
    Refresh();
}

// The library loaded and bound, adapter 0 opened at `baud` in asynchronous
// bit-bang mode.
[[nodiscard]] bool Connect(std::uint32_t baud) {
    g_adapter.open_baud = baud;
    void *const library = DYNLIB_Load(D2XX_LIBRARY);
    g_library_missing = library == nullptr;
    if (library == nullptr) {
        return false;
    }
    Adapter &a = g_adapter;
    if (!BindEntryPoints(library, a)) {
        return false;
    }
    if (a.entry.FT_Open(kAdapterIndex, &a.handle) != D2XX_OK) {
        return false;
    }
    if (a.entry.FT_SetBaudRate(a.handle, baud) != D2XX_OK) {
        return false;
    }
    a.baud = baud;
    return a.entry.FT_SetBitMode(a.handle, pins::kOutputs, D2XX_MODE_ASYNC_BITBANG) == D2XX_OK;
}

}  // namespace

namespace detail {
Path g_path;
}  // namespace detail

bool Open(std::uint32_t baud) {
    const bool bound = Connect(baud);
    Refresh();  // also after a failure: the calls then go where they went before
    return bound;
}

const char *MissingLibrary() { return g_library_missing ? D2XX_LIBRARY : nullptr; }

namespace {

// Back to asynchronous bit-bang for the conditions: no samples pile up.
[[nodiscard]] bool UseAsync() {
    Adapter &a = g_adapter;
    if (a.mode == Mode::kAsync && a.outputs == pins::kOutputs) {
        return true;
    }
    if (a.entry.FT_SetBitMode(a.handle, pins::kOutputs, D2XX_MODE_ASYNC_BITBANG) != D2XX_OK ||
        (a.mode != Mode::kAsync && a.entry.FT_Purge(a.handle, D2XX_PURGE_RX | D2XX_PURGE_TX) != D2XX_OK)) {
        return false;
    }
    a.outputs = pins::kOutputs;
    SetMode(Mode::kAsync);
    return true;
}

[[nodiscard]] bool UseSync() {
    Adapter &a = g_adapter;
    if (a.mode == Mode::kSync && a.outputs == pins::kOutputs) {
        return true;
    }
    if (!a.burst_ready) {
        if (a.entry.FT_SetLatencyTimer(a.handle, kLatencyTimerMs) != D2XX_OK ||
            a.entry.FT_SetTimeouts(a.handle, kReadTimeoutMs, kWriteTimeoutMs) != D2XX_OK) {
            return false;
        }
        a.burst_ready = true;
    }
    // Samples left from before would be taken for this burst's.
    if (a.entry.FT_SetBitMode(a.handle, pins::kOutputs, D2XX_MODE_SYNC_BITBANG) != D2XX_OK ||
        a.entry.FT_Purge(a.handle, D2XX_PURGE_RX | D2XX_PURGE_TX) != D2XX_OK) {
        return false;
    }
    a.outputs = pins::kOutputs;
    SetMode(Mode::kSync);
    return true;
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

bool HasBursts() { return g_adapter.has_bursts; }

bool BusKnownFree() { return g_adapter.bus_known_free; }

void SetBusKnownFree(bool free) {
    g_adapter.bus_known_free = free;
    Refresh();
}

BurstResult Burst(const pins::State *states, std::size_t count, pins::State *samples) {
    Adapter &a = g_adapter;
    if (!a.has_bursts || !UseSync() || !SizeRequest(count)) {
        return BurstResult::kNotSent;
    }
    std::uint32_t written = 0;
    const auto state_count = static_cast<std::uint32_t>(count);
    if (a.entry.FT_Write(a.handle, const_cast<pins::State *>(states), state_count, &written) != D2XX_OK ||
        written != count) {
        SetMode(Mode::kUnknown);
        return BurstResult::kNotSent;
    }
    // FT_Read hands over what has come when its timeout passes: a read that
    // brings nothing new means the samples are not coming.
    std::size_t have = 0;
    while (have < count) {
        std::uint32_t got = 0;
        if (a.entry.FT_Read(a.handle, samples + have, static_cast<std::uint32_t>(count - have), &got) != D2XX_OK ||
            got == 0 || got > count - have) {
            SetMode(Mode::kUnknown);
            return BurstResult::kSamplesLost;
        }
        have += got;
    }
    return BurstResult::kDone;
}

bool Write(const pins::State *states, std::size_t count) {
    if (g_adapter.entry.FT_Write == nullptr) {
        return false;  // link not open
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
