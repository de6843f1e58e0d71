// The fuzzing adapter: see fuzz_bus.h.
#include "fuzz_bus.h"
#define D2XX_EXPORT FUZZBUS_API
#include "adapters/d2xx_api.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace {

constexpr unsigned kScl = 0x01;     // D0
constexpr unsigned kSdaOut = 0x02;  // D1, as the master drives it
constexpr unsigned kSdaIn = 0x04;   // D2, the data line on the bus
constexpr unsigned kDriven = kScl | kSdaOut;

constexpr std::uint32_t kByteStates = 24;  // one byte written: 8 bits x 3 states
constexpr std::uint32_t kSampleRise = 2;   // release SDA, raise SCL: a sample follows

constexpr int kFailedAnswer = -1;  // the sample's read fails
constexpr int kCutAnswer = -2;     // the sample stream ends here
constexpr unsigned char kSyncBitBang = 0x04;
constexpr int kAcknowledgeBit = 8;  // bits 0..7 of a byte, then its acknowledge

FUZZBUS_Source g_source = nullptr;
FUZZBUS_Observed g_seen{};
unsigned g_lines = kDriven;  // the bus rests high before the adapter is opened
std::uint32_t g_last_write = 0, g_write_before = 0;
int g_handle_storage = 0;

// ---- Synchronous mode ---------------------------------------------------------

enum class Sample : std::uint8_t { kGood, kFailed, kCut };

struct Synchronous {
    bool on = false;
    int chip_level = 1;  // the chips' SDA since the last rising clock edge
    Sample answer = Sample::kGood;
    std::deque<std::pair<unsigned char, Sample>> samples;  // not yet read
    // The transaction as the pulses show it: bit -1 outside one.
    int bit = -1;
    unsigned byte = 0;
    bool address = false;             // the byte is an address byte
    bool reading = false;             // the chips send the data bytes
    std::vector<unsigned char> read;  // bytes the chips sent
} g_sync;

int SdaOnBus() { return (g_lines & kSdaOut) != 0 && g_sync.chip_level != 0 ? 1 : 0; }

// A rising clock edge in synchronous mode: the chips' level for this pulse,
// and the bit it carries.
void Pulse() {
    const int answer = g_source != nullptr ? g_source() : 1;
    g_sync.answer = answer == kFailedAnswer ? Sample::kFailed : answer <= kCutAnswer ? Sample::kCut : Sample::kGood;
    if (answer < 0) {
        ++g_seen.failed_answers;
    }
    g_sync.chip_level = answer == 0 ? 0 : 1;
    if (g_sync.bit < 0) {
        return;
    }
    const int level = SdaOnBus();
    if (g_sync.bit < kAcknowledgeBit) {
        // The master's bits as it drives them (a chip pulling SDA low over
        // them would be a bus fault no chip here makes); the chips' as the
        // bus shows them.
        const bool chips_send = !g_sync.address && g_sync.reading;
        const int bit = chips_send ? level : ((g_lines & kSdaOut) != 0 ? 1 : 0);
        g_sync.byte = g_sync.byte << 1 | static_cast<unsigned>(bit);
        ++g_sync.bit;
        return;
    }
    if (g_sync.address) {
        g_sync.reading = (g_sync.byte & 1u) != 0;
    }
    if (g_sync.address || !g_sync.reading) {  // the chips' acknowledge of a byte written
        ++g_seen.ack_checks;
        g_seen.last_ack = level;
        if (level != 0) {
            ++g_seen.refused;
        }
    } else {
        g_sync.read.push_back(static_cast<unsigned char>(g_sync.byte));
    }
    g_sync.address = false;
    g_sync.bit = 0;
    g_sync.byte = 0;
}

// A condition is the data line moving while the clock stays high.
void Step(unsigned next) {
    const bool clock_held = (g_lines & kScl) != 0 && (next & kScl) != 0;
    const bool rising = (g_lines & kScl) == 0 && (next & kScl) != 0;
    const bool sda_was = (g_lines & kSdaOut) != 0;
    const bool sda_now = (next & kSdaOut) != 0;
    if (clock_held && sda_was && !sda_now) {
        ++g_seen.starts;
        g_seen.in_transaction = 1;
        g_sync.bit = 0;
        g_sync.byte = 0;
        g_sync.address = true;
    } else if (clock_held && !sda_was && sda_now) {
        ++g_seen.stops;
        g_seen.in_transaction = 0;
        g_sync.bit = -1;
    }
    g_lines = next & kDriven;
    if (g_sync.on && rising) {
        Pulse();
    }
}

}  // namespace

