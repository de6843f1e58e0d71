// The MPSSE command processor on the simulated bus: whole I2C transactions
// to the EEPROM made of nothing but command bytes, the bad-command echo,
// commands split across writes, the clock's times, open drain against push
// pull, and a chip that stretches the clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mpsse_commands.h"
#include "sigrok_decode.h"
#include "sim/bus.h"
#include "sim/capture.h"
#include "sim/eeprom.h"
#include "sim/ftdi_chip.h"
#include "sim/ftsim.h"
#include "sim/mpsse.h"
#include "sim/transaction_log.h"
#include "wire_timing.h"

namespace {

using ftsim::ChipKind;
using ftsim::Mpsse;
using mpssecmd::Bytes;
using mpssecmd::I2cCommands;
using mpssecmd::kDivisor100k;
using mpssecmd::kDivisor400k;

// Every line change with its time; optionally into a VCD capture too.
class RecordingSink final : public ftsim::PinSink {
public:
    struct Change {
        double at;
        unsigned lines;  // bit 0 SCL, bit 1 SDA by the master, bit 2 SDA on the bus
    };

    void Time(double at_ns) override { now_ = at_ns; }
    void Lines(unsigned lines) override {
        if (capture_.Active()) {
            capture_.Sample(last_, now_ - last_at_);
        }
        last_ = lines;
        last_at_ = now_;
        changes.push_back({now_, lines});
    }

    bool StartCapture(const std::string &path, unsigned lines) {
        last_ = lines;
        last_at_ = now_;
        return capture_.Start(path.c_str(), lines);
    }
    void StopCapture(double end_ns) {
        capture_.Sample(last_, end_ns - last_at_);
        capture_.Stop();
    }

    // How long SCL stayed at `level` each time, in order (the runs between
    // two changes of SCL only).
    [[nodiscard]] std::vector<double> SclRuns(unsigned level) const {
        std::vector<double> runs;
        for (size_t i = 1, from = 0; i < changes.size(); ++i) {
            if ((changes[i].lines & 1u) == (changes[from].lines & 1u)) {
                continue;
            }
            if (from != 0 && (changes[from].lines & 1u) == level) {
                runs.push_back(changes[i].at - changes[from].at);
            }
            from = i;
        }
        return runs;
    }

    std::vector<Change> changes;

private:
    ftsim::Capture capture_;
    double now_ = 0;
    double last_at_ = 0;
    unsigned last_ = 0;
};

// The bus's report of a push-pull 1 against a chip's acknowledge.
constexpr const char *kAckConflict = "! SDA driven high by the master while a chip pulls it low (its acknowledge)\n";

class MpsseTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto eeprom = std::make_unique<ftsim::Eeprom>();
        eeprom->SetWriteCycle(FTSIM_WC_POLLS, 1);
        eeprom_ = eeprom.get();
        bus_.devices.push_back(std::move(eeprom));
        Use(ChipKind::kFt232h);
    }

    void Use(ChipKind chip) {
        mpsse_ = std::make_unique<Mpsse>(ftsim::TypeOf(chip), bus_, sink_);
        mpsse_->Reset(0);
    }

    // The bytes written when the engine is free; every reply since.
    Bytes Send(const Bytes &bytes) {
        mpsse_->Write(bytes.data(), bytes.size(), mpsse_->IdleAt());
        Bytes replies(mpsse_->Replies().size());
        replies.resize(mpsse_->Read(replies.data(), replies.size(), mpsse_->IdleAt()));
        return replies;
    }

    // The log's transactions, and apart its "! " lines.
    [[nodiscard]] std::string Transactions() const { return Lines(false); }
    [[nodiscard]] std::string Violations() const { return Lines(true); }

    ftsim::TransactionLog log_;
    ftsim::Bus bus_{log_};
    RecordingSink sink_;
    std::unique_ptr<Mpsse> mpsse_;
    ftsim::Eeprom *eeprom_ = nullptr;

