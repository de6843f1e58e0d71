// Simulated parallel port with the two-latch adapter and its 32-register
// peripheral behind it. See lptsim.h for the model's behaviour; programs
// reach it through port_io_sim.cpp or the stand-in driver library
// (driver_entry_points.cpp).

#include <array>
#include <cstdint>
#include <vector>

#include "platform/port_io.h"
#include "sim/lpt/adapter_model.h"
#include "sim/lpt/lptsim.h"

namespace {

// Models a parallel port at a settable base address, with a two-latch adapter and 32 registers
// behind it. A data-port write sets the data lines. A rising strobe bit in the control port copies
// those lines into the data latch or the control latch; then, if nWRITE in the control latch is
// low, the selected register takes the data latch. A status read returns, in its high nibble, one
// nibble of a byte read back through loopback or the selected register, passed through a fault
// map. All state lives in one global Model that LPTSIM_Reset rebuilds, and every port access is
// traced.
constexpr unsigned short kDefaultBase = 0x378;
constexpr unsigned short kDataOffset = 0;
constexpr unsigned short kStatusOffset = 1;
constexpr unsigned short kControlOffset = 2;

// Port control register bits as the adapter uses them.
constexpr int kStrobeControlLatch = 0x01;
constexpr int kStrobeDataLatch = 0x02;
constexpr int kSelectHighNibble = 0x08;

// Control latch.
constexpr int kRegisterMask = 0x1F;
constexpr int kNotLoopback = 0x20;
constexpr int kNotRead = 0x40;
constexpr int kNotWrite = 0x80;
// All three active-low lines high: no loopback, read or write. This is the control latch's
// starting value.
constexpr int kLinesReleased = kNotWrite | kNotRead | kNotLoopback;

// Status register.
constexpr int kStatusInvertedBit = 0x80;  // BUSY: the port inverts it
// The low four status bits carry only noise; the read-back nibble sits in the high four.
constexpr int kStatusNoiseMask = 0x0F;
constexpr int kNibbleShift = 4;
constexpr int kNibbleMask = 0x0F;

constexpr int kByteMask = 0xFF;
constexpr int kUndriven = 0xFF;  // pull-ups on lines nothing drives
constexpr int kRegisters = 32;
constexpr int kByteValues = 256;

struct Model {
    unsigned short base = kDefaultBase;
    int acquire_result = PORT_OK;
    int last_acquire_base = -1;

    int data_lines = 0;
    int control = 0;
    int data_latch = 0;
    int control_latch = kLinesReleased;
    std::array<std::uint8_t, kRegisters> registers{};
    long register_stores = 0;

    // Identity at construction, so each byte reads back as itself. LPTSIM_BreakReadBack remaps
    // single values.
    std::array<std::uint8_t, kByteValues> shown{};  // read-back fault map
    std::vector<std::uint8_t> script;
    size_t script_next = 0;
    bool noise = true;
    std::uint32_t noise_state = 1;

    std::vector<LPTSIM_Access> trace;

    Model() {
        for (int v = 0; v < kByteValues; ++v) {
            shown[static_cast<size_t>(v)] = static_cast<std::uint8_t>(v);
        }
    }
};

Model g_model;

int SelectedRegister() { return g_model.control_latch & kRegisterMask; }

bool Asserted(int active_low_line) { return (g_model.control_latch & active_low_line) == 0; }

// nWRITE is a level: while it is low the selected register takes whatever
// the data latch holds.
void ApplyWriteLine() {
    if (Asserted(kNotWrite)) {
        g_model.registers[static_cast<size_t>(SelectedRegister())] = static_cast<std::uint8_t>(g_model.data_latch);
        ++g_model.register_stores;
    }
}

// Only 0-to-1 transitions strobe. For example, control 0x01 followed by 0x03 gives rising 0x02,
// which loads only the data latch. A store happens only on a strobe edge, after both latches are
// updated, so dropping nWRITE stores at once.
void WriteControl(int value) {
    const int rising = value & ~g_model.control;
    g_model.control = value;
    if (rising & kStrobeDataLatch) {
        g_model.data_latch = g_model.data_lines;
    }
    if (rising & kStrobeControlLatch) {
        g_model.control_latch = g_model.data_lines;
    }
    if (rising & (kStrobeDataLatch | kStrobeControlLatch)) {
        ApplyWriteLine();
    }
}

// Loopback wins over nREAD. With neither asserted, the pulled-up 0xFF is what gets looked up in
// the fault map.
int ReadBackByte() {
    int value = kUndriven;
    if (Asserted(kNotLoopback)) {
        value = g_model.data_latch;
    } else if (Asserted(kNotRead)) {
        value = g_model.registers[static_cast<size_t>(SelectedRegister())];
    }
    return g_model.shown[static_cast<size_t>(value)];
}

int NoiseBits() {
    if (!g_model.noise) {
        return 0;
    }
    // Keeps bits 16..19 of the state. The state starts at 1 in each Model, so the noise sequence
    // repeats after every reset.
    g_model.noise_state = g_model.noise_state * 1103515245u + 12345u;
    return static_cast<int>(g_model.noise_state >> 16) & kStatusNoiseMask;
}

// Scripted bytes come back as given, with no inversion or noise, until the script runs out.
// Example: read-back 0xA5 with the high-nibble bit clear gives nibble 5, and 0x50 ^ 0x80 = 0xD0,
// plus noise in bits 0..3.
int ReadStatus() {
    if (g_model.script_next < g_model.script.size()) {
        return g_model.script[g_model.script_next++];
    }
    const int byte = ReadBackByte();
    const int nibble =
        (g_model.control & kSelectHighNibble) ? (byte >> kNibbleShift) & kNibbleMask : byte & kNibbleMask;
    return ((nibble << kNibbleShift) ^ kStatusInvertedBit) | NoiseBits();
}

void Record(int input, unsigned short address, int value) {
    g_model.trace.push_back(LPTSIM_Access{input, address, static_cast<unsigned char>(value)});
}

}  // namespace

