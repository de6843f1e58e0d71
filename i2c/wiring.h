// The wiring check, on three pin operations any engine can supply: pull a
// line low, let it go, read the lines. Private to the link.
//
// What the lines can show. A released line is set by its pull-up and by the
// chips; the master reads it a USB round trip (about a millisecond) after it
// let go. So the check tells:
//   - a line that stays low once released: its pull-up is missing, or a chip
//     or a short holds it low. The pins cannot tell the two apart: the
//     master only pulls low or lets go, and without a pull-up the line keeps
//     the low level it was left at, just as a held line does;
//   - SDA-out not tied to SDA-in: SDA-out pulled low, SDA-in still high.
// It cannot tell a floating line that drifts up within that millisecond
// (leakage, a chip's weak pull-up), nor a pull-up too weak for the bus
// speed: nothing here times the line's rise.
#pragma once

namespace wiring {

enum class Line { kScl, kSda };

// The lines' levels as the master reads them: SDA as its data input sees it.
struct Levels {
    bool scl = false;
    bool sda = false;
};

// The engine's side. Each call returns false if the adapter call failed.
class LinePins {
public:
    [[nodiscard]] virtual bool PullLow(Line line) = 0;
    [[nodiscard]] virtual bool Release(Line line) = 0;  // the master no longer drives it
    [[nodiscard]] virtual bool Read(Levels &levels) = 0;
    // The link's rest between transactions again: SCL low, SDA released.
    [[nodiscard]] virtual bool Rest() = 0;

protected:
    LinePins() = default;
    ~LinePins() = default;
    LinePins(const LinePins &) = default;
    LinePins &operator=(const LinePins &) = default;
};

// Runs the check from the link's rest. Returns I2C_OK with `faults` set to
// the I2C_WIRING_* bits found (0: none), or I2C_ERROR if a pin call failed.
int Check(LinePins &pins, int &faults);

}  // namespace wiring
