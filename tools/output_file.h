// A file that a command writes whole or not at all (eeprom save, plot).
//
// The bytes go to a temporary file in the target's folder, which is renamed
// over the target only once it has been written, flushed and closed without
// error. A failure, or Ctrl+C at any time from the file's creation on, leaves
// the target as it was (or absent) and removes the temporary file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace bustool {

class OutputFile {
public:
    // Checks, before any work is done, that `path` can be written: a folder,
    // or a place where no file can be created, is a usage failure. From here
    // on the first Ctrl+C abandons the file instead of ending the program.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Replaces the target with `size` bytes. A failure (kExitUsage) names the
    // file; a Ctrl+C pressed before the rename is one too, and nothing is
    // written.
    void Commit(const void *bytes, std::size_t size);

private:
    std::string path_;              // as the user gave it, for messages
    std::filesystem::path target_;  // where it leads, through any symbolic link
    std::filesystem::path temporary_;
};

}  // namespace bustool
