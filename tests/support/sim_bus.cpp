/*
 * Reads the simulator's transaction log and call trace back as strings, splits them into lines and
 * counts the bytes a logged transaction writes. It also clears observations and builds a
 * one-thermometer bus. SimBusTest::SetUp ties these together: it makes sure the link opened once,
 * resets the bus, and only then hands over to the test's SetUpBus.
 */
#include "sim_bus.h"

#include <sstream>
#include <vector>

#include "i2c/link.h"

namespace simbus {

namespace {
// Makes two calls: a null buffer first to learn the length, then a buffer one larger so the
// terminator fits.
template <typename Get>
std::string Fetch(Get get) {
    const size_t length = get(nullptr, 0);
    std::vector<char> text(length + 1);
    get(text.data(), text.size());
    return std::string(text.data(), length);
}
}  // namespace

std::string Log() { return Fetch(FTSIM_GetLog); }
std::string Calls() { return Fetch(FTSIM_GetCalls); }

Lines Split(const std::string &text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The token after S or Sr is an address, and its low bit decides whether later data bytes count:
// "S A1+ 05- P" writes one byte.
int WrittenBytes(const std::string &transaction) {
    int written = 0;
    bool reading = false;
    bool address_next = false;
    std::istringstream tokens(transaction);
    for (std::string token; tokens >> token;) {
        if (token == "S" || token == "Sr") {
            address_next = true;
        } else if (token != "P") {
            if (address_next) {
                reading = (std::stoi(token.substr(0, 2), nullptr, 16) & 1) != 0;
            }
            if (address_next || !reading) {
                ++written;
            }
            address_next = false;
        }
    }
    return written;
}

void ClearObservations() {
    FTSIM_ClearLog();
    FTSIM_ClearCalls();
    FTSIM_ClearCounters();
}

// Only adding the chip and setting its thresholds are checked; the later setters' results are
// ignored. The clear comes last so none of this setup shows in the log.
int FreshThermometer(int config) {
    FTSIM_Reset();
    const int chip = FTSIM_AddThermometer(0);
    if (chip < 0 || FTSIM_ThermSetThresholds(chip, -55, 125) != 0) {
        return -1;
    }
    FTSIM_ThermSetConversion(chip, FTSIM_CONV_READS, 1);
    FTSIM_ThermSetConfig(chip, config);
    FTSIM_ThermSetWriteCycle(chip, FTSIM_WC_POLLS, 2);
    ClearObservations();
    return chip;
}

// The status is cached in a static, so a failed open fails every later test without being retried.
bool LinkOpen() {
    // The link is opened once per process and never closed.
    static const int status = [] {
        FTSIM_Reset();
        return I2C_Open();
    }();
    return status == I2C_OK;
}

}  // namespace simbus

// ASSERT returns early, so SetUpBus never runs on a bus whose link failed to open.
void SimBusTest::SetUp() {
    ASSERT_TRUE(simbus::LinkOpen()) << "I2C_Open failed against the simulated adapter";
    FTSIM_Reset();
    SetUpBus();
}
