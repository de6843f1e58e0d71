// The adapter as a Linux I2C bus: the one core that turns i2c-dev's requests
// (ioctl, read, write on /dev/i2c-N) into the link's transfers, for whichever
// front end receives them from the kernel.
//
// A front end hands over a request as the kernel gave it: the ioctl number,
// its argument (an integer, or the address of a structure in the caller's
// memory), the layout of the caller's structures (a 64-bit or a 32-bit
// program), and a way to reach the caller's memory. The core reads and
// writes that memory only at the addresses the request names, for the
// lengths it gives, and answers as the kernel's i2c-dev does: 0 or a count,
// or a negative errno (docs/i2cdev.md has the table).
//
// Order of work, for every request: every read of the caller's memory, then
// the checks, then the bus, then every write back. A request that fails
// before the bus leaves it untouched.
//
// The link must be open (I2C_Open) and its speed set; one request at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "i2cdev/uapi.h"

namespace i2cdev {

// The calling program's memory. Each call copies `length` bytes (1 or more)
// and returns false, with nothing copied, where the caller has no such
// memory: the request then fails with EFAULT.
class CallerMemory {
public:
    virtual bool Read(std::uint64_t address, std::uint8_t *to, std::size_t length) = 0;
    virtual bool Write(std::uint64_t address, const std::uint8_t *from, std::size_t length) = 0;

protected:
    CallerMemory() = default;
    CallerMemory(const CallerMemory &) = default;
    CallerMemory &operator=(const CallerMemory &) = default;
    ~CallerMemory() = default;
};

// What one open descriptor remembers, as the kernel keeps it per open file.
// A new descriptor starts with these values.
struct Client {
    std::uint16_t address = 0;  // I2C_SLAVE: the 7-bit address of SMBus calls, read() and write()
    bool pec = false;           // I2C_PEC: SMBus calls carry a packet error code
    int retries = 0;            // I2C_RETRIES: times an address byte refused is sent again
    int timeout_10ms = 100;     // I2C_TIMEOUT: kept and reported only (see docs/i2cdev.md)
};

// What the adapter can do, as I2C_FUNCS reports it.
std::uint32_t Functionality();

// An ioctl on the descriptor: 0 (I2C_RDWR: the number of messages), or -errno.
long Ioctl(Client &client, const uapi::Layout &layout, std::uint32_t request, std::uint64_t argument,
           CallerMemory &memory);

// read() and write() on the descriptor: `count` bytes (at most 8192 are
// taken) from or to the current slave address, in one transaction each.
// Returns the bytes moved, or -errno.
long Read(const Client &client, std::uint64_t buffer, std::uint64_t count, CallerMemory &memory);
long Write(const Client &client, std::uint64_t buffer, std::uint64_t count, CallerMemory &memory);

}  // namespace i2cdev
