// The USB bit-bang chip as the host sees it: its FIFOs, the pacing of its
// bit-bang engine, and its way toward the host (packetizer, latency timer and
// the driver's read requests). Time is the simulator's clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace ftsim {

// One row per chip type, from its datasheet. The FIFO sizes are named from
// the USB side: what the host writes waits in the first, what the chip sends
// back (bit-bang samples) waits in the second.
struct ChipType {
    const char *name;
    std::size_t from_host_fifo;  // bytes written, waiting for the bit-bang engine
    std::size_t to_host_fifo;    // samples waiting for the host's IN requests
    unsigned states_per_baud;    // bit-bang clock: states per second per baud
    std::size_t packet_bytes;    // bulk IN packet toward the host, its status bytes included
    // The MPSSE (bit mode 0x02), and what of it the chip has: open-drain
    // outputs (0x9E) and a clock that waits for GPIOL3 (0x96).
    bool mpsse = false;
    bool drive_zero = false;
    bool adaptive_clocking = false;
};

// FT232R: FTDI datasheet DS_FT232R (version 2.x), section 4.2 "Functional
// Block Descriptions": FIFO RX buffer 128 bytes (host to chip, "Rx relative
// to the USB interface"), FIFO TX buffer 256 bytes (chip to host). Bit-bang
// clock 16 x baud (FTDI AN232R-01). No MPSSE.
//
// FT232H: DS_FT232H, section 4.2 "Functional Block Descriptions": RX buffer
// 1 Kbyte, TX buffer 1 Kbyte. Its MPSSE has drive-zero (AN_108 section 7,
// "FT232H only") and adaptive clocking on GPIOL3 (AN_108 section 6).
//
// FT2232H: DS_FT2232H, section 4.2: RX buffer 4 Kbytes and TX buffer
// 4 Kbytes for each channel. Adaptive clocking, no drive-zero.
//
// FT4232H: DS_FT4232H, section 4.2: RX buffer 2 Kbytes and TX buffer
// 2 Kbytes for each channel. Neither drive-zero nor adaptive clocking.
//
// The H chips' bit-bang clock is taken as the FT232R's 16 x baud; only their
// MPSSE is modelled.
//
// Packets toward the host: the FT232R is a USB full-speed device, whose bulk
// packets carry at most 64 bytes; the H chips are USB 2.0 high-speed devices
// (DS_FT232H, DS_FT2232H, DS_FT4232H: "USB 2.0 Hi-Speed"), whose bulk
// packets carry at most 512 bytes (the USB 2.0 standard, section 5.8.3,
// bulk transfers). Every packet begins with the chip's 2 modem-status bytes
// (FTDI AN232B-04).
//
// In the order of sim/ftsim.h's FTSIM_Chip.
enum class ChipKind : std::uint8_t { kFt232r, kFt232h, kFt2232h, kFt4232h };
const ChipType &TypeOf(ChipKind kind);

// USB full speed, bulk IN: each packet carries 2 modem-status bytes and up
// to 62 data bytes (FTDI AN232B-04). The driver's request sizes are
// multiples of it on every chip.
constexpr std::size_t kPacketBytes = 64;
constexpr std::size_t kStatusBytes = 2;
constexpr std::size_t kPacketData = kPacketBytes - kStatusBytes;
// USB high speed, bulk IN: up to 512 bytes a packet, the same 2 status bytes.
constexpr std::size_t kHighSpeedPacketBytes = 512;

// The D2XX driver's read request size: 4096 bytes by default, and what
// FT_SetUSBParameters accepts (a multiple of 64 from 64 to 65536).
constexpr std::size_t kDefaultRequestBytes = 4096;
constexpr std::size_t kLargestRequestBytes = 65536;
// The latency timer at power-on, in milliseconds.
constexpr std::uint32_t kDefaultLatencyTimerMs = 16;

// How long each pin state lasts: exactly 1 / (16 x baud), or long and
// irregular, between min_percent and max_percent of that (never shorter),
// drawn from a generator seeded the same way each time it is set.
class Pacing {
public:
    void Set(unsigned min_percent, unsigned max_percent);
    void Exact() { Set(100, 100); }
    [[nodiscard]] bool IsExact() const { return min_ == 100 && max_ == 100; }
    [[nodiscard]] double Next(double nominal_ns);

private:
    static constexpr unsigned kSeed = 20;
    unsigned min_ = 100;
    unsigned max_ = 100;
    std::minstd_rand generator_{kSeed};
};

// Where the bit-bang engine's samples go on their way to the host: the
// packetizer and whatever the host's side reads them with.
class SampleSink {
public:
    using Time = std::chrono::steady_clock::time_point;
    SampleSink() = default;
    SampleSink(const SampleSink &) = delete;
    SampleSink &operator=(const SampleSink &) = delete;
    virtual ~SampleSink() = default;
    // The engine may queue another sample.
    [[nodiscard]] virtual bool Room(std::size_t to_host_fifo) const = 0;
    virtual void Sample(std::uint8_t value, Time at) = 0;
    // Everything on the way dropped; the latency timer starts at `now`.
    virtual void Purge(Time now) = 0;
    // The MPSSE's send-immediate (0x87): what the chip holds goes out now,
    // in a short packet that ends the host's request.
    virtual void SendNow(Time /*at*/) {}
};

