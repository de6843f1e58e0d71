// The adapter entry points (adapters/d2xx_api.h) over the simulated chip
// (sim/ftdi_chip.h), as the vendor's driver serves them: each control call is
// one USB control transfer and costs the emulated latency; FT_Write returns
// once its bytes are in the chip's FIFO; FT_Read is served from the driver's
// read requests.
#include "sim/ftsim.h"
#define D2XX_EXPORT FTSIM_API
#include "adapters/d2xx_api.h"
#include "sim/chip_ops.h"
#include "sim/simulator.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <vector>

using ftsim::Sim;
using ftsim::Simulator;

namespace {

// The handle is the address of the simulator; nothing else is accepted.
FT_HANDLE Handle() { return &Sim(); }

bool Valid(FT_HANDLE handle) { return Sim().open && handle == Handle(); }

}  // namespace

extern "C" {

FT_STATUS D2XX_CALL FT_Open(int device_index, FT_HANDLE *handle) {
    Simulator &sim = Sim();
    if (!sim.environment_applied) {
        if (FTSIM_ConfigureFromEnvironment() != 0) {
            return D2XX_DEVICE_NOT_FOUND;
        }
        sim.environment_applied = true;
    }
    if (handle == nullptr) {
        return D2XX_INVALID_PARAMETER;
    }
    if (device_index != 0 || sim.faults.open) {
        return D2XX_DEVICE_NOT_FOUND;
    }
    // Opened afresh: bit-bang mode off until FT_SetBitMode; the driver's
    // request size and the chip's latency timer at their defaults.
    sim.Wait();
    sim.usb_in.SetLatencyTimer(ftsim::kDefaultLatencyTimerMs);
    sim.usb_in.SetRequestSize(ftsim::kDefaultRequestBytes, sim.UsbNow());
    ftsim::ChipOpen(sim);
    *handle = Handle();
    return D2XX_OK;
}

// What the driver knows of the open chip since FT_Open: no USB traffic.
// The product ids are FTDI's defaults for each chip.
FT_STATUS D2XX_CALL FT_GetDeviceInfo(FT_HANDLE handle, uint32_t *type, uint32_t *id, char *serial, char *description,
                                     void * /*reserved*/) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    struct Info {
        uint32_t type;
        uint32_t product;
        const char *description;
    };
    static constexpr Info kInfo[] = {{D2XX_DEVICE_232R, 0x6001, "FT232R USB UART"},
                                     {D2XX_DEVICE_232H, 0x6014, "Single RS232-HS"},
                                     {D2XX_DEVICE_2232H, 0x6010, "Dual RS232-HS A"},
                                     {D2XX_DEVICE_4232H, 0x6011, "Quad RS232-HS A"}};
    constexpr uint32_t kVendor = 0x0403;
    const Info &info = kInfo[static_cast<std::size_t>(sim.chip)];
    if (type != nullptr) {
        *type = info.type;
    }
    if (id != nullptr) {
        *id = kVendor << 16 | info.product;
    }
    if (serial != nullptr) {
        std::snprintf(serial, 16, "%s", "FTSIM001");
    }
    if (description != nullptr) {
        std::snprintf(description, 64, "%s", info.description);
    }
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetBaudRate(FT_HANDLE handle, uint32_t baud_rate) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    sim.Wait();
    if (sim.faults.baud) {
        return D2XX_IO_ERROR;
    }
    if (baud_rate == 0) {
        return D2XX_INVALID_PARAMETER;
    }
    sim.baud = baud_rate;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetBitMode(FT_HANDLE handle, unsigned char mask, unsigned char mode) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    sim.Wait();
    if (sim.faults.bitmode) {
        return D2XX_IO_ERROR;
    }
    if (!ftsim::ChipSetBitMode(sim, mask, mode)) {
        return D2XX_INVALID_PARAMETER;
    }
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_Write(FT_HANDLE handle, void *buffer, uint32_t count, uint32_t *written) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (buffer == nullptr && count != 0) {
        return D2XX_INVALID_PARAMETER;
    }
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    ++sim.writes;
    ftsim::Faults &faults = sim.faults;
    if (faults.write_from != 0 && ++faults.writes_seen >= faults.write_from) {
        sim.Wait();
        sim.calls.Write(bytes, count, false);
        if (written != nullptr) {
            *written = 0;
        }
        return D2XX_IO_ERROR;
    }
    sim.calls.Write(bytes, count, true);
    ++sim.usb_transfers;
    // The bytes reach the chip one USB round trip from now (after those
    // still in its FIFO), then go out at the bit-bang clock; the call returns
    // when the last of them is in the chip's FIFO.
    const auto now = Simulator::Clock::now();
    const auto [taken, in_fifo] = ftsim::ChipWrite(sim, bytes, count, now + std::chrono::microseconds(sim.latency_us));
    if (sim.Timed()) {
        if (taken < count) {
            sim.WaitUntil(now + std::chrono::milliseconds(sim.write_timeout_ms));
        } else {
            sim.WaitUntil(in_fifo);
        }
    }
    if (written != nullptr) {
        *written = taken;
    }
    return D2XX_OK;
}

