/*
 * Models the host side of a simulated FTDI adapter: per-chip constants chosen by TypeOf, a Pacing
 * helper that stretches nominal times by a seeded random percent, and two models of bytes sent to
 * the host. UsbIn packs sampled bytes into packets with status overhead and ends a host request
 * when enough packets fill or the latency timer expires with data waiting; ReadyAt, Readable and
 * Take then hand out finished bytes in order. BulkIn queues open requests and plans, without
 * changing state, how the first one ends before EndFirst builds it.
 */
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

// A value outside the four enumerators falls back to the FT232R entry.
const ChipType &TypeOf(ChipKind kind) {
    switch (kind) {
    case ChipKind::kFt232r: return kFt232r;
    case ChipKind::kFt232h: return kFt232h;
    case ChipKind::kFt2232h: return kFt2232h;
    case ChipKind::kFt4232h: return kFt4232h;
    }
    return kFt232r;
}

// A max below min is raised to min, so Set(150, 100) gives 150..150; reseeding with kSeed repeats
// the same sequence of Next values after each Set.
void Pacing::Set(unsigned min_percent, unsigned max_percent) {
    min_ = min_percent;
    max_ = max_percent < min_percent ? min_percent : max_percent;
    generator_.seed(kSeed);
}

double Pacing::Next(double nominal_ns) {
    if (IsExact()) {
        return nominal_ns;
    }
    // A whole percent is drawn uniformly from min_..max_: with 100..150 a 1000 ns state lasts 1000
    // to 1500 ns.
    std::uniform_int_distribution<unsigned> percent(min_, max_);
    return nominal_ns * percent(generator_) / 100.0;
}

void UsbIn::Purge(Time now) {
    bytes_.clear();
    done_.clear();
    held_ = request_packets_ = request_data_ = 0;
    last_packet_ = now;
}

// Purges too, so bytes sampled under the old size never count toward the new one.
void UsbIn::SetRequestSize(std::size_t bytes, Time now) {
    request_bytes_ = bytes;
    Purge(now);
}

// A request ending with no data adds no chunk; by_timer counts only data sent because the timer
// expired.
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
    // The request ends once its full packets, counted with status bytes, reach request_bytes_.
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

// Returns the latest completion among the chunks covering count bytes; if pending bytes make up
// the rest, no earlier than the next timer expiry; otherwise nullopt.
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

// Bytes come from the front chunk, dropped when emptied; n must not exceed completed bytes, as
// front() on an empty deque is undefined.
void UsbIn::Take(std::uint8_t *out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = bytes_.front();
        bytes_.pop_front();
        if (--done_.front().first == 0) {
            done_.pop_front();
        }
    }
}

bool BulkIn::Room(std::size_t to_host_fifo) const {
    std::size_t open = 0;
    for (const Request &request : requests_) {
        open += request.packets * kPacketData;
    }
    return samples_.size() < to_host_fifo + open;
}

void BulkIn::Purge(Time now) {
    samples_.clear();
    last_packet_ = now;
}

void BulkIn::Open(std::size_t length, Time opened) {
    requests_.push_back({std::max<std::size_t>(length / kPacketBytes, 1), opened});
}

// Works on copies of t and last_packet, so nothing changes. Full packets are placed while each
// fills by the expiry; the request ends after request.packets of them, or with a short packet at
// expiry holding samples that arrived by then.
BulkIn::Plan BulkIn::PlanFirst() const {
    const Request &request = requests_.front();
    const auto period = std::chrono::milliseconds(latency_ms_);
    Plan plan;
    Time t = std::max(request.opened, last_end_);
    Time last_packet = last_packet_;
    std::size_t next = 0;  // first sample not yet placed in a packet
    for (;;) {
        const Time expiry = std::max(last_packet + period, t);
        if (samples_.size() - next >= kPacketData) {
            const Time full = std::max(t, samples_[next + kPacketData - 1].at);
            if (full <= expiry) {
                next += kPacketData;
                t = last_packet = full;
                if (++plan.full_packets == request.packets) {
                    plan.ends = t;
                    return plan;
                }
                continue;
            }
        }
        // The timer first: what the chip holds by then, in a short packet.
        while (next + plan.short_samples < samples_.size() && samples_[next + plan.short_samples].at <= expiry) {
            ++plan.short_samples;
        }
        plan.short_packet = true;
        plan.ends = expiry;
        return plan;
    }
}

BulkIn::Time BulkIn::FirstEnds() const { return PlanFirst().ends; }

std::vector<std::uint8_t> BulkIn::EndFirst() {
    const Plan plan = PlanFirst();
    std::vector<std::uint8_t> bytes;
    const auto packet = [&](std::size_t samples) {
        bytes.push_back(kModemStatus);
        bytes.push_back(kLineStatus);
        for (std::size_t i = 0; i < samples; ++i) {
            bytes.push_back(samples_.front().value);
            samples_.pop_front();
        }
    };
    for (std::size_t i = 0; i < plan.full_packets; ++i) {
        packet(kPacketData);
    }
    if (plan.short_packet) {
        packet(plan.short_samples);
        // An empty short packet after no full packets is not counted as a timer wait.
        if (plan.short_samples + plan.full_packets != 0) {
            ++timer_waits_;
        }
    }
    // The next request starts no earlier than this one ends, and its timer restarts here.
    last_packet_ = last_end_ = plan.ends;
    requests_.pop_front();
    return bytes;
}

void BulkIn::CancelFirst() { requests_.pop_front(); }

}  // namespace ftsim
