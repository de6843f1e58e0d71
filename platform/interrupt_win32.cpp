// Ctrl+C on Windows: a console control handler, which the system runs on a
// thread of its own. The first Ctrl+C or Ctrl+Break is taken (TRUE) and
// raises the flag; a later one is passed on (FALSE) to the default handler,
// which ends the process.
#include "platform/interrupt.h"

#include <windows.h>

namespace {

volatile LONG g_requested = 0;

BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;  // closing the console, logging off: as usual
    }
    return InterlockedExchange(&g_requested, 1) == 0 ? TRUE : FALSE;
}

}  // namespace

extern "C" void INTERRUPT_Catch(void) { SetConsoleCtrlHandler(OnControl, TRUE); }

extern "C" int INTERRUPT_Requested(void) { return InterlockedCompareExchange(&g_requested, 0, 0) != 0 ? 1 : 0; }
