/*
 * Turns a file name typed on the command line into a path and opens files through it. On Windows
 * the name is widened from the ANSI code page and opened with _wfopen; elsewhere both steps pass
 * the narrow name through.
 */
#include "file_names.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace bustool {

std::filesystem::path PathOf(const std::string &typed) {
#ifdef _WIN32
    if (typed.empty()) {
        return {};
    }
    const int typed_length = static_cast<int>(typed.size());
    // A first call with no buffer returns the wide length; the second fills the buffer of that
    // length.
    const int wide_length = MultiByteToWideChar(CP_ACP, 0, typed.data(), typed_length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, typed.data(), typed_length, wide.data(), wide_length);
    return {wide};
#else
    return {typed};
#endif
}

std::FILE *OpenFile(const std::filesystem::path &path, const char *mode) {
#ifdef _WIN32
    std::wstring wide_mode;
    // fopen modes are plain ASCII letters, so widening each char keeps them unchanged.
    for (const char *letter = mode; *letter != '\0'; ++letter) {
        wide_mode.push_back(static_cast<wchar_t>(*letter));
    }
    return _wfopen(path.c_str(), wide_mode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace bustool
