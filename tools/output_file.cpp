#include "output_file.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "bustool.h"
#include "file_names.h"
#include "platform/interrupt.h"

namespace bustool {

namespace {

namespace fs = std::filesystem;

constexpr unsigned kNameDigits = 0xFFFFFFFFU;  // 8 hex digits of a temporary name

// "NAME.1a2b3c4d.tmp" beside `target`, a name no file has yet.
fs::path TemporaryBeside(const fs::path &target) {
    std::random_device device;
    std::mt19937 random(device() ^ static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<unsigned> digits(0, kNameDigits);
    for (;;) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", digits(random));
        fs::path candidate = target;
        candidate += suffix;
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(candidate, ignored))) {
            return candidate;
        }
    }
}

// The bytes on the disk, not only in the system's cache, before the rename
// makes them the target.
bool Sync(std::FILE *file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    const fs::path typed = PathOf(path_);
    std::error_code ignored;
    if (fs::is_directory(typed, ignored)) {
        FailUsage("impossible d'ecrire le fichier " + path_ + " (c'est un repertoire)");
    }
    // Through a symbolic link, the file it names is replaced, not the link.
    std::error_code unresolved;
    const fs::path target = fs::weakly_canonical(typed, unresolved);
    target_ = unresolved ? typed : target;
    temporary_ = TemporaryBeside(target_);
    // The folder must take a new file, and an existing target be writable.
    std::FILE *probe = OpenFile(temporary_, "wb");
    if (probe != nullptr) {
        std::fclose(probe);
        fs::remove(temporary_, ignored);
    }
    std::FILE *existing = fs::exists(target_, ignored) ? OpenFile(target_, "ab") : nullptr;
    if (existing != nullptr) {
        std::fclose(existing);
    }
    if (probe == nullptr || (fs::exists(target_, ignored) && existing == nullptr)) {
        FailUsage("impossible d'ecrire le fichier " + path_);
    }
    INTERRUPT_Catch();
}

OutputFile::~OutputFile() {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
}

void OutputFile::Commit(const void *bytes, std::size_t size) {
    const Failure interrupted(kExitUsage, "Abandon (Ctrl+C) : le fichier " + path_ + " n'a pas ete ecrit");
    const Failure failed(kExitUsage, "Erreur : impossible d'ecrire le fichier " + path_);
    if (INTERRUPT_Requested() != 0) {
        throw interrupted;
    }
    std::FILE *file = OpenFile(temporary_, "wb");
    if (file == nullptr) {
        throw failed;
    }
    bool written = std::fwrite(bytes, 1, size, file) == size && std::fflush(file) == 0 && Sync(file);
    written = std::fclose(file) == 0 && written;
    if (!written) {
        throw failed;
    }
    std::error_code error;
    // A file replaced keeps its permissions.
    const fs::file_status before = fs::status(target_, error);
    if (!error && fs::exists(before)) {
        fs::permissions(temporary_, before.permissions(), error);
    }
    if (INTERRUPT_Requested() != 0) {
        throw interrupted;
    }
    fs::rename(temporary_, target_, error);
    if (error) {
        throw failed;
    }
}

}  // namespace bustool
