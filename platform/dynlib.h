/*
 * Run-time loading of a shared library and lookup of its entry points.
 * One implementation file per OS (dynlib_linux.cpp, ...).
 */
#ifndef PLATFORM_DYNLIB_H
#define PLATFORM_DYNLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Any entry point; cast to its real type before calling. */
typedef void (*DYNLIB_Function)(void);

/* Load a library by file name. Returns an opaque module handle, or a null
 * pointer if the loader cannot find or load it. Nothing is ever unloaded. */
void *DYNLIB_Load(const char *file_name);

/* Why the last DYNLIB_Load that returned a null pointer failed, in the
 * loader's own words, one line ("" if it gave none). Kept until the next
 * failed load. */
const char *DYNLIB_FailureText(void);

/* Address of an exported entry point, or a null pointer if it is missing. */
DYNLIB_Function DYNLIB_Resolve(void *module, const char *name);

#ifdef __cplusplus
}
#endif

#endif
