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
    D2XX_OpenFn open = nullptr;
    D2XX_SetBitModeFn set_bit_mode = nullptr;
    D2XX_WriteFn write = nullptr;
    D2XX_SetBaudRateFn set_baud_rate = nullptr;
    D2XX_GetBitModeFn get_bit_mode = nullptr;
    // Optional: synchronous bursts.
    D2XX_ReadFn read = nullptr;
    D2XX_PurgeFn purge = nullptr;
    D2XX_SetTimeoutsFn set_timeouts = nullptr;
    D2XX_SetLatencyTimerFn set_latency_timer = nullptr;
    D2XX_GetQueueStatusFn get_queue_status = nullptr;
    // Optional: read requests sized to each burst.
    D2XX_SetUSBParametersFn set_usb_parameters = nullptr;
    FT_HANDLE handle = nullptr;
    std::uint32_t baud = 0;  // as last accepted
    Mode mode = Mode::kAsync;
    bool bus_known_free = false;
    bool burst_ready = false;        // timeouts and latency timer set
    std::uint32_t request_size = 0;  // as last set (0: the driver's own)
};
Adapter g_adapter;
bool g_library_missing = false;

template <typename Function>
[[nodiscard]] bool Resolve(void *library, const char *name, Function &entry) {
    entry = reinterpret_cast<Function>(DYNLIB_Resolve(library, name));
    return entry != nullptr;
}

}  // namespace

bool Open(std::uint32_t baud) {
    void *const library = DYNLIB_Load(D2XX_LIBRARY);
    g_library_missing = library == nullptr;
    if (library == nullptr) {
        return false;
    }
    Adapter &a = g_adapter;
    if (!Resolve(library, "FT_Open", a.open) || !Resolve(library, "FT_SetBitMode", a.set_bit_mode) ||
        !Resolve(library, "FT_Write", a.write) || !Resolve(library, "FT_SetBaudRate", a.set_baud_rate) ||
        !Resolve(library, "FT_GetBitMode", a.get_bit_mode)) {
        return false;
    }
    // The burst entry points are all there or none is used.
    if (!Resolve(library, "FT_Read", a.read) || !Resolve(library, "FT_Purge", a.purge) ||
        !Resolve(library, "FT_SetTimeouts", a.set_timeouts) ||
        !Resolve(library, "FT_SetLatencyTimer", a.set_latency_timer) ||
        !Resolve(library, "FT_GetQueueStatus", a.get_queue_status)) {
        a.read = nullptr;
    }
    if (!Resolve(library, "FT_SetUSBParameters", a.set_usb_parameters)) {
        a.set_usb_parameters = nullptr;
    }
    if (a.open(kAdapterIndex, &a.handle) != D2XX_OK) {
        return false;
    }
    if (a.set_baud_rate(a.handle, baud) != D2XX_OK) {
        return false;
    }
    a.baud = baud;
    return a.set_bit_mode(a.handle, pins::kOutputs, D2XX_MODE_ASYNC_BITBANG) == D2XX_OK;
}

const char *MissingLibrary() { return g_library_missing ? D2XX_LIBRARY : nullptr; }

