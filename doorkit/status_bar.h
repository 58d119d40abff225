// The sysop's two-line status bar at the top of the local screen, which the caller never
// sees. It is written straight into the colour text buffer and never moves the cursor.
#pragma once

#include <cstdint>

#include "base/short_string.h"

namespace doorkit {

// The rows the bar takes at the top of the screen while it is on; the window and the
// kit's own text begin below them.
inline constexpr std::uint8_t statusBarRows = 2;
inline constexpr std::uint8_t firstRowBelowStatusBar = statusBarRows + 1;

enum StatusBarMode : std::uint8_t { barFull = 1, barTimeAndMemory = 3, barBlank = 4, barFlags = 5, barErase = 6 };

// Writes the text from column, row (from 1), each cell in background * 16 + foreground.
// No clipping: the caller keeps the text inside its row.
void writeAt(std::uint8_t column, std::uint8_t row, const base::ShortString& text, std::uint8_t foreground,
    std::uint8_t background);
// Draws the fields of that mode; does not look at whether the bar is on.
void drawStatusBar(StatusBarMode mode);
// The screen row the door's text starts on: below the bar while it is on, else the top.
std::uint8_t firstTextRow();
// Sets the console window to leave the bar's rows free while it is on, keeping the cursor.
void fitWindowToStatusBar();
// The sysop's switch: turns the bar on or off, keeping the cursor on its screen row.
void toggleStatusBar();

} // namespace doorkit