private:
    [[nodiscard]] std::string Lines(bool violations) const {
        std::string text = log_.Text(), out;
        for (size_t from = 0; from < text.size();) {
            const size_t end = std::min(text.find('\n', from), text.size());
            const std::string line = text.substr(from, end - from);
            if ((line.rfind("! ", 0) == 0) == violations) {
                out += line + "\n";
            }
            from = end + 1;
        }
        return out;
    }
};

// A page written and read back on the FT232H (open drain) and on the
// FT2232H (SDA let go as an input): the bytes reach the chip, and the
// acknowledge bits and the bytes read come back in one read.
TEST_F(MpsseTest, EepromWriteAndReadBackWithCommandBytesOnly) {
    const struct {
        ChipKind chip;
        bool drive_zero;
        // Where the master's last bit 1 still drives SDA when the chip
        // acknowledges: A1, AD and EF end in 1. Open drain has none.
        int conflicts;
    } cases[] = {{ChipKind::kFt232h, true, 0}, {ChipKind::kFt2232h, false, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(ftsim::TypeOf(c.chip).name);
        log_.Clear();
        Use(c.chip);
        I2cCommands host(c.drive_zero);
        host.Setup(kDivisor100k).Write(0xA0, {0x10, 0xDE, 0xAD, 0xBE, 0xEF}).ReadAfter(0xA0, 0x10, 4).Raw({0x87});
        const Bytes replies = Send(host.bytes);

        ASSERT_EQ(replies.size(), 6u + 3u + 4u);
        for (size_t i = 0; i < 9; ++i) {
            EXPECT_EQ(replies[i] & 1, 0) << "acknowledge bit of written byte " << i;
        }
        EXPECT_EQ(Bytes(replies.begin() + 9, replies.end()), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
        EXPECT_EQ(Transactions(), "S A0+ 10+ DE+ AD+ BE+ EF+ P\nS A0+ 10+ Sr A1+ DE+ AD+ BE+ EF- P\n");
        EXPECT_EQ(eeprom_->Peek(0x13), 0xEF);
        std::string conflicts;
        for (int i = 0; i < c.conflicts; ++i) {
            conflicts += kAckConflict;
        }
        EXPECT_EQ(Violations(), conflicts);
    }
}

TEST_F(MpsseTest, BadCommandsAreEchoedAfter0xFA) {
    const struct {
        ChipKind chip;
        Bytes sent;
        Bytes replies;
        const char *violations;
    } cases[] = {
        {ChipKind::kFt232h, {0xAA}, {0xFA, 0xAA}, ""},
        {ChipKind::kFt232h, {0xAB}, {0xFA, 0xAB}, ""},
        // In order with the other replies (0x83: the high byte's inputs, pulled up).
        {ChipKind::kFt232h, {0xAA, 0x83, 0xAB}, {0xFA, 0xAA, 0xFF, 0xFA, 0xAB}, ""},
        {ChipKind::kFt232h, {0x90}, {0xFA, 0x90}, ""},  // MCU host bus emulation only
        {ChipKind::kFt232h, {0x9E, 0x00, 0x00}, {}, ""},
        {ChipKind::kFt2232h, {0x9E}, {0xFA, 0x9E}, ""},  // drive-zero is the FT232H's alone
        {ChipKind::kFt4232h, {0x96, 0x97}, {}, ""},      // taken, though it has no return clock
        // Bit 7 clear and no shift AN_108 lists: the chip reports nothing.
        {ChipKind::kFt232h,
         {0x00, 0x35},
         {},
         "! MPSSE: 0x00 is no command (the chip answers nothing)\n"
         "! MPSSE: 0x35 is no command (the chip answers nothing)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sent));
        log_.Clear();
        Use(c.chip);
        EXPECT_EQ(Send(c.sent), c.replies);
        EXPECT_EQ(Violations(), c.violations);
        EXPECT_EQ(mpsse_->Unprocessed(), 0u);
    }
}

// A command cut anywhere between two writes (its parameters, its data, a
// whole transaction's worth) carries out exactly as when written at once:
// the same bus traffic, at the same times, and the same replies.
TEST_F(MpsseTest, CommandsSplitAcrossWritesRunAsOne) {
    I2cCommands host(true);
    host.Setup(kDivisor400k).Write(0xA0, {0x20, 0x5A}).ReadAfter(0xA0, 0x20, 1).Raw({0xAA, 0x81, 0x87});
    const Bytes &all = host.bytes;
    const Bytes whole = Send(all);
    const auto changes = sink_.changes;
    const std::string log = log_.Text();
    ASSERT_EQ(whole.size(), 3u + 4u + 2u + 1u);  // acknowledges, a byte read, the echo, the pins
    EXPECT_EQ(whole[6], 0x5A);

    for (size_t cut = 1; cut < all.size(); ++cut) {
        SCOPED_TRACE(cut);
        log_.Clear();
        sink_.changes.clear();
        Use(ChipKind::kFt232h);
        mpsse_->Write(all.data(), cut, 0);
        mpsse_->Write(all.data() + cut, all.size() - cut, 0);  // arrives while the first part still runs
        Bytes replies(mpsse_->Replies().size());
        replies.resize(mpsse_->Read(replies.data(), replies.size(), mpsse_->IdleAt()));
        ASSERT_EQ(replies, whole);
        ASSERT_EQ(log_.Text(), log);
        ASSERT_EQ(sink_.changes.size(), changes.size());
        for (size_t i = 0; i < changes.size(); ++i) {
            ASSERT_EQ(sink_.changes[i].lines, changes[i].lines) << "change " << i;
            ASSERT_DOUBLE_EQ(sink_.changes[i].at, changes[i].at) << "change " << i;
        }
    }
}

// The rest of AN_108's commands take their bytes and do their part: clocks
// without data, waits on GPIOL1 (AD5, unwired here: it reads high),
// loopback, TMS bits. AD2 is left off SDA so that only loopback feeds TDO.
TEST_F(MpsseTest, OtherCommandsTakeTheirBytesAndDoTheirPart) {
    const struct {
        const char *name;
        Bytes sent;
        Bytes replies;
        int clock_pulses;
        bool stuck;
    } cases[] = {
        {"clock 3 bits, no data", {0x8E, 0x02}, {}, 3, false},
        {"clock 2 bytes, no data", {0x8F, 0x01, 0x00}, {}, 16, false},
        {"clock a byte or until GPIOL1 high: it is", {0x9C, 0x00, 0x00}, {}, 0, false},
        {"clock a byte or until GPIOL1 low", {0x9D, 0x00, 0x00}, {}, 8, false},
        {"wait for GPIOL1 high", {0x88, 0x81}, {0xF4}, 0, false},  // SCL, SDA, TMS low
        {"wait for GPIOL1 low: for ever", {0x89, 0x81}, {}, 0, true},
        {"clock until GPIOL1 low: for ever", {0x95, 0x81}, {}, 0, true},
        {"byte out and in, AD2 unwired", {0x31, 0x00, 0x00, 0xA5}, {0xFF}, 8, false},
        {"the same in loopback", {0x84, 0x31, 0x00, 0x00, 0xA5, 0x85}, {0xA5}, 8, false},
        {"bits in, MSB first: into bit 0 up", {0x84, 0x33, 0x02, 0xA0}, {0x05}, 3, false},
        {"bits in, LSB first: into bit 7 down", {0x84, 0x3B, 0x02, 0x05}, {0xA0}, 3, false},
        // TMS gets 1, 0, 1 (LSB first), TDI bit 7 of the byte meanwhile.
        {"TMS bits", {0x4B, 0x02, 0x85, 0x81}, {0xFE}, 3, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Use(ChipKind::kFt232h);
        mpsse_->wiring.sda_tied = false;
        Send({0x8A, 0x86, 0x00, 0x00, 0x80, 0x00, 0x0B});  // 30 MHz; AD0, AD1, AD3 outputs low
        sink_.changes.clear();
        unsigned scl = mpsse_->Lines() & 1u;
        EXPECT_EQ(Send(c.sent), c.replies);
        int pulses = 0;
        for (const auto &change : sink_.changes) {
            pulses += scl == 0 && (change.lines & 1u) != 0 ? 1 : 0;
            scl = change.lines & 1u;
        }
        EXPECT_EQ(pulses, c.clock_pulses);
        EXPECT_EQ(mpsse_->Stuck(), c.stuck);
    }
}

// A write that comes after the engine ran dry starts when it arrives; a
// command left incomplete waits for its last byte.
TEST_F(MpsseTest, AnIncompleteCommandWaitsForTheNextWrite) {
    const Bytes divisor = {0x8A, 0x86, 0x2B};  // divisor's high byte missing
    mpsse_->Write(divisor.data(), divisor.size(), 0);
    EXPECT_EQ(mpsse_->Unprocessed(), 2u);
    const Bytes rest = {0x01, 0x80, 0x00, 0x01, 0x81};
    mpsse_->Write(rest.data(), rest.size(), 1e6);
    EXPECT_EQ(mpsse_->Unprocessed(), 0u);
    // 0x012B: 300 ticks of 60 MHz a half period, the 0x80 one period long.
    EXPECT_DOUBLE_EQ(mpsse_->HalfPeriodNs(), 5000);
    EXPECT_DOUBLE_EQ(mpsse_->IdleAt(), 1e6 + 10000);
    ASSERT_EQ(mpsse_->Replies().size(), 1u);
    EXPECT_EQ(mpsse_->Replies()[0].ready_ns, 1e6 + 10000);
    EXPECT_EQ(mpsse_->Replies()[0].byte & 0x07, 0x06) << "SCL low, SDA high";

    // A byte shift clocks each data byte out as it comes (two-phase: a bit
    // is one period).
    const Bytes shift = {0x11, 0x02, 0x00, 0xAA};  // three bytes, one of them here
    mpsse_->Write(shift.data(), shift.size(), 2e6);
    EXPECT_EQ(mpsse_->Awaited(), 2u);
    EXPECT_DOUBLE_EQ(mpsse_->IdleAt(), 2e6 + 8 * 10000);
    const Bytes data = {0x55, 0x0F};
    mpsse_->Write(data.data(), data.size(), 3e6);
    EXPECT_EQ(mpsse_->Awaited(), 0u);
    EXPECT_DOUBLE_EQ(mpsse_->IdleAt(), 3e6 + 16 * 10000);
}

// A read longer than the chip's FIFO toward the host (1 KB on the FT232H,
// 4 KB on the FT2232H): the engine clocks until the FIFO is full, then waits
// for the host to take bytes out, and goes on from then.
TEST_F(MpsseTest, AReadLongerThanTheFifoWaitsForTheHost) {
    constexpr double kBitNs = 2e9 / 60e6;  // divisor 0, two-phase: one 30 MHz period
    const struct {
        ChipKind chip;
        size_t first;   // replies before the host reads
        double end_ns;  // when the engine is done
    } cases[] = {{ChipKind::kFt232h, 1024, 1e6 + 976 * 8 * kBitNs}, {ChipKind::kFt2232h, 2001, 2000 * 8 * kBitNs}};
    for (const auto &c : cases) {
        SCOPED_TRACE(ftsim::TypeOf(c.chip).name);
        Use(c.chip);
        const Bytes command = {0x8A, 0x86, 0x00, 0x00, 0x20, 0xCF, 0x07, 0x81};  // 2000 bytes in, then the pins
        mpsse_->Write(command.data(), command.size(), 0);
        EXPECT_EQ(mpsse_->Replies().size(), c.first);
        EXPECT_EQ(mpsse_->Stalled(), c.first < 2001);
        Bytes got(2001);
        size_t total = mpsse_->Read(got.data(), got.size(), 1e6);
        total += mpsse_->Read(got.data() + total, got.size() - total, 2e6);
        EXPECT_EQ(total, 2001u);
        EXPECT_FALSE(mpsse_->Stalled());
        EXPECT_NEAR(mpsse_->IdleAt(), c.end_ns, 1e-3);
        EXPECT_EQ(got[1999], 0xFF) << "SDA, released, read high";
    }
}

// Replies queue until read; a send-immediate marks those before it to go
// out at once, and only those.
TEST_F(MpsseTest, SendImmediateReleasesTheRepliesBeforeIt) {
    const Bytes bytes = {0x81, 0x81, 0x87, 0x83};
    mpsse_->Write(bytes.data(), bytes.size(), 50);
    const auto &replies = mpsse_->Replies();
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].sent_ns, std::optional<double>(50));
    EXPECT_EQ(replies[1].sent_ns, std::optional<double>(50));
    EXPECT_FALSE(replies[2].sent_ns.has_value());
}

// SCL's high and low times and the data's place in the low time, as the
// divisor, divide-by-5 and three-phase clocking give them.
TEST_F(MpsseTest, ClockTimesFollowTheDivisorAndThreePhaseClocking) {
    const struct {
        const char *name;
        uint8_t divide_by_5;  // 0x8A off, 0x8B on
        uint16_t divisor;
        bool three_phase;
        double half_ns;
    } cases[] = {
        {"100 kHz, three-phase", 0x8A, kDivisor100k, true, 5000},
        {"400 kHz, three-phase", 0x8A, kDivisor400k, true, 1250},
        {"400 kHz, two-phase", 0x8A, kDivisor400k, false, 1250},
        {"12 MHz clock, divisor 59: 100 kHz", 0x8B, 59, true, 5000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Use(ChipKind::kFt232h);
        sink_.changes.clear();
        const auto lo = static_cast<uint8_t>(c.divisor & 0xFF), hi = static_cast<uint8_t>(c.divisor >> 8);
        const uint8_t phases = c.three_phase ? 0x8C : 0x8D;
        Send({c.divide_by_5, 0x86, lo, hi, phases, 0x80, 0x02, 0x03, 0x11, 0x00, 0x00, 0x55});
        const double half = c.half_ns;
        const double low = c.three_phase ? 2 * half : half;
        EXPECT_EQ(sink_.SclRuns(1), std::vector<double>(8, half));
        EXPECT_EQ(sink_.SclRuns(0), std::vector<double>(7, low));
        // The 0x80 holds one period, then 8 bits of two or three half periods.
        EXPECT_DOUBLE_EQ(mpsse_->IdleAt(), 2 * half + 8 * (c.three_phase ? 3 : 2) * half);
        // 0x55 moves SDA at every bit: half a period after SCL fell with
        // three-phase clocking, as it falls without.
        double fell = -1;
        for (size_t i = 1; i < sink_.changes.size(); ++i) {
            const unsigned was = sink_.changes[i - 1].lines, now = sink_.changes[i].lines;
            if ((was & 1u) != 0 && (now & 1u) == 0) {
                fell = sink_.changes[i].at;
            }
            if ((now & 1u) == 0 && ((was ^ now) & 2u) != 0 && fell >= 0) {
                EXPECT_DOUBLE_EQ(sink_.changes[i].at - fell, c.three_phase ? half : 0) << "change " << i;
            }
        }
    }
}

// The waveforms of a write and a read at 100 kHz and 400 kHz, captured and
// measured as a bus analyser does, within each mode's limits; the chips saw
// nothing wrong, and sigrok's decoder reads the same transactions.
TEST_F(MpsseTest, CaptureMeetsTheBusLimitsAndDecodesAtEachSpeed) {
    const struct {
        const char *name;
        uint16_t divisor;
        const wiretiming::Times &limits;
    } cases[] = {{"100 kHz", kDivisor100k, wiretiming::kStandardMode},
                 {"400 kHz", kDivisor400k, wiretiming::kFastMode}};
    const auto vcd = std::filesystem::temp_directory_path() / ("mpsse_capture_" + std::to_string(::getpid()) + ".vcd");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        Use(ChipKind::kFt232h);
        ASSERT_TRUE(sink_.StartCapture(vcd.string(), mpsse_->Lines()));
        I2cCommands host(true);
        host.Setup(c.divisor).Write(0xA0, {0x30, 0x11, 0x22}).ReadAfter(0xA0, 0x30, 2);
        EXPECT_EQ(Send(host.bytes).size(), 4u + 3u + 2u);
        sink_.StopCapture(mpsse_->IdleAt() + 10000);
        wiretiming::ExpectWithin(wiretiming::MeasureCapture(vcd), c.limits, c.name);
        EXPECT_EQ(Transactions(), "S A0+ 30+ 11+ 22+ P\nS A0+ 30+ Sr A1+ 11+ 22- P\n");
        EXPECT_EQ(Violations(), "");
#ifndef _WIN32
        if (sigrok::Installed() || sigrok::RequiredHere()) {
            const auto errors = std::filesystem::path(vcd).replace_extension(".err");
            EXPECT_EQ(sigrok::DecodeWithSigrok(vcd, errors), Transactions());
            EXPECT_EQ(std::filesystem::file_size(errors), 0u) << "sigrok-cli complained";
            std::filesystem::remove(errors);
        }
#endif
    }
    std::filesystem::remove(vcd);
}

// A master that writes 1 on SDA instead of letting it go meets the chip's
// acknowledge: with drive-zero the 1 floats and the acknowledge reads 0;
// a push-pull 1 wins, the chip's acknowledge is lost and the conflict shows.
TEST_F(MpsseTest, ADrivenHighSdaOverridesTheAcknowledge) {
    const struct {
        ChipKind chip;
        bool drive_zero;
        unsigned ack_bit;
        const char *log;
    } cases[] = {
        {ChipKind::kFt232h, true, 0, "S A0+ P\n"},
        {ChipKind::kFt232h, false, 1, "S A0- P\n"},  // drive-zero never set
        {ChipKind::kFt2232h, false, 1, "S A0- P\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << ftsim::TypeOf(c.chip).name << (c.drive_zero ? " open drain" : ""));
        log_.Clear();
        Use(c.chip);
        Bytes bytes = {0x8A, 0x97, 0x8C, 0x86, kDivisor100k & 0xFF, kDivisor100k >> 8};
        if (c.drive_zero) {
            bytes.insert(bytes.end(), {0x9E, 0x07, 0x00});
        }
        bytes.insert(bytes.end(), {0x80, 0x03, 0x03, 0x80, 0x01, 0x03, 0x80, 0x00, 0x03,    // start
                                   0x11, 0x00, 0x00, 0xA0,                                  // address
                                   0x80, 0x02, 0x03,                                        // SDA written 1, an output
                                   0x22, 0x00,                                              // acknowledge bit
                                   0x80, 0x00, 0x03, 0x80, 0x01, 0x03, 0x80, 0x03, 0x03});  // stop
        const Bytes replies = Send(bytes);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0] & 1u, c.ack_bit);
        EXPECT_EQ(Transactions(), c.log);
        EXPECT_EQ(Violations(), c.ack_bit == 1 ? kAckConflict : "");
    }
}

// A chip that holds SCL low for 12 us after every acknowledge clock, read at
// 100 kHz (5 us half periods). Adaptive clocking waits for SCL to rise
// before it samples and times the high phase from there; without it, the
// first bit of a byte is sampled while SCL is still held and the chip has
// not put its bit out yet (0x5A reads 0xDA), and that clock pulse is short.
TEST_F(MpsseTest, ClockStretchingWithAndWithoutAdaptiveClocking) {
    static constexpr const char *kSent = "S A0+ 40+ Sr A1+ 5A+ C3- P\n";  // what the chip shifted out
    const struct {
        const char *name;
        ChipKind chip;
        bool adaptive;
        bool sample_before_gpiol3;
        uint8_t first_byte;
        double shortest_high_ns;
        const char *log;
        const char *violation;  // "": none
    } cases[] = {
        {"adaptive clocking", ChipKind::kFt232h, true, false, 0x5A, 5000, kSent, ""},
        {"no adaptive clocking", ChipKind::kFt232h, false, false, 0xDA, 3000, kSent, ""},
        {"adaptive clocking, sampled at TCK", ChipKind::kFt232h, true, true, 0xDA, 5000, kSent, ""},
        // A push-pull SCL overrides the hold: the chip misses its first bit.
        {"FT2232H: SCL pushed high", ChipKind::kFt2232h, true, false, 0xDA, 5000, "S A0+ 40+ Sr A1+ DA+ C3- P\n",
         "! SCL driven high by the master while a chip holds it low (clock stretching)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        Use(c.chip);
        sink_.changes.clear();
        eeprom_->Poke(0x40, 0x5A);
        eeprom_->Poke(0x41, 0xC3);
        bus_.stretch_after = 1u << 9;
        bus_.stretch_ns = 12000;
        mpsse_->wiring.scl_to_gpiol3 = true;
        mpsse_->sample_before_gpiol3 = c.sample_before_gpiol3;
        const bool drive_zero = c.chip == ChipKind::kFt232h;
        I2cCommands host(drive_zero);
        host.Setup(kDivisor100k, c.adaptive).ReadAfter(0xA0, 0x40, 2).Raw({0x87});
        const Bytes replies = Send(host.bytes);
        bus_.stretch_after = 0;
        ASSERT_EQ(replies.size(), 5u);
        EXPECT_EQ(replies[0] & replies[1] & replies[2] & 1u, 0u) << "every address acknowledged";
        EXPECT_EQ(replies[3], c.first_byte);
        EXPECT_EQ(replies[4], 0xC3) << "its first bit is a 1, which the held-back line reads anyway";
        const auto highs = sink_.SclRuns(1);
        EXPECT_DOUBLE_EQ(*std::min_element(highs.begin(), highs.end()), c.shortest_high_ns);
        EXPECT_EQ(Transactions(), c.log);
        std::string violations = Violations();
        if (!drive_zero) {  // the SDA conflicts of a push-pull master are the other test's
            for (size_t at; (at = violations.find("! SDA")) != std::string::npos;) {
                violations.erase(at, violations.find('\n', at) + 1 - at);
            }
        }
        EXPECT_EQ(violations, c.violation);
    }
}

// A chip that holds SCL for 22 us after each byte it receives, while it
// decides on its acknowledge (given 250 ns before it lets go). The master
// lets SDA go and clocks the acknowledge 20 us after that edge: without
// adaptive clocking it samples before the chip has answered.
TEST_F(MpsseTest, AnAcknowledgeGivenAtTheEndOfAStretch) {
    const struct {
        bool adaptive;
        unsigned ack_bit;  // as the master reads it, for both bytes
    } cases[] = {{true, 0}, {false, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.adaptive ? "adaptive clocking" : "no adaptive clocking");
        log_.Clear();
        Use(ChipKind::kFt232h);
        bus_.stretch_after = 1u << 8;
        bus_.stretch_ns = 22000;
        mpsse_->wiring.scl_to_gpiol3 = true;
        I2cCommands host(true);
        host.Setup(kDivisor100k, c.adaptive).Write(0xA0, {0x50});
        const Bytes replies = Send(host.bytes);
        bus_.stretch_after = 0;
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0] & 1u, c.ack_bit);
        EXPECT_EQ(replies[1] & 1u, c.ack_bit);
        EXPECT_EQ(Transactions(), "S A0+ 50+ P\n") << "the chip acknowledged both";
        EXPECT_EQ(Violations(), "");
    }
}

// Adaptive clocking with GPIOL3 left unwired: the pin reads its pull-up, the
// clock's first falling edge waits for it for ever, and the engine takes
// nothing more.
TEST_F(MpsseTest, AdaptiveClockingWithoutTheReturnClockHangs) {
    I2cCommands host(true);
    host.Setup(kDivisor100k, true).Write(0xA0, {0x00}).Raw({0x81, 0x87});
    EXPECT_EQ(Send(host.bytes), Bytes{});
    EXPECT_TRUE(mpsse_->Stuck());
    EXPECT_GT(mpsse_->Unprocessed(), 0u);
    EXPECT_EQ(Transactions(), "S\n");  // unfinished
}

}  // namespace
