// The request structures as each kind of caller lays them out: a 64-bit
// program's are the system headers' own; a 32-bit program's are the
// kernel's compat structures, whose pointers are 32-bit numbers aligned to 4
// bytes (so the same definitions hold on i386 and here).
#pragma once

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <cstdint>
#include <vector>

#include "caller.h"
#include "i2cdev/uapi.h"

namespace i2cdevtest {

// Rdwr(): the message table mapped, or this address given instead.
constexpr std::uint64_t kMapTable = ~std::uint64_t{0};

// One message of an I2C_RDWR request: buffer address, flags, length.
struct Message {
    std::uint16_t address;
    std::uint16_t flags;
    std::uint16_t length;
    std::uint64_t buffer;
};

struct Native {
    static constexpr const char *kName = "native64";
    static constexpr const i2cdev::uapi::Layout &kLayout = i2cdev::uapi::kNative64;
    using Long = unsigned long;
    static void *Ptr(std::uint64_t address) { return reinterpret_cast<void *>(static_cast<std::uintptr_t>(address)); }
    static std::uint64_t Smbus(FakeCaller &caller, std::uint8_t read_write, std::uint8_t command, std::uint32_t size,
                               std::uint64_t data) {
        i2c_smbus_ioctl_data request{};
        request.read_write = read_write;
        request.command = command;
        request.size = size;
        request.data = static_cast<i2c_smbus_data *>(Ptr(data));
        return caller.MapStruct(request);
    }
    static std::uint64_t Rdwr(FakeCaller &caller, const std::vector<Message> &messages, std::uint32_t count,
                              std::uint64_t table_at = kMapTable) {
        std::vector<i2c_msg> msgs;
        for (const Message &m : messages) {
            msgs.push_back({m.address, m.flags, m.length, static_cast<__u8 *>(Ptr(m.buffer))});
        }
        std::uint64_t at = table_at;
        if (table_at == kMapTable) {
            Bytes raw(msgs.size() * sizeof(i2c_msg));
            if (!raw.empty()) {  // an empty table has no storage to copy
                std::memcpy(raw.data(), msgs.data(), raw.size());
            }
            at = raw.empty() ? 0 : caller.Map(raw, false);
        }
        i2c_rdwr_ioctl_data request{static_cast<i2c_msg *>(Ptr(at)), count};
        return caller.MapStruct(request);
    }
};

struct Compat {
    static constexpr const char *kName = "compat32";
    static constexpr const i2cdev::uapi::Layout &kLayout = i2cdev::uapi::kCompat32;
    using Long = std::uint32_t;
    struct Msg32 {
        std::uint16_t addr;
        std::uint16_t flags;
        std::uint16_t len;
        std::uint32_t buf;
    };
    struct Rdwr32 {
        std::uint32_t msgs;
        std::uint32_t nmsgs;
    };
    struct Smbus32 {
        std::uint8_t read_write;
        std::uint8_t command;
        std::uint32_t size;
        std::uint32_t data;
    };
    static std::uint64_t Smbus(FakeCaller &caller, std::uint8_t read_write, std::uint8_t command, std::uint32_t size,
                               std::uint64_t data) {
        return caller.MapStruct(Smbus32{read_write, command, size, static_cast<std::uint32_t>(data)});
    }
    static std::uint64_t Rdwr(FakeCaller &caller, const std::vector<Message> &messages, std::uint32_t count,
                              std::uint64_t table_at = kMapTable) {
        std::vector<Msg32> msgs;
        for (const Message &m : messages) {
            msgs.push_back({m.address, m.flags, m.length, static_cast<std::uint32_t>(m.buffer)});
        }
        std::uint64_t at = table_at;
        if (table_at == kMapTable) {
            Bytes raw(msgs.size() * sizeof(Msg32));
            if (!raw.empty()) {  // an empty table has no storage to copy
                std::memcpy(raw.data(), msgs.data(), raw.size());
            }
            at = raw.empty() ? 0 : caller.Map(raw, false);
        }
        return caller.MapStruct(Rdwr32{static_cast<std::uint32_t>(at), count});
    }
};

}  // namespace i2cdevtest
