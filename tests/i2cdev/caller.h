// A calling program's memory for the i2c-dev core's tests: buffers mapped at
// addresses below 4 GiB (so that 32-bit callers reach them too), each
// readable, and writable only where the request lets the core write. An
// access that falls wholly outside every buffer fails (EFAULT, as at an
// unmapped page); one that runs over a buffer's end, or writes a buffer the
// request gives only to be read, is recorded as a breach.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "i2cdev/core.h"

namespace i2cdevtest {

using Bytes = std::vector<std::uint8_t>;

class FakeCaller : public i2cdev::CallerMemory {
public:
    // Maps `bytes` at a fresh address, a page apart from the others.
    std::uint64_t Map(const Bytes &bytes, bool writable) {
        const std::uint64_t at = next_;
        next_ += (bytes.size() / kPage + 2) * kPage;
        buffers_[at] = {bytes, writable};
        return at;
    }
    template <typename T>
    std::uint64_t MapStruct(const T &value) {
        Bytes bytes(sizeof value);
        std::memcpy(bytes.data(), &value, sizeof value);
        return Map(bytes, false);
    }
    const Bytes &At(std::uint64_t address) { return buffers_.at(address).bytes; }
    // An address that no buffer holds.
    static constexpr std::uint64_t kUnmapped = 0x0800;

    bool Read(std::uint64_t address, std::uint8_t *to, std::size_t length) override {
        Buffer *buffer = Find(address, length, "read");
        if (buffer == nullptr) {
            return false;
        }
        std::memcpy(to, buffer->bytes.data() + (address - Base(address)), length);
        return true;
    }
    bool Write(std::uint64_t address, const std::uint8_t *from, std::size_t length) override {
        Buffer *buffer = Find(address, length, "write");
        if (buffer == nullptr) {
            return false;
        }
        if (!buffer->writable) {
            breaches.push_back("write to a buffer given to be read");
            return false;
        }
        std::memcpy(buffer->bytes.data() + (address - Base(address)), from, length);
        ++writes;
        return true;
    }

    std::vector<std::string> breaches;
    int writes = 0;

private:
    static constexpr std::uint64_t kPage = 0x1000;
    struct Buffer {
        Bytes bytes;
        bool writable;
    };
    std::uint64_t Base(std::uint64_t address) const { return std::prev(buffers_.upper_bound(address))->first; }
    Buffer *Find(std::uint64_t address, std::size_t length, const char *what) {
        if (length == 0) {
            breaches.push_back(std::string(what) + " of no bytes");
            return nullptr;
        }
        auto after = buffers_.upper_bound(address);
        const std::uint64_t end = address + length;
        if (after != buffers_.begin()) {
            auto holder = std::prev(after);
            const std::uint64_t holder_end = holder->first + holder->second.bytes.size();
            if (address < holder_end) {
                if (end > holder_end) {
                    breaches.push_back(std::string(what) + " past a buffer's end");
                    return nullptr;
                }
                return &holder->second;
            }
        }
        if (after != buffers_.end() && end > after->first) {
            breaches.push_back(std::string(what) + " runs into a buffer from outside");
        }
        return nullptr;
    }
    std::map<std::uint64_t, Buffer> buffers_;
    std::uint64_t next_ = 0x10000;
};

}  // namespace i2cdevtest
