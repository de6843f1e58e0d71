/*
 * Starts programs for the tests in two ways. RunProgram spawns one with no terminal: standard
 * input is /dev/null, and standard output and standard error go to temporary files that are read
 * back whole and deleted once the child has been reaped. OnTerminal forks one onto a
 * pseudo-terminal, sends it keystrokes through the master side, and collects everything the
 * terminal shows in screen_. Drain is the only reader of the master; WaitForScreen and Wait both
 * call it between polls, so the child never blocks writing to a full terminal. ReadFile, WriteFile
 * and SplitLines are the file and text helpers the tests share.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

// The test runner's own environment, which RunProgram filters and then passes on to the child.
extern char **environ;

namespace tooltest {

namespace {

// rfind starting at 0 can only match at position 0, so this is a prefix test that never scans the
// rest of text.
bool StartsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

std::string TempPath(const char *stream) {
    // The pid keeps the files of concurrent test processes apart, and the counter keeps those of
    // one process apart: for pid 4242, the first RunProgram gets /tmp/bustool_test_4242_0.out and
    // /tmp/bustool_test_4242_1.err.
    static int counter = 0;
    return "/tmp/bustool_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "." + stream;
}

}  // namespace

Outcome RunProgram(const std::string &path, const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env) {
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // Simulator settings from the runner's shell are dropped, so only the ones passed in env
        // reach the child.
        if (!StartsWith(text, "FTSIM_") && !StartsWith(text, "BUSTOOL_TEST_")) {
            environment.push_back(text);
        }
    }
    for (const auto &[name, value] : env) {
        environment.push_back(name + "=" + value);
    }
    // envp and argv point into the strings of environment and words, which must stay alive and
    // unchanged until posix_spawn has returned.
    std::vector<char *> envp;
    for (std::string &text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    // argv[0] is the program's path, as a shell would pass it.
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    const std::string out_path = TempPath("out");
    const std::string err_path = TempPath("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With standard input on /dev/null, any read of it sees end of file at once instead of waiting
    // on the runner's input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    Outcome outcome;
    pid_t pid = 0;
    // If the spawn or the wait fails, or the child dies by a signal, status keeps Outcome's -1,
    // but the output files are still read.
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int wait_status = 0;
        if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
            outcome.status = WEXITSTATUS(wait_status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    // These are read only after waitpid, so everything the child wrote is in them; a file that was
    // never created reads as "".
    outcome.out = ReadFile(out_path);
    outcome.err = ReadFile(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return outcome;
}

OnTerminal::OnTerminal(const std::string &path, const std::vector<std::string> &args,
                       const std::map<std::string, std::string> &env, const std::string &out_path) {
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    // forkpty makes the pty's slave side the child's controlling terminal and its standard
    // streams, and hands the master to the parent. If forkpty fails, child_ is -1 and the
    // destructor kills nothing.
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
        // Only standard output goes to the file; standard error stays on the terminal, which is
        // why it appears in Screen.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        // setenv adds to or overrides the inherited environment; unlike RunProgram, nothing is
        // removed from it.
        for (const auto &[name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char *> argv;
        for (std::string &word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        // execv does not search PATH, so path has to name the file itself. If exec fails,
        // _exit(127) ends the child without running the parent's copied exit handlers.
        execv(argv[0], argv.data());
        _exit(127);
    }
}

OnTerminal::~OnTerminal() {
    if (child_ > 0 && !reaped_) {
        // A child that was never reaped, or that timed out in Wait, is killed and reaped so that
        // it does not outlive the test.
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) {
        close(master_);
    }
}

// The bytes behave like keys: the terminal echoes them into what Drain reads, and a Ctrl+C byte
// becomes an interrupt for the child.
void OnTerminal::Type(const std::string &keys) { static_cast<void>(write(master_, keys.data(), keys.size())); }

// Reads what the terminal shows, waiting up to `wait_ms` for it; also keeps
// the terminal drained, so that the program never blocks on a full one.
void OnTerminal::Drain(int wait_ms) {
    pollfd terminal{master_, POLLIN, 0};
    char chunk[256];
    // The first poll waits up to wait_ms. Once data has come, wait_ms drops to 0, so the loop only
    // takes what is already pending and returns as soon as the master is empty.
    while (poll(&terminal, 1, wait_ms) > 0) {
        const ssize_t got = read(master_, chunk, sizeof chunk);
        // A read that returns 0 or an error, as when the terminal's other side has gone away, ends
        // the drain.
        if (got <= 0) {
            return;
        }
        screen_.append(chunk, static_cast<size_t>(got));
        wait_ms = 0;
    }
}

bool OnTerminal::WaitForScreen(const std::string &text, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // screen_ is checked before each drain, so text that is already shown returns true at once;
    // each round waits at most 20 ms.
    while (screen_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        Drain(20);
    }
    return true;
}

int OnTerminal::Wait(std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    // WNOHANG checks for exit without blocking, and the terminal is drained between checks;
    // otherwise a child writing a lot to standard error could fill the terminal and never exit. On
    // timeout, reaped_ stays false, so the destructor kills the child.
    while (waitpid(child_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            return -1;
        }
        Drain(20);
    }
    reaped_ = true;
    // Picks up what the child wrote just before it exited.
    Drain(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Status(const Outcome &run) { return "exit " + std::to_string(run.status) + ", stderr: " + run.err; }

std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n' and keeps a last line that has none, and a final '\n' adds no empty
    // line: "a\nb\n" and "a\nb" both give {"a","b"}, and "" gives none. The CR of a CR LF stays in
    // the line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string ReadFile(const std::string &path) {
    // A missing file leaves the stream failed and the iterator range empty, so the result is "".
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const std::string &bytes) {
    // trunc replaces any earlier contents, so a test can rewrite the same path for each case.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace tooltest
