// Stand-in for the Windows port-I/O driver library (inpout32.dll, and
// inpoutx64.dll for 64-bit programs): its entry points over the simulated
// port of adapter_model.cpp, so that the Windows port backend
// (platform/port_io_win32.cpp) can be run against the model.
//
// The library's entry points, __stdcall, exported under their plain names
// (inpout32.def on 32-bit Windows):
//   void  Out32(short port, short data)   writes the low 8 bits of data
//   short Inp32(short port)               reads one byte
//   BOOL  IsInpOutDriverOpen(void)         whether its kernel driver runs

#include "platform/port_io.h"
#include "sim/lpt/adapter_model.h"
#include "sim/lpt/lptsim.h"

namespace {

constexpr int kDriverRunning = 1;  // TRUE
constexpr int kDriverStopped = 0;  // FALSE

// Port numbers travel as signed 16-bit values; 0x8000 and up come in negative.
unsigned short PortNumber(short port) { return static_cast<unsigned short>(port); }

}  // namespace

extern "C" {

LPTSIM_API void __stdcall Out32(short port, short data) { lptsim::PortWrite(PortNumber(port), data); }

LPTSIM_API short __stdcall Inp32(short port) { return static_cast<short>(lptsim::PortRead(PortNumber(port))); }

LPTSIM_API int __stdcall IsInpOutDriverOpen(void) {
    return lptsim::AccessStatus() == PORT_OK ? kDriverRunning : kDriverStopped;
}

}  // extern "C"
