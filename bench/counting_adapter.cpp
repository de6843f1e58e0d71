// The counting adapter: see counting_adapter.h.
#include "counting_adapter.h"
#define D2XX_EXPORT COUNTING_API
#include "adapters/d2xx_api.h"

#include <cstdint>
#include <vector>

namespace {

// Pin reads mask the last state written with this, so D2 always reads 0; after a write ending in
// 0x06, FT_GetBitMode answers 0x02.
constexpr unsigned char kDrivenLines = 0x03;  // D0 (SCL) and D1 (SDA out); D2 reads low

struct Call {
    std::size_t offset;   // into g_bytes
    std::uint32_t count;  // 0: a pin read
};

COUNTING_Totals g_totals{};
// Both driven lines read high until the first write.
unsigned char g_levels = kDrivenLines;
bool g_recording = false;
std::vector<Call> g_calls;
std::vector<unsigned char> g_bytes;
int g_handle_storage = 0;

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

// A zero-byte write still counts as a call and is recorded, but leaves g_levels as they were.
FT_STATUS D2XX_CALL FT_Write(FT_HANDLE /*handle*/, void *bytes, std::uint32_t count, std::uint32_t *written) {
    const auto *states = static_cast<const unsigned char *>(bytes);
    ++g_totals.writes;
    g_totals.pin_states += count;
    if (count > 0) {
        g_levels = states[count - 1];
    }
    if (g_recording) {
        // The offset is taken before the insert, so it points at this call's first byte.
        g_calls.push_back({g_bytes.size(), count});
        g_bytes.insert(g_bytes.end(), states, states + count);
    }
    *written = count;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_GetBitMode(FT_HANDLE /*handle*/, unsigned char *levels) {
    ++g_totals.pin_reads;
    if (g_recording) {
        g_calls.push_back({g_bytes.size(), 0});
    }
    *levels = static_cast<unsigned char>(g_levels & kDrivenLines);
    return D2XX_OK;
}

COUNTING_Totals COUNTING_GetTotals(void) { return g_totals; }
void COUNTING_ClearTotals(void) { g_totals = {}; }

void COUNTING_Record(int on) { g_recording = on != 0; }
size_t COUNTING_RecordedCalls(void) { return g_calls.size(); }

// The pointer is into g_bytes and is valid only until a later recorded write grows it or
// COUNTING_ClearRecord empties it.
const unsigned char *COUNTING_RecordedCall(size_t i, uint32_t *count) {
    *count = g_calls[i].count;
    return g_bytes.data() + g_calls[i].offset;
}

// Totals and the last driven levels are kept; only the record is dropped.
void COUNTING_ClearRecord(void) {
    g_calls.clear();
    g_bytes.clear();
}

}  // extern "C"
