// The fuzzing adapter: see fuzz_bus.h.
#include "fuzz_bus.h"
#define D2XX_EXPORT FUZZBUS_API
#include "adapters/d2xx_api.h"

#include <cstdint>

namespace {


constexpr unsigned kScl = 0x01;     // D0
constexpr unsigned kSdaOut = 0x02;  // D1, as the master drives it
constexpr unsigned kSdaIn = 0x04;   // D2, the data line on the bus
constexpr unsigned kDriven = kScl | kSdaOut;

constexpr std::uint32_t kByteStates = 24;   // one byte written: 8 bits x 3 states
constexpr std::uint32_t kSampleRise = 2;    // release SDA, raise SCL: a sample follows

FUZZBUS_Source g_source = nullptr;
FUZZBUS_Observed g_seen{};
unsigned g_lines = kDriven;  // the bus rests high before the adapter is opened
std::uint32_t g_last_write = 0, g_write_before = 0;
int g_handle_storage = 0;

// A condition is the data line moving while the clock stays high.
void Step(unsigned next) {
    const bool clock_held = (g_lines & kScl) != 0 && (next & kScl) != 0;
    const bool sda_was = (g_lines & kSdaOut) != 0;
    const bool sda_now = (next & kSdaOut) != 0;
    if (clock_held && sda_was && !sda_now) {
        ++g_seen.starts;
        g_seen.in_transaction = 1;
    } else if (clock_held && !sda_was && sda_now) {
        ++g_seen.stops;
        g_seen.in_transaction = 0;
    }
    g_lines = next & kDriven;
}

}  // namespace

extern "C" {

FT_STATUS D2XX_CALL FT_Open(int /*device*/, FT_HANDLE *handle) {
    *handle = &g_handle_storage;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetBaudRate(FT_HANDLE /*handle*/, std::uint32_t /*baud*/) { return D2XX_OK; }

FT_STATUS D2XX_CALL FT_SetBitMode(FT_HANDLE /*handle*/, unsigned char /*mask*/, unsigned char /*mode*/) {
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_Write(FT_HANDLE /*handle*/, void *bytes, std::uint32_t count, std::uint32_t *written) {
    const auto *states = static_cast<const unsigned char *>(bytes);
    for (std::uint32_t i = 0; i < count; ++i) Step(states[i]);
    ++g_seen.writes;
    ++g_seen.writes_since_ack_check;
    g_seen.lines = static_cast<int>(g_lines);
    g_write_before = g_last_write;
    g_last_write = count;
    *written = count;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_GetBitMode(FT_HANDLE /*handle*/, unsigned char *levels) {
    ++g_seen.reads;
    const int level = g_source != nullptr ? g_source() : ((g_lines & kSdaOut) != 0 ? 1 : 0);
    const bool ack_check = g_last_write == kSampleRise && g_write_before == kByteStates;
    if (ack_check) {
        ++g_seen.ack_checks;
        g_seen.last_ack = level == 0 ? 0 : 1;
        if (g_seen.last_ack != 0) ++g_seen.refused;
        g_seen.writes_since_ack_check = 0;
    }
    if (level < 0) return D2XX_IO_ERROR;
    // The bus line is the wired-AND of the master and the chips.
    const bool high = level != 0 && (g_lines & kSdaOut) != 0;
    *levels = static_cast<unsigned char>(g_lines | (high ? kSdaIn : 0u));
    return D2XX_OK;
}

void FUZZBUS_SetSource(FUZZBUS_Source source) { g_source = source; }

FUZZBUS_Observed FUZZBUS_Get(void) { return g_seen; }

void FUZZBUS_ClearCounts(void) {
    const int in_transaction = g_seen.in_transaction;
    g_seen = {};
    g_seen.in_transaction = in_transaction;
    g_seen.lines = static_cast<int>(g_lines);
}

}  // extern "C"
