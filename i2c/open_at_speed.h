// I2C_Open's own traffic for a program that chose its transfer speed before
// opening (I2C_SetSpeed, then I2C_Open): the line test and the stop that ends
// the power-up run at that speed, as its transfers do. Private to the link.
#pragma once

#include <cstdint>

namespace at_speed {

// I2C_SetSpeed has been called.
[[nodiscard]] bool Chosen();

// The baud rate that paces the bursts at the chosen speed.
[[nodiscard]] std::uint32_t BurstBaud();

// The line test and the stop as one burst (see burst::LineTest); the bus is
// then known free if SDA read high after the stop. True if D1 followed.
[[nodiscard]] bool LineTestAndStop();

// The stop alone, at the chosen speed's pace for transfers sent one condition
// at a time. A failure shows on first use.
void Stop();

}  // namespace at_speed
