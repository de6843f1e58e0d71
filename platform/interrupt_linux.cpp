// Ctrl+C on Linux: SIGINT with a handler that only raises the flag, installed
// to run once (SA_RESETHAND), so that the second SIGINT finds the default
// action back in place and ends the process. No SA_RESTART: a blocking call
// the signal cuts short returns, and the program gets to look at the flag.
#include "platform/interrupt.h"

#include <csignal>

namespace {

volatile sig_atomic_t g_requested = 0;

void OnInterrupt(int) { g_requested = 1; }

}  // namespace

extern "C" void INTERRUPT_Catch(void) {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
        return;  // ignored by the caller's choice
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

extern "C" int INTERRUPT_Requested(void) { return g_requested != 0 ? 1 : 0; }
