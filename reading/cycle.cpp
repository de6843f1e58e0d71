#include "reading/cycle.h"

#include <chrono>

#include "i2c/link.h"
#include "i2c/temp.h"

namespace {

constexpr auto kConversionLimit = std::chrono::milliseconds(READING_CONVERSION_LIMIT_MS);

bool Converting(const READING_Sample &sample) { return sample.status == READING_OK && sample.config == 0; }

// Done-flag reads, one per chip still converting in each round, until every
// flag is set or the limit has passed. The limit is counted from the last
// start of conversion, before the first read.
void WaitForConversions(READING_Sample *samples, int count) {
    const auto deadline = std::chrono::steady_clock::now() + kConversionLimit;
    for (bool waiting = true; waiting;) {
        waiting = false;
        for (int i = 0; i < count; ++i) {
            READING_Sample &sample = samples[i];
            if (!Converting(sample)) {
                continue;
            }
            int config = 0;
            if (TEMP_ReadConfig(sample.device, &config) != I2C_OK) {
                sample.status = READING_STATUS_FAILED;
            } else if ((config & TEMP_CONFIG_DONE) != 0) {
                sample.config = config;
            } else {
                waiting = true;
            }
        }
        if (waiting && std::chrono::steady_clock::now() >= deadline) {
            for (int i = 0; i < count; ++i) {
                if (Converting(samples[i])) {
                    samples[i].status = READING_TOO_LONG;
                }
            }
            return;
        }
    }
}

}  // namespace

extern "C" void READING_TakeEach(READING_Sample *samples, int count) {
    for (int i = 0; i < count; ++i) {
        READING_Sample &sample = samples[i];
        sample.config = 0;
        sample.status = TEMP_StartConversion(sample.device) == I2C_OK ? READING_OK : READING_TRIGGER_FAILED;
    }
    WaitForConversions(samples, count);
    for (int i = 0; i < count; ++i) {
        READING_Sample &sample = samples[i];
        if (sample.status != READING_OK) {
            continue;
        }
        if (TEMP_Read(sample.device, &sample.standard) != I2C_OK) {
            sample.status = READING_STANDARD_FAILED;
        } else if (TEMP_ReadPrecise(sample.device, &sample.precise) != I2C_OK) {
            sample.status = READING_PRECISE_FAILED;
        }
    }
}

extern "C" int READING_Take(int device, int *standard, int *precise) {
    READING_Sample sample{device, READING_OK, *standard, *precise, 0};
    READING_TakeEach(&sample, 1);
    if (sample.status == READING_OK || sample.status == READING_PRECISE_FAILED) {
        *standard = sample.standard;
    }
    if (sample.status == READING_OK) {
        *precise = sample.precise;
    }
    return sample.status;
}
