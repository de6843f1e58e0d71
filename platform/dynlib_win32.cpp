// Library loading through the Windows loader (LoadLibraryA/GetProcAddress).
#include "platform/dynlib.h"

#include <windows.h>

#include <cstdio>

namespace {

char g_failure[512] = "";

// The system's text for the loader's error code, on one line.
void KeepFailure(DWORD code) {
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        g_failure, static_cast<DWORD>(sizeof g_failure), nullptr);
    if (length == 0) {
        std::snprintf(g_failure, sizeof g_failure, "error %lu", static_cast<unsigned long>(code));
        return;
    }
    // Messages end with ".\r\n".
    DWORD end = length;
    while (end > 0 && (g_failure[end - 1] == '\r' || g_failure[end - 1] == '\n' || g_failure[end - 1] == ' ' ||
                       g_failure[end - 1] == '.')) {
        --end;
    }
    g_failure[end] = '\0';
}

}  // namespace

extern "C" void *DYNLIB_Load(const char *file_name) {
    // No dialog box when the library or one of its dependencies is missing:
    // the caller reports the failure on the console. The loader's error code
    // is kept across the mode switch-back, for a caller that names the reason.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(file_name);
    const DWORD load_error = GetLastError();
    SetErrorMode(previous);
    if (module == nullptr) {
        KeepFailure(load_error);
    }
    SetLastError(load_error);
    return reinterpret_cast<void *>(module);
}

extern "C" const char *DYNLIB_FailureText(void) { return g_failure; }

extern "C" DYNLIB_Function DYNLIB_Resolve(void *module, const char *name) {
    if (module == nullptr) {
        return nullptr;
    }
    // GetProcAddress hands back a generic function pointer (FARPROC); the
    // caller casts it to the entry point's real type.
    return reinterpret_cast<DYNLIB_Function>(GetProcAddress(static_cast<HMODULE>(module), name));
}
