// Access to a UART's registers by name, and the paced access used where open, close and
// detection reach one chip several times in a row.
#pragma once

#include <cstdint>

#include "pc/pc.h"
#include "serial/uart_registers.h"

namespace serial {

inline std::uint16_t uartPort(std::uint16_t base, uart::Register reg)
{
    return static_cast<std::uint16_t>(base + reg);
}

// The interrupt routine makes several of these a character, so they are inline.
inline std::uint8_t readUart(std::uint16_t base, uart::Register reg)
{
    return pc::inPort(uartPort(base, reg));
}
inline void writeUart(std::uint16_t base, uart::Register reg, std::uint8_t value)
{
    pc::outPort(uartPort(base, reg), value);
}

// As above, each access followed by the I/O recovery delay.
std::uint8_t readUartPaced(std::uint16_t base, uart::Register reg);
void writeUartPaced(std::uint16_t base, uart::Register reg, std::uint8_t value);
std::uint8_t readPortPaced(std::uint16_t port);
void writePortPaced(std::uint16_t port, std::uint8_t value);

} // namespace serial
