// Runs a program as a user would from a shell, with no terminal: standard
// input is /dev/null, and the output streams are collected whole.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tooltest {

struct Outcome {
    int status = -1;  // exit status, or -1 if the program did not exit normally
    std::string out;
    std::string err;
};

// Variables in `env` are added to the inherited environment, from which any
// FTSIM_* and BUSTOOL_TEST_* settings are removed first.
Outcome RunProgram(const std::string &path, const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env);

// "exit 2, stderr: ...", shown when a run ends otherwise than expected.
std::string Status(const Outcome &run);

// The lines of `text`, without their line feeds.
std::vector<std::string> SplitLines(const std::string &text);

// A program on a pseudo-terminal of its own (as controlling terminal, standard
// input and standard error), its standard output to the file `out_path`.
// Variables in `env` are added to the inherited environment.
class OnTerminal {
public:
    OnTerminal(const std::string &path, const std::vector<std::string> &args,
               const std::map<std::string, std::string> &env, const std::string &out_path);
    ~OnTerminal();
    OnTerminal(const OnTerminal &) = delete;
    OnTerminal &operator=(const OnTerminal &) = delete;

    // What the keyboard sends.
    void Type(const std::string &keys);
    // Waits until the terminal shows `text`: false if it has not within
    // `deadline`.
    bool WaitForScreen(const std::string &text, std::chrono::seconds deadline);
    // The exit status, or -1 if it did not exit within the deadline (then killed).
    int Wait(std::chrono::seconds deadline);
    // Everything shown on the terminal so far: the program's standard error
    // and the echo of what was typed, with the terminal's CR LF line ends.
    [[nodiscard]] const std::string &Screen() const { return screen_; }

private:
    void Drain(int wait_ms);

    int child_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    std::string screen_;
};

std::string ReadFile(const std::string &path);  // "" if absent
void WriteFile(const std::string &path, const std::string &bytes);

}  // namespace tooltest
