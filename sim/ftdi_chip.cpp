#include "sim/ftdi_chip.h"

#include <algorithm>

namespace ftsim {

namespace {
constexpr std::size_t kKbyte = 1024;
constexpr std::size_t kHs = kHighSpeedPacketBytes;
constexpr ChipType kFt232r = {"FT232R", 128, 256, 16, kPacketBytes, false, false, false};
constexpr ChipType kFt232h = {"FT232H", kKbyte, kKbyte, 16, kHs, true, true, true};
constexpr ChipType kFt2232h = {"FT2232H", 4 * kKbyte, 4 * kKbyte, 16, kHs, true, false, true};
constexpr ChipType kFt4232h = {"FT4232H", 2 * kKbyte, 2 * kKbyte, 16, kHs, true, false, false};
}  // namespace

const ChipType &TypeOf(ChipKind kind) {
    switch (kind) {
    case ChipKind::kFt232r: return kFt232r;
    case ChipKind::kFt232h: return kFt232h;
    case ChipKind::kFt2232h: return kFt2232h;
    case ChipKind::kFt4232h: return kFt4232h;
    }
    return kFt232r;
}

void Pacing::Set(unsigned min_percent, unsigned max_percent) {
    min_ = min_percent;
    max_ = max_percent < min_percent ? min_percent : max_percent;
    generator_.seed(kSeed);
}

double Pacing::Next(double nominal_ns) {
    if (IsExact()) {
        return nominal_ns;
    }
    std::uniform_int_distribution<unsigned> percent(min_, max_);
    return nominal_ns * percent(generator_) / 100.0;
}

void UsbIn::Purge(Time now) {
    bytes_.clear();
    done_.clear();
    held_ = request_packets_ = request_data_ = 0;
    last_packet_ = now;
}

void UsbIn::SetRequestSize(std::size_t bytes, Time now) {
    request_bytes_ = bytes;
    Purge(now);
}

void UsbIn::Complete(Time at, bool by_timer) {
    if (request_data_ != 0) {
        done_.emplace_back(request_data_, at);
        if (by_timer) {
            ++timer_waits_;
        }
    }
    request_packets_ = request_data_ = 0;
}

void UsbIn::AdvanceTo(Time t) {
    const auto period = std::chrono::milliseconds(latency_ms_);
    // Something to send: one short packet at the next expiry ends the request.
    if (held_ + request_data_ != 0 && NextExpiry() <= t) {
        last_packet_ = NextExpiry();
        request_data_ += held_;
        held_ = 0;
        Complete(last_packet_, true);
    }
    // Nothing held: status-only packets keep the timer's rhythm.
    if (t - last_packet_ >= period && period.count() != 0) {
        last_packet_ += period * ((t - last_packet_) / period);
    }
}

void UsbIn::Sample(std::uint8_t value, Time at) {
    AdvanceTo(at);
    bytes_.push_back(value);
    const std::size_t packet_data = packet_bytes_ - kStatusBytes;
    if (++held_ < packet_data) {
        return;
    }
    held_ = 0;
    ++request_packets_;
    request_data_ += packet_data;
    last_packet_ = at;
    if (request_packets_ * packet_bytes_ >= request_bytes_) {
        Complete(at, false);
    }
}

void UsbIn::SendNow(Time at) {
    AdvanceTo(at);
    // A short packet (only its status bytes, if nothing is held): the host's
    // request ends with it.
    request_data_ += held_;
    held_ = 0;
    last_packet_ = at;
    Complete(at, false);
}

std::optional<UsbIn::Time> UsbIn::ReadyAt(std::size_t count) const {
    std::size_t have = 0;
    Time at{};
    for (const auto &[bytes, when] : done_) {
        if (have >= count) {
            break;
        }
        have += bytes;
        at = std::max(at, when);
    }
    if (have >= count) {
        return at;
    }
    if (have + request_data_ + held_ >= count) {
        return std::max(at, NextExpiry());
    }
    return std::nullopt;
}

std::size_t UsbIn::Readable(Time t) const {
    std::size_t have = 0;
    for (const auto &[bytes, when] : done_) {
        if (when > t) {
            break;
        }
        have += bytes;
    }
    return have;
}

void UsbIn::Take(std::uint8_t *out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = bytes_.front();
        bytes_.pop_front();
        if (--done_.front().first == 0) {
            done_.pop_front();
        }
    }
}

}  // namespace ftsim
