// The door's screen on both sides at once: the caller's through ANSI, the sysop's through
// the console. Rows count from the door's first text row (below the sysop's status bar
// while it is shown), columns from 1, on both screens alike.
#pragma once

#include <cstdint>

namespace doorkit {

// Blanks the door's text area and puts the cursor at column 1 of row 1. An ANSI caller
// gets ESC [2J ESC [H (the home too, which not every terminal does on the clear); a
// plain-text caller a form feed (0Ch), the clear of a plain terminal. @CLS@ in a coded
// text does the same.
void clearScreen();
// Puts the cursor at column, row on both screens. A plain-text caller gets nothing (a
// plain terminal has no cursor placement), so only the sysop's cursor moves. A position
// outside the text area is ignored.
void moveCursorTo(std::uint8_t column, std::uint8_t row);
// Blanks from the cursor to the end of its row on both screens (ESC [K to an ANSI
// caller, nothing to a plain-text one); the cursor stays.
void clearToEndOfLine();
// The rows of the door's text area on the sysop's screen.
std::uint8_t textRows();

} // namespace doorkit