// The samples on their way to the host. The chip sends a packet as soon as
// it holds a packet's data bytes (62 on the FT232R, 510 on the H chips), at a
// send-immediate, and when its latency timer (restarted by every
// packet) expires, with whatever it holds: a short packet, 2 status bytes at
// least. The driver keeps a read request of its transfer size open; the
// request completes when its packets fill it or a short packet ends it, and
// only then are its bytes in the driver's buffer for FT_Read.
class UsbIn final : public SampleSink {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    void Purge(Time now) override;
    void SetLatencyTimer(std::uint32_t ms) { latency_ms_ = ms; }
    [[nodiscard]] std::uint32_t LatencyTimer() const { return latency_ms_; }
    // A new request size: what the driver held is lost (as with the driver).
    void SetRequestSize(std::size_t bytes, Time now);
    [[nodiscard]] std::size_t RequestSize() const { return request_bytes_; }
    // The chip's packet size, status bytes included (ChipType::packet_bytes).
    void SetPacketBytes(std::size_t bytes) { packet_bytes_ = bytes; }

    // The engine may queue another sample: the driver's buffer and the
    // chip's FIFO behind it are not full.
    [[nodiscard]] bool Room(std::size_t to_host_fifo) const override {
        return bytes_.size() < kDriverBuffer + to_host_fifo;
    }
    void Sample(std::uint8_t value, Time at) override;
    void SendNow(Time at) override;

    // The latency timer's expiries up to `t`: short packets sent.
    void AdvanceTo(Time t);
    // When `count` bytes will be in the driver's buffer if nothing more comes
    // (at most the next expiry of the latency timer); none if they never will.
    [[nodiscard]] std::optional<Time> ReadyAt(std::size_t count) const;
    // Bytes in the driver's buffer at `t` (requests completed by then).
    [[nodiscard]] std::size_t Readable(Time t) const;
    // Every sample not read yet, wherever it is.
    [[nodiscard]] std::size_t Queued() const { return bytes_.size(); }
    // The first n readable bytes, out of the driver's buffer.
    void Take(std::uint8_t *out, std::size_t n);

    // Requests that the latency timer ended with samples in them.
    [[nodiscard]] unsigned long TimerWaits() const { return timer_waits_; }
    void ClearTimerWaits() { timer_waits_ = 0; }

private:
    // What the driver buffers for FT_Read before it stops asking for more.
    static constexpr std::size_t kDriverBuffer = 65536;

    [[nodiscard]] Time NextExpiry() const { return last_packet_ + std::chrono::milliseconds(latency_ms_); }
    void Complete(Time at, bool by_timer);

    std::deque<std::uint8_t> bytes_;                    // every sample not read, in order
    std::deque<std::pair<std::size_t, Time>> done_;     // completed requests: data bytes, when
    std::size_t held_ = 0;                              // data bytes in the chip's FIFO
    std::size_t request_packets_ = 0;                   // packets in the open request
    std::size_t request_data_ = 0;                      // their data bytes
    std::size_t request_bytes_ = kDefaultRequestBytes;  // the driver's request size
    std::size_t packet_bytes_ = kPacketBytes;
    std::uint32_t latency_ms_ = kDefaultLatencyTimerMs;
    Time last_packet_{};
    unsigned long timer_waits_ = 0;
};

// The samples on their way to a host that asks for them itself, one bulk IN
// request at a time of the size it chooses (usbfs: one URB each). With no
// request open the samples wait in the chip's FIFO toward the host. With one
// open, the chip sends a packet as soon as it holds 62 samples, and when its
// latency timer (restarted by every packet) expires, whatever it holds: a
// short packet, 2 status bytes at least, which ends the request. A request
// also ends when its packets fill it. A timer that expired while no request
// was open sends at once when the next one opens.
class BulkIn final : public SampleSink {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    // The 2 bytes heading each packet: modem status (CTS, DSR), then line
    // status (transmitter empty), as an idle FT232R sends them.
    static constexpr std::uint8_t kModemStatus = 0x01;
    static constexpr std::uint8_t kLineStatus = 0x60;

    void SetLatencyTimer(std::uint32_t ms) { latency_ms_ = ms; }
    [[nodiscard]] std::uint32_t LatencyTimer() const { return latency_ms_; }

    // Room for one more sample: in the chip's FIFO, or in the requests open.
    [[nodiscard]] bool Room(std::size_t to_host_fifo) const override;
    void Sample(std::uint8_t value, Time at) override { samples_.push_back({value, at}); }
    // The samples dropped; open requests stay open.
    void Purge(Time now) override;

    // A request for `length` bytes opened at `opened` (after those open).
    void Open(std::size_t length, Time opened);
    [[nodiscard]] bool AnyOpen() const { return !requests_.empty(); }
    // When the first open request ends with the samples there are now.
    [[nodiscard]] Time FirstEnds() const;
    // The first open request, ended: the bytes it carries (packets of 2
    // status bytes and up to 62 samples). FirstEnds() must have passed.
    std::vector<std::uint8_t> EndFirst();
    // The first open request withdrawn by the host, with nothing in it.
    void CancelFirst();

    // Requests that the latency timer ended with samples in them.
    [[nodiscard]] unsigned long TimerWaits() const { return timer_waits_; }

private:
    struct Held {
        std::uint8_t value;
        Time at;  // when the engine took the sample
    };
    struct Request {
        std::size_t packets;  // the request's length in whole packets (1 at least)
        Time opened;
    };
    struct Plan {
        Time ends{};
        std::size_t full_packets = 0;
        std::size_t short_samples = 0;  // samples in the closing short packet
        bool short_packet = false;
    };
    [[nodiscard]] Plan PlanFirst() const;

    std::deque<Held> samples_;  // taken by the engine, not yet sent
    std::deque<Request> requests_;
    std::uint32_t latency_ms_ = kDefaultLatencyTimerMs;
    Time last_packet_{};  // when the latency timer last restarted
    Time last_end_{};     // when the last request ended
    unsigned long timer_waits_ = 0;
};

}  // namespace ftsim
