// The link opened once per process against the fuzzing adapter, on a bus
// with no chip pulling; the harness aborts if it cannot be.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "fuzz_bus.h"
#include "i2c/link.h"

inline void OpenLinkOnce() {
    static const bool opened = [] {
        FUZZBUS_SetSource(nullptr);
        return I2C_Open() == I2C_OK;
    }();
    if (!opened) {
        std::fprintf(stderr, "I2C_Open: failed against the fuzzing adapter\n");
        std::abort();
    }
}