// ---- Port accesses and access requests (adapter_model.h) ------------------

namespace lptsim {

// Only the low 8 bits count. Writes to the status address or to foreign addresses are traced and
// change nothing.
void PortWrite(unsigned short address, int value) {
    const int byte = value & kByteMask;
    Record(0, address, byte);
    if (address == g_model.base + kDataOffset) {
        g_model.data_lines = byte;
    } else if (address == g_model.base + kControlOffset) {
        WriteControl(byte);
    }
}

// Foreign addresses read 0xFF. The data and control ports read back what was last written. The
// trace records the value after it is read.
int PortRead(unsigned short address) {
    int value = kUndriven;
    if (address == g_model.base + kStatusOffset) {
        value = ReadStatus();
    } else if (address == g_model.base + kDataOffset) {
        value = g_model.data_lines;
    } else if (address == g_model.base + kControlOffset) {
        value = g_model.control;
    }
    Record(1, address, value);
    return value;
}

int AccessStatus() { return g_model.acquire_result; }

// Notes the base asked for and returns the preset result; the port's base stays where it was.
int RequestAccess(unsigned short base) {
    g_model.last_acquire_base = base;
    return AccessStatus();
}

}  // namespace lptsim

// ---- Control interface -----------------------------------------------------

extern "C" void LPTSIM_Reset(void) { g_model = Model{}; }

extern "C" void LPTSIM_SetBase(unsigned short base) { g_model.base = base; }

extern "C" void LPTSIM_SetAcquireResult(int status) { g_model.acquire_result = status; }

extern "C" int LPTSIM_LastAcquireBase(void) { return g_model.last_acquire_base; }

extern "C" size_t LPTSIM_TraceLength(void) { return g_model.trace.size(); }

// Returns -1 for an index past the end or a null out.
extern "C" int LPTSIM_TraceAt(size_t i, LPTSIM_Access *out) {
    if (i >= g_model.trace.size() || out == nullptr) {
        return -1;
    }
    *out = g_model.trace[i];
    return 0;
}

extern "C" void LPTSIM_ClearTrace(void) { g_model.trace.clear(); }

extern "C" int LPTSIM_DataLines(void) { return g_model.data_lines; }

extern "C" int LPTSIM_ControlRegister(void) { return g_model.control; }

extern "C" int LPTSIM_DataLatch(void) { return g_model.data_latch; }

extern "C" int LPTSIM_ControlLatch(void) { return g_model.control_latch; }

// reg is taken modulo 32, so 33 reaches register 1.
extern "C" int LPTSIM_GetRegister(int reg) { return g_model.registers[static_cast<size_t>(reg & kRegisterMask)]; }

extern "C" void LPTSIM_SetRegister(int reg, int value) {
    g_model.registers[static_cast<size_t>(reg & kRegisterMask)] = static_cast<std::uint8_t>(value & kByteMask);
}

extern "C" long LPTSIM_RegisterStores(void) { return g_model.register_stores; }

extern "C" void LPTSIM_BreakReadBack(int value, int shown) {
    g_model.shown[static_cast<size_t>(value & kByteMask)] = static_cast<std::uint8_t>(shown & kByteMask);
}

// Copies the bytes and restarts from the first one; a count of 0 empties the script.
extern "C" void LPTSIM_ScriptStatus(const unsigned char *raw, size_t count) {
    g_model.script.assign(raw, raw + count);
    g_model.script_next = 0;
}

extern "C" void LPTSIM_SetStatusNoise(int on) { g_model.noise = on != 0; }
