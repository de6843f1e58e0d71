// A pass-through adapter library for the command-line fault sweep: it loads
// the simulated adapter by its full path, hands every call on to it, and
// counts the calls that FTSIM_FAULT can make fail (FT_Write, FT_Read,
// FT_GetBitMode). At exit the counts go to the file named by
// BUSTOOL_TEST_CALL_COUNTS, as "write N read N getbitmode N", so that a
// healthy run tells the sweep how many calls of each a command makes.
// Built twice: in front of the full simulated adapter, and with
// COUNTER_NO_READ in front of the one without FT_Read, which it then lacks
// too, so that the link sends one condition at a time as it does there.
#define D2XX_EXPORT __attribute__((visibility("default")))
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "adapters/d2xx_api.h"

namespace {

constexpr FT_STATUS kNotLoaded = 2;  // device not found

// The simulated adapter's entry points, every one of the interface's list,
// named after it.
struct Forward : D2XX_EntryPoints {
    void *library = dlopen(SIM_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);

    Forward() : D2XX_EntryPoints() {
        if (library == nullptr) {
            return;
        }
#define D2XX_BIND(name, use, parameters) name = reinterpret_cast<decltype(name)>(dlsym(library, #name));
        D2XX_ENTRY_POINTS(D2XX_BIND)
#undef D2XX_BIND
    }

    unsigned long writes = 0;
    unsigned long reads = 0;
    unsigned long get_bit_modes = 0;

    ~Forward() {
        const char *path = std::getenv("BUSTOOL_TEST_CALL_COUNTS");
        if (path == nullptr) {
            return;
        }
        if (FILE *file = std::fopen(path, "w")) {
            std::fprintf(file, "write %lu read %lu getbitmode %lu\n", writes, reads, get_bit_modes);
            std::fclose(file);
        }
    }
};

Forward &Sim() {
    static Forward forward;
    return forward;
}

}  // namespace

extern "C" {

FT_STATUS FT_Open(int device, FT_HANDLE *handle) {
    return Sim().FT_Open == nullptr ? kNotLoaded : Sim().FT_Open(device, handle);
}

FT_STATUS FT_SetBaudRate(FT_HANDLE handle, uint32_t baud) { return Sim().FT_SetBaudRate(handle, baud); }

FT_STATUS FT_SetBitMode(FT_HANDLE handle, unsigned char mask, unsigned char mode) {
    return Sim().FT_SetBitMode(handle, mask, mode);
}

FT_STATUS FT_Write(FT_HANDLE handle, void *bytes, uint32_t count, uint32_t *written) {
    ++Sim().writes;
    return Sim().FT_Write(handle, bytes, count, written);
}

FT_STATUS FT_GetBitMode(FT_HANDLE handle, unsigned char *levels) {
    ++Sim().get_bit_modes;
    return Sim().FT_GetBitMode(handle, levels);
}

#ifndef COUNTER_NO_READ
FT_STATUS FT_Read(FT_HANDLE handle, void *buffer, uint32_t count, uint32_t *returned) {
    ++Sim().reads;
    return Sim().FT_Read(handle, buffer, count, returned);
}
#endif

FT_STATUS FT_Purge(FT_HANDLE handle, uint32_t mask) { return Sim().FT_Purge(handle, mask); }

FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t read_ms, uint32_t write_ms) {
    return Sim().FT_SetTimeouts(handle, read_ms, write_ms);
}

FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, unsigned char ms) { return Sim().FT_SetLatencyTimer(handle, ms); }

FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, uint32_t *count) { return Sim().FT_GetQueueStatus(handle, count); }

FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, uint32_t in_transfer_size, uint32_t out_transfer_size) {
    return Sim().FT_SetUSBParameters(handle, in_transfer_size, out_transfer_size);
}

FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, uint32_t *type, uint32_t *id, char *serial, char *description,
                           void *reserved) {
    return Sim().FT_GetDeviceInfo(handle, type, id, serial, description, reserved);
}

}  // extern "C"
