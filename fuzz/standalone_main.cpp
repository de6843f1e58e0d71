// Runs a fuzz harness without libFuzzer: each file named on the command line
// (or each file in a folder named), then -runs=N inputs drawn from a fixed
// seed (-seed=S), so that a plain compiler builds it and the test suite can
// run a short, repeatable round of it. A breach aborts as under libFuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

void RunFile(const std::filesystem::path &path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char **argv) {
    unsigned long runs = 0;
    unsigned long seed = 1;
    unsigned long files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-runs=", 0) == 0) {
            runs = std::strtoul(arg.c_str() + 6, nullptr, 10);
        } else if (arg.rfind("-seed=", 0) == 0) {
            seed = std::strtoul(arg.c_str() + 6, nullptr, 10);
        } else if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::directory_iterator(arg)) {
                RunFile(entry.path());
                ++files;
            }
        } else {
            RunFile(arg);
            ++files;
        }
    }
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 2048);
    std::vector<std::uint8_t> input;
    for (unsigned long r = 0; r < runs; ++r) {
        input.resize(length(random));
        for (auto &b : input) {
            b = static_cast<std::uint8_t>(byte(random));
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%lu files and %lu generated inputs run, seed %lu\n", files, runs, seed);
    return 0;
}
