#include "sim/capture.h"

#include <cmath>

namespace ftsim {

namespace {
// VCD identifiers of the three wires, in line-bit order.
constexpr char kIds[3] = {'!', '"', '#'};
constexpr const char *kNames[3] = {"scl", "sda_m", "sda"};
// How long the lines at the start show before the first state.
constexpr double kOpeningNs = 1000;

unsigned long long Stamp(double ns) { return static_cast<unsigned long long>(std::llround(ns)); }
}  // namespace

bool Capture::Start(const char *path, unsigned lines) {
    Stop();
    file_ = std::fopen(path, "w");
    if (file_ == nullptr) {
        return false;
    }
    std::fputs("$version simulated bit-bang adapter $end\n$timescale 1 ns $end\n$scope module adapter $end\n", file_);
    for (int i = 0; i < 3; ++i) {
        std::fprintf(file_, "$var wire 1 %c %s $end\n", kIds[i], kNames[i]);
    }
    std::fputs("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n", file_);
    for (unsigned i = 0; i < 3; ++i) {
        std::fprintf(file_, "%u%c\n", (lines >> i) & 1u, kIds[i]);
    }
    std::fputs("$end\n", file_);
    origin_ = Clock::now();
    end_ns_ = kOpeningNs;
    lines_ = lines;
    return true;
}

void Capture::BeginWrite(bool timed, Clock::time_point start) {
    if (timed) {
        const double at = std::chrono::duration<double, std::nano>(start - origin_).count();
        if (at > end_ns_) {
            end_ns_ = at;
        }
    }
}

void Capture::Write(unsigned lines, double at_ns) {
    std::fprintf(file_, "#%llu\n", Stamp(at_ns));
    for (unsigned i = 0; i < 3; ++i) {
        if (((lines ^ lines_) >> i) & 1u) {
            std::fputc('0' + static_cast<int>((lines >> i) & 1u), file_);
            std::fputc(kIds[i], file_);
            std::fputc('\n', file_);
        }
    }
    lines_ = lines;
}

void Capture::Stop() {
    if (file_ == nullptr) {
        return;
    }
    // A closing timestamp at the end of the last state, so readers keep it.
    std::fprintf(file_, "#%llu\n", Stamp(end_ns_));
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace ftsim
