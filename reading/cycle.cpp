#include "reading/cycle.h"

#include <chrono>

#include "i2c/link.h"
#include "i2c/temp.h"

namespace {

// The driver operations one cycle is built on.
struct Operations {
    int (*start_conversion)(int device);
    int (*read_config)(int device, int *config);
    int (*read)(int device, int *value);
    int (*read_precise)(int device, int *value);
};

// The console program's fixed-waveform operations, and the transfers.
constexpr Operations kConsole{TEMP_StartConversion, TEMP_ReadConfig, TEMP_Read, TEMP_ReadPrecise};
constexpr Operations kTransfers{TEMP_TransferStartConversion, TEMP_TransferReadConfig, TEMP_TransferRead,
                                TEMP_TransferReadPrecise};

constexpr auto kConversionLimit = std::chrono::milliseconds(READING_CONVERSION_LIMIT_MS);

bool Converting(const READING_Sample &sample) { return sample.status == READING_OK && sample.config == 0; }

// The step that failed, and how, unless the step went well. Returns whether it did.
bool Succeeded(READING_Sample &sample, int link, int failed_step) {
    if (link != I2C_OK) {
        sample.status = failed_step;
        sample.link = link;
    }
    return link == I2C_OK;
}

// Done-flag reads, one per chip still converting in each round, until every
// flag is set or the limit has passed. The limit is counted from the last
// start of conversion, before the first read.
void WaitForConversions(const Operations &ops, READING_Sample *samples, int count) {
    const auto deadline = std::chrono::steady_clock::now() + kConversionLimit;
    for (bool waiting = true; waiting;) {
        waiting = false;
        for (int i = 0; i < count; ++i) {
            READING_Sample &sample = samples[i];
            if (!Converting(sample)) {
                continue;
            }
            int config = 0;
            if (!Succeeded(sample, ops.read_config(sample.device, &config), READING_STATUS_FAILED)) {
                continue;
            }
            if ((config & TEMP_CONFIG_DONE) != 0) {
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

void TakeEach(const Operations &ops, READING_Sample *samples, int count) {
    for (int i = 0; i < count; ++i) {
        READING_Sample &sample = samples[i];
        sample.config = 0;
        sample.status = READING_OK;
        sample.link = I2C_OK;
        static_cast<void>(Succeeded(sample, ops.start_conversion(sample.device), READING_TRIGGER_FAILED));
    }
    WaitForConversions(ops, samples, count);
    for (int i = 0; i < count; ++i) {
        READING_Sample &sample = samples[i];
        if (sample.status == READING_OK &&
            Succeeded(sample, ops.read(sample.device, &sample.standard), READING_STANDARD_FAILED)) {
            static_cast<void>(
                Succeeded(sample, ops.read_precise(sample.device, &sample.precise), READING_PRECISE_FAILED));
        }
    }
}

}  // namespace

extern "C" void READING_TakeEach(READING_Sample *samples, int count) { TakeEach(kTransfers, samples, count); }

extern "C" int READING_Take(int device, int *standard, int *precise) {
    READING_Sample sample{device, READING_OK, *standard, *precise, 0, I2C_OK};
    TakeEach(kConsole, &sample, 1);
    if (sample.status == READING_OK || sample.status == READING_PRECISE_FAILED) {
        *standard = sample.standard;
    }
    if (sample.status == READING_OK) {
        *precise = sample.precise;
    }
    return sample.status;
}
