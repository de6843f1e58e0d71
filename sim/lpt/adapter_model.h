// The simulated port and two-latch adapter (adapter_model.cpp) as its two
// front ends reach it: port_io_sim.cpp (platform/port_io.h) and the stand-in
// port-I/O driver library (driver_entry_points.cpp). Tests set it up and
// inspect it through lptsim.h.
#pragma once

namespace lptsim {

// One port access, applied to the port and the adapter and recorded in the
// trace. Only the low 8 bits of value are written; a read gives 0..255.
void PortWrite(unsigned short address, int value);
int PortRead(unsigned short address);

// Whether port access is granted: the status set by LPTSIM_SetAcquireResult
// (PORT_OK after reset). RequestAccess also records the base asked for.
int AccessStatus();
int RequestAccess(unsigned short base);

}  // namespace lptsim
