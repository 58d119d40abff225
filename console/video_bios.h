// The video BIOS services (int 10h) that the console and the door kit call: video mode,
// cursor shape and position on page 0, and the bell through the teletype.
#pragma once

#include <cstdint>

namespace console {

inline constexpr std::uint8_t videoInterrupt = 0x10;
inline constexpr std::uint8_t monochromeTextMode = 7;
inline constexpr std::uint8_t screenColumns = 80;

// The cursor of page 0 as the BIOS keeps it, counted from 0.
struct BiosCursor {
    std::uint8_t column;
    std::uint8_t row;
};

std::uint8_t biosVideoMode();
BiosCursor biosCursor();
void setBiosCursor(BiosCursor cursor);
// Scan lines of the cursor; a start line with bit 5 set hides it.
void setCursorShape(std::uint8_t startLine, std::uint8_t endLine);
// The BIOS teletype sounds BEL without moving the cursor.
void soundBell();

} // namespace console
