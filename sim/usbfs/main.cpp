// ftsim_usbfs PROGRAM [ARGS...]: runs PROGRAM with the simulated FT232R on a
// USB bus that umockdev emulates, at the usbfs level: PROGRAM's own libusb
// (through libftdi, for instance) opens /dev/bus/usb/001/002 and its requests
// reach the simulated chip and the I2C chips behind it (FTSIM_DEVICES,
// FTSIM_TEMP, FTSIM_LOG... as for the simulated D2XX library; FTSIM_USB_FAULT,
// FTSIM_USB_DRIVER and FTSIM_USB_COUNTS for the USB side). Exits with
// PROGRAM's status.
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <umockdev.h>

#include "sim/ftsim.h"
#include "sim/usbfs/ft232r_usbfs.h"

namespace {

constexpr int kExitSetup = 125;      // the testbed could not be set up
constexpr int kExitNotRun = 127;     // PROGRAM could not be started
constexpr int kExitSignalled = 128;  // + the signal that ended PROGRAM

// umockdev's library that redirects /sys, /dev and the device's ioctls to the
// testbed in the programs it is preloaded into.
constexpr const char *kPreload = "libumockdev-preload.so.0";
constexpr const char *kMemoryFs = "/dev/shm";

// A signal meant for the run (a test's deadline, Ctrl+C) goes on to PROGRAM,
// whose end ends the run.
volatile pid_t g_child = 0;

void PassOn(int signal_number) {
    if (g_child > 0) {
        kill(g_child, signal_number);
    }
}

// A program built with AddressSanitizer needs its runtime first among the
// libraries loaded; this one, built the same way, names the one it loaded.
std::string SanitizerRuntime() {
#if defined(__SANITIZE_ADDRESS__)
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find("libasan") != std::string::npos) {
                *static_cast<std::string *>(data) = name;
                return 1;
            }
            return 0;
        },
        &found);
    return found;
#else
    return "";
#endif
}

bool Failed(GError *error, const char *what) {
    if (error == nullptr) {
        return false;
    }
    std::fprintf(stderr, "ftsim_usbfs: %s: %s\n", what, error->message);
    g_error_free(error);
    return true;
}

// PROGRAM's wall time to FTSIM_USB_CHILD_TIME's file, if it is set.
void WriteChildTime(std::chrono::microseconds took) {
    const char *path = std::getenv("FTSIM_USB_CHILD_TIME");
    if (path == nullptr || *path == '\0') {
        return;
    }
    std::FILE *file = std::fopen(path, "w");
    if (file == nullptr) {
        std::fprintf(stderr, "ftsim_usbfs: FTSIM_USB_CHILD_TIME: cannot write %s\n", path);
        return;
    }
    std::fprintf(file, "%lld\n", static_cast<long long>(took.count()));
    std::fclose(file);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ftsim_usbfs PROGRAM [ARGS...]\n");
        return kExitSetup;
    }
    ftsim::usbfs::Options options;
    if (!ftsim::usbfs::ReadOptions(options) || FTSIM_ConfigureFromEnvironment() != 0) {
        return kExitSetup;
    }
    // The testbed's tree (sysfs, /dev) goes to a memory file system where
    // there is one: made and removed file by file, on a disk it takes a
    // tenth of a second or more. The program gets TMPDIR as it was.
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string user_tmpdir = tmpdir != nullptr ? tmpdir : "";
    struct stat shm {};
    if (stat(kMemoryFs, &shm) == 0 && S_ISDIR(shm.st_mode) && access(kMemoryFs, W_OK) == 0) {
        setenv("TMPDIR", kMemoryFs, 1);
    }
    UMockdevTestbed *testbed = umockdev_testbed_new();
    GError *error = nullptr;
    umockdev_testbed_add_from_string(testbed, ftsim::usbfs::DeviceRecord().c_str(), &error);
    if (Failed(error, "adding the device")) {
        return kExitSetup;
    }
    UMockdevIoctlBase *handler = ftsim::usbfs::NewHandler(options);
    umockdev_testbed_attach_ioctl(testbed, ftsim::usbfs::kDevNode, handler, &error);
    if (Failed(error, "attaching the usbfs handler")) {
        return kExitSetup;
    }

    // The testbed has set UMOCKDEV_DIR in this environment; the program
    // inherits it with the preload in front.
    const char *preloaded = std::getenv("LD_PRELOAD");
    std::string preload = kPreload;
    if (const std::string runtime = SanitizerRuntime(); !runtime.empty()) {
        preload = runtime + ":" + preload;
    }
    if (preloaded != nullptr && *preloaded != '\0') {
        preload += std::string(":") + preloaded;
    }
    std::fflush(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("LD_PRELOAD", preload.c_str(), 1);
        if (tmpdir != nullptr) {
            setenv("TMPDIR", user_tmpdir.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(kExitNotRun);
    }
    g_child = child;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        std::signal(signal_number, PassOn);
    }
    int status = 0;
    int waited = 0;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    const auto ended = std::chrono::steady_clock::now();
    if (child < 0 || waited != child) {
        std::perror("ftsim_usbfs");
        return kExitSetup;
    }
    WriteChildTime(std::chrono::duration_cast<std::chrono::microseconds>(ended - started));
    ftsim::usbfs::WriteCounts();
    g_object_unref(testbed);
    if (WIFSIGNALED(status)) {
        return kExitSignalled + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}
