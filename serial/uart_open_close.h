// Opening a UART port (buffers, presence, registry and interrupt entry, vector and IRQ
// mask) and closing it with the UART and vector put back; activation in between.
#pragma once

#include <cstdint>

#include "serial/port_record.h"

namespace serial {

inline constexpr std::uint16_t smallestBufferBytes = 10;
inline constexpr std::uint16_t largestBufferBytes = 65521;

void openPort(PortRecord*& port, std::int8_t portIndex, std::uint16_t inSize, std::uint16_t outSize);
void openPortWithLine(PortRecord*& port, std::int8_t portIndex, std::int32_t baud, std::uint8_t parity,
    std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t inSize, std::uint16_t outSize, std::uint16_t options);
void closePort(PortRecord*& port);

// Enables the UART's interrupts, unmasks its IRQ and turns OUT2 on; with installVector the
// port's interrupt entry goes into its vector.
void activatePort(PortRecord* port, bool installVector);
// Turns OUT2 and the UART's interrupts off and masks its IRQ; with restoreVector the
// vector found at open goes back.
void deactivatePort(PortRecord* port, bool restoreVector);

void savePortState(PortRecord* port, UartSavedState& state);
void restorePortState(PortRecord* port, UartSavedState state);

} // namespace serial