extern "C" {

FT_STATUS D2XX_CALL FT_Open(int /*device*/, FT_HANDLE *handle) {
    *handle = &g_handle_storage;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetBaudRate(FT_HANDLE /*handle*/, std::uint32_t /*baud*/) { return D2XX_OK; }

FT_STATUS D2XX_CALL FT_SetBitMode(FT_HANDLE /*handle*/, unsigned char /*mask*/, unsigned char mode) {
    g_sync.on = mode == kSyncBitBang;
    g_sync.chip_level = 1;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_Write(FT_HANDLE /*handle*/, void *bytes, std::uint32_t count, std::uint32_t *written) {
    const auto *states = static_cast<const unsigned char *>(bytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (g_sync.on) {
            // Sampled just before the state is applied.
            const auto sample = static_cast<unsigned char>(g_lines | (SdaOnBus() != 0 ? kSdaIn : 0u));
            g_sync.samples.emplace_back(sample, g_sync.answer);
            g_sync.answer = Sample::kGood;  // an answer spoils the one sample after its edge
        }
        Step(states[i]);
    }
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
        if (g_seen.last_ack != 0) {
            ++g_seen.refused;
        }
        g_seen.writes_since_ack_check = 0;
    }
    if (level < 0) {
        ++g_seen.failed_answers;
        return D2XX_IO_ERROR;
    }
    // The bus line is the wired-AND of the master and the chips.
    const bool high = level != 0 && (g_lines & kSdaOut) != 0;
    *levels = static_cast<unsigned char>(g_lines | (high ? kSdaIn : 0u));
    return D2XX_OK;
}

#ifndef FUZZBUS_NO_READ
FT_STATUS D2XX_CALL FT_Read(FT_HANDLE /*handle*/, void *buffer, std::uint32_t count, std::uint32_t *returned) {
    auto *out = static_cast<unsigned char *>(buffer);
    std::uint32_t n = 0;
    while (n < count && !g_sync.samples.empty()) {
        const auto [sample, how] = g_sync.samples.front();
        if (how == Sample::kCut) {
            break;  // nothing more comes
        }
        g_sync.samples.pop_front();
        if (how == Sample::kFailed) {
            *returned = n;
            return D2XX_IO_ERROR;
        }
        out[n++] = sample;
    }
    *returned = n;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_Purge(FT_HANDLE /*handle*/, std::uint32_t mask) {
    if ((mask & D2XX_PURGE_RX) != 0) {
        g_sync.samples.clear();
    }
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE /*handle*/, std::uint32_t /*read_ms*/, std::uint32_t /*write_ms*/) {
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetLatencyTimer(FT_HANDLE /*handle*/, unsigned char /*ms*/) { return D2XX_OK; }

FT_STATUS D2XX_CALL FT_GetQueueStatus(FT_HANDLE /*handle*/, std::uint32_t *queued) {
    *queued = static_cast<std::uint32_t>(g_sync.samples.size());
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetUSBParameters(FT_HANDLE /*handle*/, std::uint32_t /*in_size*/, std::uint32_t /*out_size*/) {
    return D2XX_OK;
}
#endif

void FUZZBUS_SetSource(FUZZBUS_Source source) { g_source = source; }

unsigned long FUZZBUS_ReadBytes(unsigned char *bytes, unsigned long size) {
    for (unsigned long i = 0; i < size && i < g_sync.read.size(); ++i) {
        bytes[i] = g_sync.read[i];
    }
    return static_cast<unsigned long>(g_sync.read.size());
}

FUZZBUS_Observed FUZZBUS_Get(void) { return g_seen; }

void FUZZBUS_ClearCounts(void) {
    const int in_transaction = g_seen.in_transaction;
    g_seen = {};
    g_seen.in_transaction = in_transaction;
    g_seen.lines = static_cast<int>(g_lines);
    g_sync.read.clear();
}

}  // extern "C"
