// The UART layer's start-up and its tables: COM1..COM8 as I/O address, IRQ line and
// interrupt vector, the two layouts of COM3 and COM4, and the four interrupt entries.
#pragma once

#include <array>
#include <cstdint>

#include "pc/cpu.h"

namespace serial {

inline constexpr int comPortCount = 8;
inline constexpr int interruptEntryCount = 4;

// How COM3 and COM4 are laid out when such a port opens; other values leave the tables.
enum Com34Layout : std::uint8_t { com34Ps2 = 0, com34Standard = 1, com34ByMachine = 2 };

struct UartLayer {
    std::array<std::uint16_t, comPortCount> comBaseTable { 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228 };
    std::array<std::uint8_t, comPortCount> comIrqTable { 4, 3, 4, 3, 3, 3, 3, 3 };
    std::array<std::uint8_t, comPortCount> comVectorTable { 0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B };
    std::uint8_t com34Layout = com34ByMachine;
    // Entries 1 to 4; 0 unused. Entry k serves the port in registry entry k.
    std::array<pc::InterruptHandler, interruptEntryCount + 1> interruptEntries {};
    std::array<bool, interruptEntryCount + 1> interruptEntryInUse {};
};

UartLayer& uartLayer();
// Only tests start the layer afresh in the same process.
void resetUartLayer();

// Puts the UART operations into every entry of the port dispatch table and readies the
// interrupt entries. Runs after installPortDefaults.
void installUartLayer();

bool comIndexValid(std::int8_t portIndex);
// Each non-zero argument replaces that COM port's table value; an index outside COM1..COM8
// is ignored.
void setPortDefaults(std::int8_t portIndex, std::uint16_t base, std::uint8_t irq, std::uint8_t vector);
// Writes the layout that com34Layout chooses for COM3 or COM4 into the tables.
void applyCom34Layout(std::int8_t portIndex);
// A PS/2 with the Micro Channel's COM3/COM4 addresses, by its model and submodel bytes.
bool isPs2Machine();

} // namespace serial
