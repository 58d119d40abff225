// The PC's 16 text colours on a terminal.
//
// The PC numbers its colours blue, green, red in bits 0-2 (0 black, 1 blue, 2 green,
// 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 their bright forms); ANSI and
// curses number them red, green, blue (0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white).
#pragma once

#include <cstdint>

namespace host {

// How many colours the terminal shows: none, the eight ANSI colours (bright foregrounds
// then shown in bold), or sixteen (bright foregrounds in the bright colours 8-15).
enum class ColourDepth { none, eight, sixteen };

inline constexpr int ansiColourCount = 8;

// The ANSI colour number, 0-7, of the PC colour's low three bits.
inline constexpr std::uint8_t ansiColourOf(std::uint8_t pcColour)
{
    constexpr std::uint8_t pcRed = 0x04, pcGreen = 0x02, pcBlue = 0x01;
    constexpr std::uint8_t ansiRed = 0x01, ansiGreen = 0x02, ansiBlue = 0x04;
    return static_cast<std::uint8_t>(((pcColour & pcRed) ? ansiRed : 0) | ((pcColour & pcGreen) ? ansiGreen : 0)
        | ((pcColour & pcBlue) ? ansiBlue : 0));
}

} // namespace host
