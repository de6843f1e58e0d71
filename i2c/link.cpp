// Bit-bang I2C master over a USB adapter in asynchronous bit-bang mode.
//
// Two layers. Pin access: the adapter's driver library, bound at run time,
// one FT_Write per run of pin states and one FT_GetBitMode per sample. Bus
// protocol: each condition the master drives is a fixed waveform (see
// waveforms.h) written in one go; each bit clocked in is a sample taken while
// SCL is high. The adapter's baud-rate setting paces the pin states; no delay
// is added here.
#include "i2c/link.h"

#include <cstddef>
#include <cstdint>

#include "i2c/adapter.h"
#include "i2c/engine.h"
#include "i2c/open_at_speed.h"
#include "i2c/waveforms.h"
#include "platform/dynlib.h"

namespace {

// ---- Adapter set-up ---------------------------------------------------------

constexpr std::uint32_t kBaudRate = 57600;  // about 0.92 M pin states/s on full-speed chips
constexpr int kReleased = 1;                // a sampled bit: SDA high, pulled up

// ---- Pin access -------------------------------------------------------------

// The conditions keep their own pace, kBaudRate as given to adapter::Open,
// whatever a transfer set before them (no adapter call unless it changed).
bool WriteStates(const pins::State *states, std::size_t count) { return adapter::WriteAtOpenPace(states, count); }

template <std::size_t N>
bool WriteStates(const std::array<pins::State, N> &states) {
    return WriteStates(states.data(), N);
}

[[nodiscard]] bool ReadLevels(pins::State &levels) { return adapter::Sample(levels); }

// Power-on line test: drive D1 to one level with SCL low and check that D1
// reads back the same. Catches an adapter that is not in bit-bang mode or whose
// D1 output is stuck. D2 is not compared: a device may hold SDA low. With SCL
// low the pace does not matter: the write keeps the one set.
[[nodiscard]] bool DataOutputReadsBack(pins::State state) {
    pins::State levels = 0;
    return adapter::Write(&state, 1) && ReadLevels(levels) && ((levels ^ state) & pins::kSdaOut) == 0;
}

// The line test on the conditions' calls, or, where the transfers run as
// bursts at a chosen speed, as one burst with the stop.
[[nodiscard]] bool LineTest(bool at_chosen_speed) {
    if (at_chosen_speed && engine::Choose() != engine::Kind::kConditions) {
        return at_speed::LineTestAndStop();
    }
    if (!DataOutputReadsBack(pins::kSclLowSdaReleased) || !DataOutputReadsBack(pins::kSclLowSdaLow)) {
        return false;
    }
    // Whatever a device made of the power-up, end it: the bus rests with SCL
    // low and SDA released. A failure of this write shows on first use.
    if (at_chosen_speed) {
        at_speed::Stop();
    } else {
        I2C_Stop();
    }
    return true;
}

}  // namespace

// ---- Start-up ---------------------------------------------------------------

namespace {
int g_open_failure = I2C_OK;  // why the last I2C_Open failed
}  // namespace

extern "C" int I2C_Open(void) {
    // A program that chose its transfer speed first (bustool) has every
    // transaction on its wire at that speed, the open's stop included; the
    // console program's open keeps the conditions' own pace.
    const bool at_chosen_speed = at_speed::Chosen();
    if (!adapter::Open(kBaudRate, at_chosen_speed ? at_speed::BurstBaud() : 0)) {
        g_open_failure = adapter::MissingLibrary() != nullptr ? I2C_OPEN_NOLIBRARY : I2C_OPEN_NOADAPTER;
        return I2C_OPENFAILED;
    }
    // D1 must follow: released (high), then pulled low. SCL stays low, so no
    // device sees a condition.
    if (!LineTest(at_chosen_speed)) {
        g_open_failure = I2C_OPEN_NOADAPTER;
        return I2C_OPENFAILED;
    }
    g_open_failure = I2C_OK;
    return I2C_OK;
}

extern "C" int I2C_OpenFailure(const char **library, const char **reason) {
    const char *const missing = adapter::MissingLibrary();
    if (library != nullptr) {
        *library = g_open_failure == I2C_OPEN_NOLIBRARY ? missing : "";
    }
    if (reason != nullptr) {
        *reason = g_open_failure == I2C_OPEN_NOLIBRARY ? DYNLIB_FailureText() : "";
    }
    return g_open_failure;
}

// ---- Bus conditions ---------------------------------------------------------
// Each leaves SCL low; the line state it leaves is noted.

// Leaves SDA low: inside a transaction this is a repeated start.
extern "C" void I2C_Start(void) { WriteStates(pins::kStart); }

// Leaves SDA released: the bus at rest.
extern "C" void I2C_Stop(void) { WriteStates(pins::kStop); }

// Leaves SDA low after an acknowledge, released after a not-acknowledge.
extern "C" void I2C_SendAck(int nack) { WriteStates((nack & 1) != 0 ? pins::kBitOne : pins::kBitZero); }

// Eight bits, most significant first, in one write. Leaves SDA as bit 0 was.
extern "C" void I2C_WriteByte(int value) { WriteStates(pins::kByteWaveforms[static_cast<std::size_t>(value & 0xFF)]); }

// One clock with SDA released, sampled while SCL is high. Leaves SDA released.
// A failed sample reads as 1, the level of a released line: a link that dies
// then shows up as a byte not acknowledged instead of as data of 0x00.
extern "C" int I2C_ReadBit(void) {
    WriteStates(pins::kSampleRise);
    pins::State levels = 0;
    const int bit = ReadLevels(levels) ? ((levels & pins::kSdaIn) != 0 ? 1 : 0) : kReleased;
    WriteStates(pins::kSampleFall);
    return bit;
}

extern "C" int I2C_ReadByte(void) {
    int value = 0;
    for (int bit = 0; bit < pins::kBitsPerByte; ++bit) {
        value = value * 2 + I2C_ReadBit();
    }
    return value;
}

// ---- Raw pin access ---------------------------------------------------------

extern "C" void I2C_WritePins(int states) {
    const auto state = static_cast<pins::State>(states);  // the low 8 bits, as they are
    WriteStates(&state, 1);
}

// Writes nothing, so neither line moves. A failed read returns 0.
extern "C" int I2C_ReadDataPin(void) {
    pins::State levels = 0;
    return ReadLevels(levels) && (levels & pins::kSdaIn) != 0 ? 1 : 0;
}
