// The ports and commands of the PC's two 8259 interrupt controllers that the UART layer
// uses.
#pragma once

#include <cstdint>

namespace serial::pic {

inline constexpr std::uint16_t masterCommandPort = 0x20;
inline constexpr std::uint16_t masterMaskPort = 0x21;
inline constexpr std::uint16_t slaveCommandPort = 0xA0;
inline constexpr std::uint16_t slaveMaskPort = 0xA1;
inline constexpr std::uint8_t nonSpecificEndOfInterrupt = 0x20;
inline constexpr std::uint8_t irqLinesPerController = 8;
inline constexpr std::uint8_t highestIrq = 15;
// The second controller reaches the CPU through IRQ 2 of the first.
inline constexpr std::uint8_t cascadeMaskBit = 0x04;

} // namespace serial::pic
