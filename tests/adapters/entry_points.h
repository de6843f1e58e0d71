// The adapter library as the link binds it: loaded by path at run time, the
// entry points found by name (every one: the libftdi adapter has them all).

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

// Every entry point of the interface's list, named after it (ft.FT_Open).
// The libftdi adapter has every one but the tuning ones (left null).
struct EntryPoints : D2XX_EntryPoints {
    // nullptr on success, else what went wrong.
    const char *Load(const char *path) {
        void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return dlerror();
        }
        const char *missing = nullptr;
#define D2XX_BIND(name, use, parameters)                            \
    name = reinterpret_cast<decltype(name)>(dlsym(library, #name)); \
    if ((name) == nullptr && (use) != D2XX_TUNING) {                \
        missing = "an entry point is missing: " #name;              \
    }
        D2XX_ENTRY_POINTS(D2XX_BIND)
#undef D2XX_BIND
        return missing;
    }
};

}  // namespace adapter_test
