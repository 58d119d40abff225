#include "serial/uart_access.h"

#include "pc/pc.h"

namespace serial {

namespace {

// Old UARTs and 8259s need a moment between two accesses that a fast bus does not give
// them. A write to port 80h, where only a POST code card listens, costs one bus cycle and
// changes nothing, so it spaces the accesses without side effects.
inline constexpr std::uint16_t postDiagnosticPort = 0x80;
inline constexpr std::uint8_t anyValue = 0;

void ioRecoveryDelay()
{
    pc::outPort(postDiagnosticPort, anyValue);
}

} // namespace

std::uint8_t readPortPaced(std::uint16_t port)
{
    std::uint8_t value = pc::inPort(port);
    ioRecoveryDelay();
    return value;
}

void writePortPaced(std::uint16_t port, std::uint8_t value)
{
    pc::outPort(port, value);
    ioRecoveryDelay();
}

std::uint8_t readUartPaced(std::uint16_t base, uart::Register reg)
{
    return readPortPaced(uartPort(base, reg));
}

void writeUartPaced(std::uint16_t base, uart::Register reg, std::uint8_t value)
{
    writePortPaced(uartPort(base, reg), value);
}

} // namespace serial
