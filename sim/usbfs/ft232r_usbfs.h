// The simulated FT232R as the kernel's usbfs shows it to libusb, for a
// program run under umockdev: the ioctl handler of its /dev/bus/usb node.
// Requests and URBs go to the chip model of the simulated adapter
// (sim/chip_ops.h, sim/ftdi_chip.h); each URB completes when that model says.
#pragma once

#include <string>

#include <umockdev.h>

namespace ftsim::usbfs {

// Bus 001, device 002 on a root hub of its own.
inline constexpr const char *kSysfsPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
inline constexpr const char *kDevNode = "/dev/bus/usb/001/002";

// The device in umockdev's record format: its sysfs attributes, the udev
// properties libusb reads and its descriptors.
std::string DeviceRecord();

// What goes wrong on the USB side (FTSIM_USB_FAULT=<kind>:<n>, n counting
// bulk URBs of either direction from 1): from the n-th on, its endpoint is
// stalled (-EPIPE) until the host clears the halt; or the n-th bulk OUT URB
// from there fails (-EPROTO: its bytes never reach the chip); or the n-th
// bulk IN URB from there that carries samples comes back short of its last
// packet of them (the samples are lost); or the device is unplugged as the
// n-th is submitted.
enum class FaultKind { kNone, kStall, kFail, kShort, kGone };
struct Fault {
    FaultKind kind = FaultKind::kNone;
    unsigned long urb = 0;
};

struct Options {
    Fault fault;
    std::string kernel_driver;  // a driver bound to interface 0 at start ("" none)
    std::string counts_file;    // where the URB counts go at exit ("" nowhere)
};

// Reads FTSIM_USB_FAULT, FTSIM_USB_DRIVER and FTSIM_USB_COUNTS; false (and a
// message on stderr) when one is malformed.
bool ReadOptions(Options &options);

// The handler, attached to the device node of a testbed that holds
// DeviceRecord(). One client at a time.
UMockdevIoctlBase *NewHandler(const Options &options);

// The counts, written to the options' file, if any.
void WriteCounts();

}  // namespace ftsim::usbfs
