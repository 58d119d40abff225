// How long a UART takes for one character at the rate and framing the program set.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace pc {

// One character on the line: start bit, 5 to 8 data bits, the parity bit when enabled and
// the stop bits, at the rate the divisor latch sets from the PC's 1.8432 MHz crystal.
Nanoseconds uartCharacterTime(std::uint16_t divisor, std::uint8_t lineControl);

} // namespace pc
