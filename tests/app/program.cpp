/*
 * Runs the thermo program as a child whose standard output comes back through a pipe, optionally
 * with a fresh pseudo-terminal as its controlling terminal. Start opens the terminal and pipe and
 * forks; the child drops inherited FTSIM_ and LD_LIBRARY_PATH settings and execs with standard
 * input on /dev/null. Type writes keys to the master side, OutputUntil and Drain collect output
 * into output_, and Wait reaps the child under a deadline. Settings and PendingLine act on the
 * slave side, which the parent keeps open until destruction.
 */
#include "program.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace program {

namespace {

// Child side, after fork: the environment of the run.
void ApplyEnvironment(const Environment &environment) {
    // Names are gathered first and unset afterwards, because unsetenv changes environ while it is
    // being walked.
    std::vector<std::string> drop;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string name(*entry, std::strcspn(*entry, "="));
        if (name.rfind("FTSIM_", 0) == 0 || name == "LD_LIBRARY_PATH") {
            drop.push_back(name);
        }
    }
    for (const std::string &name : drop) {
        unsetenv(name.c_str());
    }
    for (const auto &[name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
    }
}

[[noreturn]] void Exec(int out, const Environment &environment) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    close(null);
    close(out);
    ApplyEnvironment(environment);
    execl(THERMO_PATH, THERMO_PATH, static_cast<char *>(nullptr));
    // Reached only when execl fails; _exit leaves the forked copy without running the parent's
    // exit handlers.
    _exit(127);
}

// Read what is there within timeout_ms; false at end of file.
bool ReadSome(int fd, std::string &into, int timeout_ms) {
    pollfd wait_for{fd, POLLIN, 0};
    // A timeout or poll error counts as "nothing yet", not end of file; only a read of zero bytes
    // or an error returns false.
    if (poll(&wait_for, 1, timeout_ms) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    into.append(buffer, static_cast<size_t>(n));
    return true;
}

Ending Reap(pid_t child, int out, std::string &output) {
    Ending ending;
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // Reads until the pipe reaches end of file, which comes once every holder of its write end has
    // closed it; past kDeadline the child is killed instead.
    while (out >= 0 && ReadSome(out, output, 50)) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            ending.timed_out = true;
            break;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Collects what the child wrote just before exiting, without waiting; skipped after a kill.
    while (!ending.timed_out && out >= 0 && ReadSome(out, output, 0)) {
    }
    ending.out = output;
    ending.exited = WIFEXITED(status);
    // code is the exit status when it exited, the signal number when a signal ended it, and -1
    // otherwise.
    ending.code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    return ending;
}

}  // namespace

Ending RunDetached(const Environment &environment) {
    Program program;
    if (!program.Start(environment, Console::kNone)) {
        return {};
    }
    return program.Wait();
}

Program::Program() = default;

Program::~Program() {
    // ended_ is set only by Wait; the waitpid after kill keeps the killed child from lingering as
    // a zombie.
    if (child_ > 0 && !ended_) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    for (const int fd : {master_, slave_, out_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool Program::Start(const Environment &environment, Console console) {
    if (console == Console::kTerminal) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            return false;
        }
        // Taken before the fork, so these are the settings the child starts with.
        before_ = Settings();
    }
    int out[2];
    if (pipe(out) != 0) {
        return false;
    }
    child_ = fork();
    if (child_ == 0) {
        close(out[0]);
        // A session leader with no controlling terminal is what TIOCSCTTY needs to adopt the
        // slave.
        setsid();  // no controlling terminal from here on ...
        if (console == Console::kTerminal) {
            close(master_);
            // ... but this one, reached again only through /dev/tty
            if (ioctl(slave_, TIOCSCTTY, 0) != 0) {
                // 126 tells a failed terminal hand-over apart from the 127 of a failed exec.
                _exit(126);
            }
            close(slave_);
        }
        Exec(out[1], environment);
    }
    // With the parent's write end closed, end of file arrives once the child's copies close.
    close(out[1]);
    out_ = out[0];
    return child_ > 0;
}

void Program::Type(const std::string &keys) {
    const ssize_t written = write(master_, keys.data(), keys.size());
    static_cast<void>(written);
}

void Program::Drain(int timeout_ms) {
    // Closing at end of file makes OutputUntil's loop and Reap stop reading.
    if (out_ >= 0 && !ReadSome(out_, output_, timeout_ms)) {
        close(out_);
        out_ = -1;
    }
}

const std::string &Program::OutputUntil(const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    // Ends on the text, end of file or the deadline, so the returned output may lack the text.
    while (output_.find(text) == std::string::npos && out_ >= 0 && std::chrono::steady_clock::now() < deadline) {
        Drain(50);
    }
    return output_;
}

bool Program::StillRunningAfter(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
    return waitpid(child_, nullptr, WNOHANG) == 0;
}

void Program::Signal(int signal_number) { kill(child_, signal_number); }

std::chrono::milliseconds Program::CpuTime() const {
    // /proc/<pid>/stat: "pid (name) state ...", utime and stime are the 14th
    // and 15th fields, in clock ticks. The name may hold blanks: count fields
    // from the closing parenthesis.
    std::ifstream file("/proc/" + std::to_string(child_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Fields after the name start with the state as field 3, so the loop skips fields 3 to 13 and
    // the next two are 14 and 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    const long long ticks_per_second = sysconf(_SC_CLK_TCK);
    // For example 7 ticks at 100 ticks a second gives 70 ms.
    return std::chrono::milliseconds((user + system) * 1000 / ticks_per_second);
}

Ending Program::Wait() {
    ending_ = Reap(child_, out_, output_);
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
    ended_ = true;
    return ending_;
}

termios Program::Settings() const {
    termios settings{};
    tcgetattr(slave_, &settings);
    return settings;
}

std::string Program::PendingLine() {
    // The newline completes a canonical line, so the slave read returns a waiting key with it,
    // such as "k" as "k\n".
    Type("\n");
    std::string line;
    const int flags = fcntl(slave_, F_GETFL);
    // Non-blocking reads let the loop give up after 40 tries of 25 ms, about a second.
    fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
    for (int tries = 0; tries < 40 && line.find('\n') == std::string::npos; ++tries) {
        char buffer[256];
        const ssize_t n = read(slave_, buffer, sizeof buffer);
        if (n > 0) {
            line.append(buffer, static_cast<size_t>(n));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    fcntl(slave_, F_SETFL, flags);
    return line;
}

bool SameSettings(const termios &a, const termios &b) {
    // Only the flags and control characters are compared, not the line speeds.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace program
