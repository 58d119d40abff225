// The 8259A programmable interrupt controller's ports, command words and bits, as the Intel
// 8259A datasheet names them, and where the PC puts its two controllers.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr std::uint16_t masterPicCommandPort = 0x20;
inline constexpr std::uint16_t masterPicDataPort = 0x21;
inline constexpr std::uint16_t slavePicCommandPort = 0xA0;
inline constexpr std::uint16_t slavePicDataPort = 0xA1;
inline constexpr std::uint16_t picPortCount = 2;
// Address line A0 tells the command port (0) from the data port (1).
inline constexpr std::uint16_t picDataPortBit = 0x01;

inline constexpr int picInputCount = 8;
// The master input that the slave's INT output drives.
inline constexpr int picCascadeInput = 2;

// ICW1, written to the command port with bit 4 set.
inline constexpr std::uint8_t icw1Marker = 0x10;
inline constexpr std::uint8_t icw1NeedsIcw4 = 0x01;
inline constexpr std::uint8_t icw1Single = 0x02;
inline constexpr std::uint8_t icw1LevelTriggered = 0x08;
// ICW2: the vector of input 0; the chip supplies the low three bits.
inline constexpr std::uint8_t icw2VectorBits = 0xF8;
// ICW3 of a slave: its cascade identity.
inline constexpr std::uint8_t icw3SlaveIdBits = 0x07;
// ICW4
inline constexpr std::uint8_t icw4Mode8086 = 0x01;
inline constexpr std::uint8_t icw4AutoEoi = 0x02;
inline constexpr std::uint8_t icw4SpecialFullyNested = 0x10;

// OCW2: command in bits 7-5, level in bits 2-0.
inline constexpr std::uint8_t ocw2CommandBits = 0xE0;
inline constexpr std::uint8_t ocw2LevelBits = 0x07;
inline constexpr std::uint8_t ocw2RotateInAutoEoiClear = 0x00;
inline constexpr std::uint8_t ocw2NonSpecificEoi = 0x20;
inline constexpr std::uint8_t ocw2NoOperation = 0x40;
inline constexpr std::uint8_t ocw2SpecificEoi = 0x60;
inline constexpr std::uint8_t ocw2RotateInAutoEoiSet = 0x80;
inline constexpr std::uint8_t ocw2RotateOnNonSpecificEoi = 0xA0;
inline constexpr std::uint8_t ocw2SetPriority = 0xC0;
inline constexpr std::uint8_t ocw2RotateOnSpecificEoi = 0xE0;

// OCW3, written to the command port with bit 3 set and bit 4 clear.
inline constexpr std::uint8_t ocw3Marker = 0x08;
inline constexpr std::uint8_t ocw3ReadIsr = 0x01;
inline constexpr std::uint8_t ocw3ReadRegister = 0x02;
inline constexpr std::uint8_t ocw3Poll = 0x04;
inline constexpr std::uint8_t ocw3SpecialMask = 0x20;
inline constexpr std::uint8_t ocw3EnableSpecialMask = 0x40;
inline constexpr std::uint8_t ocw3ReadIrr = 0x0A; // the whole command
inline constexpr std::uint8_t ocw3ReadIsrCommand = 0x0B;

// The poll word: bit 7 set when a request was pending, bits 2-0 its level.
inline constexpr std::uint8_t pollRequestBit = 0x80;

} // namespace pc
