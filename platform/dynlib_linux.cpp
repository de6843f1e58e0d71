// Library loading through the system loader (dlopen/dlsym).
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

char g_failure[512] = "";

}  // namespace

extern "C" void *DYNLIB_Load(const char *file_name) {
    // RTLD_NOW: a library with unresolvable dependencies fails here, at
    // start-up, rather than at its first call.
    void *module = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char *reason = dlerror();
        std::snprintf(g_failure, sizeof g_failure, "%s", reason != nullptr ? reason : "");
    }
    return module;
}

extern "C" const char *DYNLIB_FailureText(void) { return g_failure; }

extern "C" DYNLIB_Function DYNLIB_Resolve(void *module, const char *name) {
    if (module == nullptr) {
        return nullptr;
    }
    // POSIX guarantees that a dlsym result converts to a function pointer.
    return reinterpret_cast<DYNLIB_Function>(dlsym(module, name));
}
