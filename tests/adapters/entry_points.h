// The adapter library as the link binds it: loaded by path at run time, the
// entry points found by name (the five required, and those of bursts).

#pragma once

#include <dlfcn.h>
#include <cstdint>

#include "adapters/d2xx_api.h"

namespace adapter_test {

using FtStatus = FT_STATUS;
using FtHandle = FT_HANDLE;

constexpr FtStatus kOk = D2XX_OK;
constexpr FtStatus kInvalidHandle = D2XX_INVALID_HANDLE;
constexpr FtStatus kDeviceNotFound = D2XX_DEVICE_NOT_FOUND;
constexpr FtStatus kDeviceNotOpened = D2XX_DEVICE_NOT_OPENED;
constexpr FtStatus kIoError = D2XX_IO_ERROR;
constexpr FtStatus kInvalidParameter = D2XX_INVALID_PARAMETER;

struct EntryPoints {
    D2XX_OpenFn open = nullptr;
    D2XX_SetBaudRateFn set_baud_rate = nullptr;
    D2XX_SetBitModeFn set_bit_mode = nullptr;
    D2XX_WriteFn write = nullptr;
    D2XX_GetBitModeFn get_bit_mode = nullptr;
    D2XX_ReadFn read = nullptr;
    D2XX_PurgeFn purge = nullptr;
    D2XX_SetTimeoutsFn set_timeouts = nullptr;
    D2XX_SetLatencyTimerFn set_latency_timer = nullptr;
    D2XX_GetQueueStatusFn get_queue_status = nullptr;

    // nullptr on success, else what the loader said.
    const char *Load(const char *path) {
        void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return dlerror();
        }
        Bind(library, "FT_Open", open);
        Bind(library, "FT_SetBaudRate", set_baud_rate);
        Bind(library, "FT_SetBitMode", set_bit_mode);
        Bind(library, "FT_Write", write);
        Bind(library, "FT_GetBitMode", get_bit_mode);
        Bind(library, "FT_Read", read);
        Bind(library, "FT_Purge", purge);
        Bind(library, "FT_SetTimeouts", set_timeouts);
        Bind(library, "FT_SetLatencyTimer", set_latency_timer);
        Bind(library, "FT_GetQueueStatus", get_queue_status);
        if (!open || !set_baud_rate || !set_bit_mode || !write || !get_bit_mode || !read || !purge || !set_timeouts ||
            !set_latency_timer || !get_queue_status) {
            return "an entry point is missing";
        }
        return nullptr;
    }

private:
    template <typename Fn>
    static void Bind(void *library, const char *name, Fn &fn) {
        fn = reinterpret_cast<Fn>(dlsym(library, name));
    }
};

}  // namespace adapter_test
