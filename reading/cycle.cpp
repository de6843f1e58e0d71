#include "reading/cycle.h"

#include <chrono>

#include "i2c/link.h"
#include "i2c/temp.h"

namespace {

constexpr auto kConversionLimit = std::chrono::milliseconds(READING_CONVERSION_LIMIT_MS);

// The done flag, read until it is set or the limit has passed. The limit is
// counted from the start of conversion, before the first read.
int WaitForConversion(int device) {
    const auto deadline = std::chrono::steady_clock::now() + kConversionLimit;
    for (;;) {
        int done = 0;
        if (TEMP_IsDone(device, &done) != I2C_OK) {
            return READING_STATUS_FAILED;
        }
        if (done != 0) {
            return READING_OK;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return READING_TOO_LONG;
        }
    }
}

}  // namespace

extern "C" int READING_Take(int device, int *standard, int *precise) {
    if (TEMP_StartConversion(device) != I2C_OK) {
        return READING_TRIGGER_FAILED;
    }
    if (const int waited = WaitForConversion(device); waited != READING_OK) {
        return waited;
    }
    if (TEMP_Read(device, standard) != I2C_OK) {
        return READING_STANDARD_FAILED;
    }
    if (TEMP_ReadPrecise(device, precise) != I2C_OK) {
        return READING_PRECISE_FAILED;
    }
    return READING_OK;
}
