// File names as the user typed them on the command line, turned into names
// the system opens.
//
// On Windows a program's narrow command line, and the C runtime's narrow
// fopen, speak the ANSI code page; the C++ library's own conversion of a
// narrow string to a path does not (it reads the bytes one way and writes
// them back as UTF-8), so a name with an accent went to one file and came
// back as another. Here the typed name is widened with the code page once,
// and every file is opened through the wide name.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace bustool {

// The file `typed` names (on Windows, read in the ANSI code page).
std::filesystem::path PathOf(const std::string &typed);

// std::fopen of `path`, `mode` as fopen's ("rb", "wb", "ab").
std::FILE *OpenFile(const std::filesystem::path &path, const char *mode);

}  // namespace bustool
