// Pin access: the adapter's driver library, bound at run time by name. One
// FT_Write per run of pin states, one FT_GetBitMode per sample.
#include "i2c/adapter.h"

#include "adapters/d2xx_api.h"
#include "platform/dynlib.h"

namespace adapter {

namespace {

constexpr int kAdapterIndex = 0;  // first adapter on the USB bus

// The library's entry points and the open adapter. Bound once by Open and
// never released; the library's own module handle is not kept.
struct Adapter {
    D2XX_OpenFn open = nullptr;
    D2XX_SetBitModeFn set_bit_mode = nullptr;
    D2XX_WriteFn write = nullptr;
    D2XX_SetBaudRateFn set_baud_rate = nullptr;
    D2XX_GetBitModeFn get_bit_mode = nullptr;
    FT_HANDLE handle = nullptr;
    std::uint32_t baud = 0;  // as last accepted
};
Adapter g_adapter;

template <typename Function>
[[nodiscard]] bool Resolve(void *library, const char *name, Function &entry) {
    entry = reinterpret_cast<Function>(DYNLIB_Resolve(library, name));
    return entry != nullptr;
}

}  // namespace

bool Open(std::uint32_t baud) {
    void *const library = DYNLIB_Load(D2XX_LIBRARY);
    if (library == nullptr) {
        return false;
    }
    Adapter &a = g_adapter;
    if (!Resolve(library, "FT_Open", a.open) || !Resolve(library, "FT_SetBitMode", a.set_bit_mode) ||
        !Resolve(library, "FT_Write", a.write) || !Resolve(library, "FT_SetBaudRate", a.set_baud_rate) ||
        !Resolve(library, "FT_GetBitMode", a.get_bit_mode)) {
        return false;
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

bool Write(const pins::State *states, std::size_t count) {
    if (g_adapter.write == nullptr) {
        return false;  // link not open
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
