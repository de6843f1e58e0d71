// Native port backend: access is granted only with privilege, and a refusal
// is reported rather than crashing on the first port access.
//
// Each probe runs in a forked child: I/O permissions and an open /dev/port
// are inherited across fork, so a grant in one probe would leak into the next.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/port_io.h"

namespace {

constexpr unsigned short kBase = 0x378;
constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 99;
constexpr int kBadFloatingRead = 98;
constexpr int kNoFailureText = 97;

enum class As { Self, Nobody };

// CAP_SYS_RAWIO in this process's effective set.
bool HasRawIo() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) {
            constexpr unsigned kCapSysRawio = 17;
            return (std::stoull(line.substr(7), nullptr, 16) >> kCapSysRawio) & 1u;
        }
    }
    return false;
}

struct Probe {
    int status = -1;     // PORT_Acquire's status, or one of the k... codes above
    std::string reason;  // PORT_FailureText() after a refusal
};

// PORT_Acquire in a child; its failure text comes back through a pipe.
Probe ProbeAcquire(As who) {
    int text_pipe[2];
    if (pipe(text_pipe) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(text_pipe[0]);
        if (who == As::Nobody && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                _exit(kCannotDrop);
            }
        } else if (who == As::Nobody && HasRawIo()) {
            _exit(kCannotDrop);  // a non-root user holding the capability cannot shed it here
        }
        const int status = PORT_Acquire(kBase);
        if (status != PORT_OK) {
            const char *text = PORT_FailureText();
            if (text[0] == '\0') {
                _exit(kNoFailureText);
            }
            [[maybe_unused]] const ssize_t sent = write(text_pipe[1], text, std::strlen(text));
            // Refused: accesses are dropped, reads give the floating-bus 0xFF.
            PORT_Out(kBase, 0x55);
            if (PORT_In(kBase + 1) != 0xFF) {
                _exit(kBadFloatingRead);
            }
        }
        _exit(status);
    }
    close(text_pipe[1]);
    Probe probe;
    char buffer[256];
    ssize_t got = 0;
    while (pid > 0 && (got = read(text_pipe[0], buffer, sizeof buffer)) > 0) {
        probe.reason.append(buffer, static_cast<size_t>(got));
    }
    close(text_pipe[0]);
    int wstatus = 0;
    if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) {
        return {};
    }
    probe.status = WEXITSTATUS(wstatus);
    return probe;
}

TEST(PortIoNative, UnprivilegedAcquireIsRefused) {
    const bool privileged = geteuid() == 0 || HasRawIo();
    const Probe self = ProbeAcquire(As::Self);
    ASSERT_TRUE(self.status == PORT_OK || self.status == PORT_DENIED || self.status == PORT_UNAVAILABLE)
        << "probe ended with " << self.status;

    const Probe nobody = ProbeAcquire(As::Nobody);
    if (nobody.status == kCannotDrop) {
        GTEST_SKIP() << "cannot switch to uid " << kNobody << " here to run without privilege";
    }
    ASSERT_NE(nobody.status, kNoFailureText) << "refusal without a reason text";
    ASSERT_NE(nobody.status, kBadFloatingRead) << "refused port read did not give 0xFF";
    ASSERT_NE(nobody.status, PORT_OK) << "port access granted without privilege";
    if (privileged && self.status == PORT_UNAVAILABLE) {
        // The kernel offers no way to the ports to anyone: built without
        // ioperm (ENOSYS) and without /dev/port (ENOENT), as in many virtual
        // machines and containers. Telling the user that privilege would
        // help would be wrong.
        EXPECT_EQ(nobody.status, PORT_UNAVAILABLE) << nobody.reason;
        GTEST_SKIP() << "no port access here even with privilege (" << self.reason
                     << "), so a refusal for want of privilege cannot be shown";
    }
    if (!privileged) {
        GTEST_SKIP() << "run as root or with CAP_SYS_RAWIO to compare the refusal with a grant (here: " << self.reason
                     << ")";
    }
    if (self.status != PORT_OK) {
        // Privileged and still refused for want of privilege: kernel lockdown.
        GTEST_SKIP() << "refused even with privilege (" << self.reason << "), so there is no grant to compare with";
    }
    EXPECT_EQ(nobody.status, PORT_DENIED) << nobody.reason;
}

}  // namespace
