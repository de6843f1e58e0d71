// platform/port_io.h over the simulated port: a program linked with
// port_io_sim drives the model of adapter_model.cpp instead of real ports.

#include "platform/port_io.h"
#include "sim/lpt/adapter_model.h"

extern "C" int PORT_Acquire(unsigned short base) { return lptsim::RequestAccess(base); }

extern "C" const char *PORT_FailureText(void) {
    switch (lptsim::AccessStatus()) {
    case PORT_OK: return "";
    case PORT_DENIED: return "simulated port: access refused";
    default: return "simulated port: no port I/O on this machine";
    }
}

extern "C" void PORT_Out(unsigned short address, int value) { lptsim::PortWrite(address, value); }

extern "C" int PORT_In(unsigned short address) { return lptsim::PortRead(address); }
