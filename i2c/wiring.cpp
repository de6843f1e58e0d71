// The wiring check: the sequence of line probes, and the bit-bang adapter's
// pins beneath it.
#include "i2c/wiring.h"

#include "i2c/adapter.h"
#include "i2c/link.h"
#include "i2c/waveforms.h"

namespace wiring {

// Every probe keeps the bus free of conditions. SDA is moved only while SCL
// is pulled low, where a chip takes no change of the data line for a start
// or a stop. SCL is let go only with SDA released: one clock pulse on an idle
// bus, which every chip ignores (only a start begins a transaction); a chip
// that holds SDA low in the middle of a byte shifts one bit on it, as the
// transfers' nine clocks would have it do.
int Check(LinePins &pins, int &faults) {
    faults = 0;
    Levels released;  // SDA let go
    Levels pulled;    // SDA-out pulled low
    Levels again;     // SDA let go after it was pulled low
    Levels clock;     // SCL let go
    const bool probed = pins.PullLow(Line::kScl) && pins.Release(Line::kSda) && pins.Read(released) &&
                        pins.PullLow(Line::kSda) && pins.Read(pulled) && pins.Release(Line::kSda) && pins.Read(again) &&
                        pins.Release(Line::kScl) && pins.Read(clock) && pins.PullLow(Line::kScl);
    const bool rested = pins.Rest();  // also after a failed probe
    if (!probed || !rested) {
        return I2C_ERROR;
    }
    if (!released.sda || !again.sda) {
        faults |= I2C_WIRING_SDA_LOW;
    } else if (pulled.sda) {
        faults |= I2C_WIRING_SDA_NOT_TIED;
    }
    if (!clock.scl) {
        faults |= I2C_WIRING_SCL_LOW;
    }
    return I2C_OK;
}

namespace {

// Bit-bang: a line pulled low is its output pin written 0; a line let go is
// its pin made an input, so that only the pull-up and the chips set it (an
// output written 1 would drive it high and hide a missing pull-up). SDA-in
// (D2) is always an input.
class BitBangPins final : public LinePins {
public:
    bool PullLow(Line line) override {
        low_ = static_cast<pins::State>(low_ | PinOf(line));
        return Apply();
    }
    bool Release(Line line) override {
        low_ = static_cast<pins::State>(low_ & ~PinOf(line));
        return Apply();
    }
    bool Read(Levels &levels) override {
        pins::State sample = 0;
        if (!adapter::Sample(sample)) {
            return false;
        }
        levels.scl = (sample & pins::kScl) != 0;
        levels.sda = (sample & pins::kSdaIn) != 0;
        return true;
    }
    bool Rest() override {
        low_ = pins::kScl;
        return adapter::SetPins(pins::kOutputs, pins::kSclLowSdaReleased);
    }

private:
    static pins::State PinOf(Line line) { return line == Line::kScl ? pins::kScl : pins::kSdaOut; }
    // The lines pulled low are outputs at 0, the others inputs.
    [[nodiscard]] bool Apply() const {
        return adapter::SetPins(low_, static_cast<pins::State>(pins::kOutputs & ~low_));
    }

    pins::State low_ = pins::kScl;  // the rest: SCL low
};

}  // namespace

}  // namespace wiring

extern "C" int I2C_CheckWiring(int *faults) {
    int found = 0;
    wiring::BitBangPins pins;
    const int status = wiring::Check(pins, found);
    if (status == I2C_OK && faults != nullptr) {
        *faults = found;
    }
    return status;
}