#ifndef FTSIM_NO_GETBITMODE
FT_STATUS D2XX_CALL FT_GetBitMode(FT_HANDLE handle, unsigned char *pins) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (pins == nullptr) {
        return D2XX_INVALID_PARAMETER;
    }
    ++sim.getbitmodes;
    sim.Wait();
    ftsim::Faults &faults = sim.faults;
    const bool failed = faults.getbitmode_from != 0 && ++faults.gets_seen >= faults.getbitmode_from;
    if (failed || !(sim.bitbang || sim.mpsse_mode)) {
        sim.calls.GetBitMode(0, false);
        return D2XX_IO_ERROR;
    }
    const uint8_t value = sim.ReadPins();
    sim.calls.GetBitMode(value, true);
    *pins = value;
    return D2XX_OK;
}
#endif

#ifndef FTSIM_NO_READ
// The samples of synchronous bit-bang mode, out of the driver's buffer: the
// call returns when `count` of them are there, or its timeout passes. They
// reach that buffer a whole read request at a time (ftsim::UsbIn).
FT_STATUS D2XX_CALL FT_Read(FT_HANDLE handle, void *buffer, uint32_t count, uint32_t *returned) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (returned == nullptr || (buffer == nullptr && count != 0)) {
        return D2XX_INVALID_PARAMETER;
    }
    *returned = 0;
    ++sim.reads;
    sim.Wait();
    ftsim::Faults &faults = sim.faults;
    if (faults.read_from != 0 && ++faults.reads_seen >= faults.read_from) {
        sim.calls.Read(nullptr, 0, false);
        return D2XX_IO_ERROR;
    }
    ftsim::UsbIn &in = sim.usb_in;
    const auto now = sim.UsbNow();
    in.AdvanceTo(now);
    // When the call returns: once `count` samples are in, or at its timeout.
    // With the timing model off nothing waits, but the samples still come a
    // request at a time.
    const auto deadline = now + std::chrono::milliseconds(sim.read_timeout_ms);
    auto until = in.ReadyAt(count);
    if (!until) {
        if (sim.read_timeout_ms == 0) {
            sim.log.Violation(
                "FT_Read with no timeout asks for more samples than will ever come: it would wait for ever");
        }
        until = sim.Timed() ? deadline : in.ReadyAt(in.Queued()).value_or(now);
    } else if (sim.read_timeout_ms != 0 && *until > deadline && sim.Timed()) {
        until = deadline;
    }
    if (sim.Timed()) {
        sim.WaitUntil(*until);
    } else {
        sim.usb_clock = std::max(sim.usb_clock, *until);
    }
    in.AdvanceTo(*until);
    size_t n = std::min<size_t>(count, in.Readable(*until));
    if (faults.read_short && n > 0) {
        --n;
    }
    auto *out = static_cast<uint8_t *>(buffer);
    in.Take(out, n);
    if (faults.out_of_step && n > 0) {
        // A stray byte ahead of the rest: the last one is lost.
        std::copy_backward(out, out + n - 1, out + n);
        out[0] = 0xFF;
        faults.out_of_step = false;
    }
    sim.calls.Read(out, static_cast<uint32_t>(n), true);
    *returned = static_cast<uint32_t>(n);
    ftsim::ChipResume(sim);
    return D2XX_OK;
}
#endif

FT_STATUS D2XX_CALL FT_Purge(FT_HANDLE handle, uint32_t mask) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    // The driver sends one control request per buffer: reset RX, reset TX.
    for (const uint32_t buffer : {uint32_t{D2XX_PURGE_RX}, uint32_t{D2XX_PURGE_TX}}) {
        if ((mask & buffer) == 0) {
            continue;
        }
        sim.Wait();
        if (sim.faults.purge) {
            return D2XX_IO_ERROR;
        }
        ftsim::ChipPurge(sim, buffer == D2XX_PURGE_RX, buffer == D2XX_PURGE_TX);
    }
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetTimeouts(FT_HANDLE handle, uint32_t read_ms, uint32_t write_ms) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    // Kept by the driver, in the host: no USB traffic.
    sim.read_timeout_ms = read_ms;
    sim.write_timeout_ms = write_ms;
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_SetLatencyTimer(FT_HANDLE handle, unsigned char ms) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (ms < D2XX_LATENCY_MIN) {
        return D2XX_INVALID_PARAMETER;
    }
    sim.Wait();
    sim.usb_in.SetLatencyTimer(ms);
    return D2XX_OK;
}

FT_STATUS D2XX_CALL FT_GetQueueStatus(FT_HANDLE handle, uint32_t *count) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (count == nullptr) {
        return D2XX_INVALID_PARAMETER;
    }
    // The driver counts what its completed read requests hold, in the host:
    // no USB traffic. With the timing model off every sample written counts
    // as come.
    const auto now = sim.UsbNow();
    sim.usb_in.AdvanceTo(now);
    *count = static_cast<uint32_t>(sim.Timed() ? sim.usb_in.Readable(now) : sim.usb_in.Queued());
    return D2XX_OK;
}

#ifndef FTSIM_NO_USB_PARAMETERS
// The driver's read request size (only the IN size is used). No USB traffic:
// the driver drops what it held and reads on with requests of the new size.
FT_STATUS D2XX_CALL FT_SetUSBParameters(FT_HANDLE handle, uint32_t in_transfer_size, uint32_t /*out_transfer_size*/) {
    Simulator &sim = Sim();
    if (!Valid(handle)) {
        return D2XX_INVALID_HANDLE;
    }
    if (in_transfer_size < ftsim::kPacketBytes || in_transfer_size > ftsim::kLargestRequestBytes ||
        in_transfer_size % ftsim::kPacketBytes != 0) {
        return D2XX_INVALID_PARAMETER;
    }
    sim.usb_in.SetRequestSize(in_transfer_size, sim.UsbNow());
    return D2XX_OK;
}
#endif

}  // extern "C"
