/*
 * Implements the 24C16-style EEPROM on the bus and its test access. A write address sets the block
 * and arms the word address; later written bytes fill the page buffer, each marked in
 * page_loaded_, and only a stop programs the marked bytes and starts the write cycle, during which
 * address bytes go unacknowledged. Reads take bytes from the array at the shared pointer. Peek,
 * Poke, Load and Save reach the array directly, bypassing the bus and the write cycle.
 */
#include "sim/eeprom.h"

#include <algorithm>
#include <cstdio>

#include "sim/ftsim.h"

namespace ftsim {

namespace {
constexpr uint8_t kAddressBase = 0xA0;  // 1010 B2 B1 B0 R/W
constexpr uint8_t kErased = 0xFF;
constexpr unsigned kAddressMask = Eeprom::kSize - 1;  // 11-bit address counter
constexpr unsigned kPageSize = 16;
constexpr long kDefaultWriteCycleMicros = 5000;  // the datasheet's maximum tWR
}  // namespace

Eeprom::Eeprom() : cycle_(kDefaultWriteCycleMicros) { memory_.fill(kErased); }

bool Eeprom::Responds(uint8_t address_byte) const { return (address_byte & 0xF0) == kAddressBase; }

bool Eeprom::WriteCycleRunning() { return cycle_.Running(true, busy_forever_); }

void Eeprom::OnStart() {
    // A start before the stop abandons a page write: nothing is programmed.
    page_loaded_ = 0;
    expect_word_address_ = false;
}

void Eeprom::OnStop() {
    expect_word_address_ = false;
    if (page_loaded_ == 0) {
        return;
    }
    // With WP high the loaded page is dropped and no write cycle starts, although every byte was
    // acknowledged.
    if (write_protect_) {
        page_loaded_ = 0;
        return;
    }
    for (unsigned i = 0; i < kPageSize; ++i) {
        if ((page_loaded_ >> i) & 1u) {
            memory_[page_base_ + i] = page_[i];
        }
    }
    page_loaded_ = 0;
    cycle_.Start();
}

bool Eeprom::OnAddress(uint8_t address_byte) {
    if (WriteCycleRunning()) {
        return false;
    }
    // Only a write address sets the block and arms a word address; a read address keeps the
    // pointer where the last access left it.
    if ((address_byte & 1) == 0) {
        block_ = (address_byte >> 1) & 7u;
        expect_word_address_ = true;
    }
    return true;
}

bool Eeprom::OnWrite(uint8_t byte) {
    if (expect_word_address_) {
        expect_word_address_ = false;
        // Example: address byte 0xA6 gives block 3, and word address 0x10 then sets the pointer to
        // 0x310.
        pointer_ = block_ << 8 | byte;
        return true;
    }
    // Within a page only the low four address bits count up, wrapping.
    page_base_ = pointer_ & ~(kPageSize - 1);
    const unsigned offset = pointer_ & (kPageSize - 1);
    page_[offset] = byte;
    page_loaded_ = static_cast<uint16_t>(page_loaded_ | 1u << offset);
    // Example: at 0x31F the offset is 15 and the pointer wraps to 0x310, so a seventeenth byte
    // overwrites the first slot of the page buffer.
    pointer_ = page_base_ | ((offset + 1) & (kPageSize - 1));
    return true;
}

uint8_t Eeprom::OnRead() {
    const uint8_t value = memory_[pointer_];
    pointer_ = (pointer_ + 1) & kAddressMask;  // sequential reads roll over the whole array
    return value;
}

void Eeprom::SetWriteCycle(int kind, long value) { cycle_.Set(kind, value); }

int Eeprom::Peek(int address) const {
    if (address < 0 || address >= kSize) {
        return -1;
    }
    return memory_[static_cast<unsigned>(address)];
}

void Eeprom::Poke(int address, int value) {
    if (address < 0 || address >= kSize) {
        return;
    }
    memory_[static_cast<unsigned>(address)] = static_cast<uint8_t>(value);
}

bool Eeprom::Load(const char *path) {
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    // One byte longer than kSize, so a longer file reads kSize + 1 bytes and is refused; a shorter
    // one leaves the rest erased at 0xFF.
    std::array<uint8_t, kSize + 1> buffer;
    buffer.fill(kErased);
    const size_t length = std::fread(buffer.data(), 1, buffer.size(), file);
    const bool ok = std::ferror(file) == 0 && length <= static_cast<size_t>(kSize);
    std::fclose(file);
    if (!ok) {
        return false;
    }
    std::copy(buffer.begin(), buffer.begin() + kSize, memory_.begin());
    return true;
}

bool Eeprom::Save(const char *path) const {
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(memory_.data(), 1, memory_.size(), file) == memory_.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace ftsim
