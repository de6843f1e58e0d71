// The Windows port backend (platform/port_io_win32.cpp) as a user meets it:
// no port-I/O driver library on the loader's path, then the library in place
// with its kernel driver not running, then running.
//
// The library is the stand-in built from sim/lpt (the real library's entry
// points over the simulated port), in a folder of its own that this program
// adds to the loader's search path only after the first refusal. It is not
// linked with the stand-in's import library: the library must be missing
// when the program starts.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <windows.h>

#include "platform/port_io.h"
#include "sim/lpt/lptsim.h"

namespace {

// The stand-in's file name, as the build names it for this target
// (inpout32.dll, inpoutx64.dll for 64-bit programs).
constexpr const char kDriverLibrary[] = PORT_DRIVER_LIBRARY;

constexpr unsigned short kBase = 0x378;
constexpr int kEmptyPort = 0xFF;  // what a port read gives when nothing answers

// The stand-in's folder (PORT_DRIVER_DIR, a path of the build machine) as
// Wine shows it: drive Z: is the build machine's root.
std::string DriverFolder() {
    std::string folder = std::string("Z:") + PORT_DRIVER_DIR;
    for (char &c : folder) {
        if (c == '/') {
            c = '\\';
        }
    }
    return folder;
}

// The system's one-line text for an error code, without the final ".\r\n".
std::string SystemText(DWORD code) {
    char text[200] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    std::string line(text, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == '.' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

template <typename Function>
Function Resolve(HMODULE library, const char *name) {
    return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(library, name)));
}

TEST(PortIoWin32, RefusedUntilTheDriverLibraryIsThereAndItsDriverRuns) {
    // No library: unavailable, and the reason names the library and the
    // system's own words for a missing module.
    ASSERT_EQ(PORT_Acquire(kBase), PORT_UNAVAILABLE) << "a " << kDriverLibrary << " is on the loader's path already";
    EXPECT_EQ(std::string(PORT_FailureText()), std::string(kDriverLibrary) + ": " + SystemText(ERROR_MOD_NOT_FOUND) +
                                                   " (the port-I/O driver library is needed beside the program)");
    // Nothing acquired: a write goes nowhere, a read sees an empty port.
    PORT_Out(kBase, 0x5A);
    EXPECT_EQ(PORT_In(kBase), kEmptyPort);

    // The library in place, its driver not running (never installed by an
    // administrator).
    ASSERT_TRUE(SetDllDirectoryA(DriverFolder().c_str())) << DriverFolder();
    HMODULE driver = LoadLibraryA(kDriverLibrary);
    ASSERT_NE(driver, nullptr) << kDriverLibrary << " not found in " << DriverFolder();
    const auto set_access = Resolve<void (*)(int)>(driver, "LPTSIM_SetAcquireResult");
    const auto trace_length = Resolve<size_t (*)()>(driver, "LPTSIM_TraceLength");
    const auto trace_at = Resolve<int (*)(size_t, LPTSIM_Access *)>(driver, "LPTSIM_TraceAt");
    ASSERT_TRUE(set_access != nullptr && trace_length != nullptr && trace_at != nullptr);
    set_access(PORT_DENIED);
    EXPECT_EQ(PORT_Acquire(kBase), PORT_DENIED);
    EXPECT_EQ(std::string(PORT_FailureText()),
              std::string(kDriverLibrary) +
                  ": its kernel driver is not running (run the program once as administrator to install it)");
    PORT_Out(kBase, 0x5A);
    EXPECT_EQ(PORT_In(kBase), kEmptyPort);
    EXPECT_EQ(trace_length(), 0u) << "no port access reaches a library whose driver is not running";

    // The driver running: granted, and each access is one call of the
    // library (the data register reads back what was written).
    set_access(PORT_OK);
    EXPECT_EQ(PORT_Acquire(kBase), PORT_OK);
    EXPECT_STREQ(PORT_FailureText(), "");
    PORT_Out(kBase, 0x1A5);
    EXPECT_EQ(PORT_In(kBase), 0xA5);
    ASSERT_EQ(trace_length(), 2u);
    LPTSIM_Access write{};
    LPTSIM_Access read{};
    trace_at(0, &write);
    trace_at(1, &read);
    EXPECT_EQ(write.input, 0);
    EXPECT_EQ(write.address, kBase);
    EXPECT_EQ(write.value, 0xA5);
    EXPECT_EQ(read.input, 1);
    EXPECT_EQ(read.address, kBase);
}

}  // namespace