namespace {

// Back to asynchronous bit-bang for the conditions: no samples pile up.
[[nodiscard]] bool UseAsync() {
    Adapter &a = g_adapter;
    if (a.mode == Mode::kAsync) {
        return true;
    }
    if (a.set_bit_mode(a.handle, pins::kOutputs, D2XX_MODE_ASYNC_BITBANG) != D2XX_OK ||
        a.purge(a.handle, D2XX_PURGE_RX | D2XX_PURGE_TX) != D2XX_OK) {
        return false;
    }
    a.mode = Mode::kAsync;
    return true;
}

[[nodiscard]] bool UseSync() {
    Adapter &a = g_adapter;
    if (a.mode == Mode::kSync) {
        return true;
    }
    if (!a.burst_ready) {
        if (a.set_latency_timer(a.handle, kLatencyTimerMs) != D2XX_OK ||
            a.set_timeouts(a.handle, kReadTimeoutMs, kWriteTimeoutMs) != D2XX_OK) {
            return false;
        }
        a.burst_ready = true;
    }
    // Samples left from before would be taken for this burst's.
    if (a.set_bit_mode(a.handle, pins::kOutputs, D2XX_MODE_SYNC_BITBANG) != D2XX_OK ||
        a.purge(a.handle, D2XX_PURGE_RX | D2XX_PURGE_TX) != D2XX_OK) {
        return false;
    }
    a.mode = Mode::kSync;
    return true;
}

// The driver's read request sized to the burst's whole packets of samples, so
// that the last packet fills it and it ends without the latency timer. Set
// only when it changes (the driver drops what it holds, and there is
// nothing: the samples were purged). Without FT_SetUSBParameters the driver
// keeps its own size.
[[nodiscard]] bool SizeRequest(std::size_t samples) {
    Adapter &a = g_adapter;
    if (a.set_usb_parameters == nullptr) {
        return true;
    }
    const std::size_t packets = (samples + kPacketSamples - 1) / kPacketSamples;
    const auto size = static_cast<std::uint32_t>(packets * D2XX_USB_PACKET);
    if (size == a.request_size || size > D2XX_TRANSFER_MAX) {
        return true;
    }
    if (a.set_usb_parameters(a.handle, size, size) != D2XX_OK) {
        return false;
    }
    a.request_size = size;
    return true;
}

}  // namespace

bool HasBursts() { return g_adapter.read != nullptr; }

bool BusKnownFree() { return g_adapter.bus_known_free; }

void SetBusKnownFree(bool free) { g_adapter.bus_known_free = free; }

BurstResult Burst(const pins::State *states, std::size_t count, pins::State *samples) {
    Adapter &a = g_adapter;
    if (a.write == nullptr || a.read == nullptr || !UseSync() || !SizeRequest(count)) {
        return BurstResult::kNotSent;
    }
    std::uint32_t written = 0;
    if (a.write(a.handle, const_cast<pins::State *>(states), static_cast<std::uint32_t>(count), &written) != D2XX_OK ||
        written != count) {
        a.mode = Mode::kUnknown;
        return BurstResult::kNotSent;
    }
    // FT_Read hands over what has come when its timeout passes: a read that
    // brings nothing new means the samples are not coming.
    std::size_t have = 0;
    while (have < count) {
        std::uint32_t got = 0;
        if (a.read(a.handle, samples + have, static_cast<std::uint32_t>(count - have), &got) != D2XX_OK || got == 0 ||
            got > count - have) {
            a.mode = Mode::kUnknown;
            return BurstResult::kSamplesLost;
        }
        have += got;
    }
    return BurstResult::kDone;
}

bool Write(const pins::State *states, std::size_t count) {
    if (g_adapter.write == nullptr) {
        return false;  // link not open
    }
    g_adapter.bus_known_free = false;  // the caller may leave the bus anywhere
    if (!UseAsync()) {
        return false;
    }
    std::uint32_t written = 0;  // not examined: the status says it all
    // The library only reads the buffer; its documented signature lacks the const.
    return g_adapter.write(g_adapter.handle, const_cast<pins::State *>(states), static_cast<std::uint32_t>(count),
                           &written) == D2XX_OK;
}

bool Sample(pins::State &levels) {
    if (g_adapter.get_bit_mode == nullptr) {
        return false;  // link not open
    }
    unsigned char sample = 0;
    if (g_adapter.get_bit_mode(g_adapter.handle, &sample) != D2XX_OK) {
        return false;
    }
    levels = sample;
    return true;
}

bool Pace(std::uint32_t baud) {
    if (g_adapter.set_baud_rate == nullptr) {
        return false;  // link not open
    }
    if (baud == g_adapter.baud) {
        return true;
    }
    if (g_adapter.set_baud_rate(g_adapter.handle, baud) != D2XX_OK) {
        return false;
    }
    g_adapter.baud = baud;
    return true;
}

}  // namespace adapter
