/*
 * Records adapter calls as compact tagged records in one byte vector and turns them into hex text
 * only on demand. Write and Read share Record's layout, and GetBitMode stores two bytes. Text
 * walks the records by tag to find each one's length. Past kMaxRaw bytes, calls are only counted.
 */
#include "sim/call_trace.h"

#include <cstring>

namespace ftsim {

namespace {
// Record tags in the raw trace.
constexpr uint8_t kTagWrite = 'W';
// Lowercase tags mark failed calls.
constexpr uint8_t kTagWriteFailed = 'w';
constexpr uint8_t kTagGet = 'G';
constexpr uint8_t kTagGetFailed = 'g';
constexpr uint8_t kTagRead = 'R';
constexpr uint8_t kTagReadFailed = 'r';
constexpr char kHex[] = "0123456789ABCDEF";
}  // namespace

void CallTrace::Write(const uint8_t *bytes, uint32_t count, bool ok) {
    Record(ok ? kTagWrite : kTagWriteFailed, bytes, count);
}

void CallTrace::Read(const uint8_t *samples, uint32_t count, bool ok) {
    Record(ok ? kTagRead : kTagReadFailed, samples, count);
}

void CallTrace::Record(uint8_t tag, const uint8_t *bytes, uint32_t count) {
    // A record that would pass the cap is dropped whole and counted, never stored in part.
    if (raw_.size() + count + 5 > kMaxRaw) {
        ++dropped_;
        return;
    }
    const size_t at = raw_.size();
    raw_.resize(at + 5 + count);
    raw_[at] = tag;
    // Layout: the tag, the count as 4 bytes in host byte order, then the bytes. A 3-byte write
    // takes 8 bytes.
    std::memcpy(&raw_[at + 1], &count, sizeof count);
    if (count != 0) {
        std::memcpy(&raw_[at + 5], bytes, count);
    }
}

void CallTrace::GetBitMode(uint8_t pins, bool ok) {
    if (raw_.size() + 2 > kMaxRaw) {
        ++dropped_;
        return;
    }
    // The pins byte is stored even on failure; Text shows '!' in its place.
    raw_.push_back(ok ? kTagGet : kTagGetFailed);
    raw_.push_back(pins);
}

std::string CallTrace::Text() const {
    std::string text;
    text.reserve(raw_.size() * 3);
    size_t i = 0;
    while (i < raw_.size()) {
        const uint8_t tag = raw_[i];
        if (tag == kTagGet || tag == kTagGetFailed) {
            text += 'G';
            text += ' ';
            if (tag == kTagGet) {
                // High nibble, then low: 0x07 prints "07".
                text += kHex[raw_[i + 1] >> 4];
                text += kHex[raw_[i + 1] & 0x0F];
            } else {
                text += '!';
            }
            text += '\n';
            i += 2;
            continue;
        }
        uint32_t count = 0;
        std::memcpy(&count, &raw_[i + 1], sizeof count);
        text += tag == kTagWrite ? "W" : tag == kTagWriteFailed ? "W !" : tag == kTagRead ? "R" : "R !";
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t b = raw_[i + 5 + k];
            text += ' ';
            text += kHex[b >> 4];
            text += kHex[b & 0x0F];
        }
        text += '\n';
        // Skips the tag, the count and the payload to reach the next record.
        i += 5 + count;
    }
    if (dropped_ != 0) {
        // A closing line tells how many calls passed the cap.
        text += "... " + std::to_string(dropped_) + " more calls not kept\n";
    }
    return text;
}

}  // namespace ftsim
