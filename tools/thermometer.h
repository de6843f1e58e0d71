// What the thermometer commands (temp.cpp, temp_watch.cpp) share: the index
// on the command line, the address it names, and the driver's statuses as
// failures.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace bustool {

class Tool;

// Thermometers on one bus: index 0 to 7, the chip's A2..A0 pins, at write
// addresses 0x90 + 2 x index.
constexpr int kThermometers = 8;
constexpr int ThermometerWriteAddress(int index) { return 0x90 + 2 * index; }

// Argument `name` as a thermometer index, 0 to 7 (the chip's A2..A0 pins).
int ParseThermometerIndex(const std::string &name, const std::string &text);

// "0x90" + 2 x index.
std::string ThermometerAddress(int index);

// A temperature in 1/256 C as the console shows it, without its padding:
// "21.50", "-0.50".
std::string Celsius(int value);

// A thermometer operation's status: I2C_NOACK, or an EEPROM copy that does
// not end, as Failure(kExitNoAnswer).
void RequireThermometer(int status, int index);

// bustool temp watch, added to the temp command.
void AddWatchCommand(Tool &tool, CLI::App &temp);

}  // namespace bustool
