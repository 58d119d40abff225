// Output that the caller's terminal interprets as ANSI, mirrored on the sysop's screen
// through the local ANSI interpreter, and the erase that both screens follow.
#pragma once

#include <cstdint>

#include "base/short_string.h"

namespace doorkit {

// sendToCaller, then fed to the local ANSI interpreter; the kit's cursor follows the
// console cursor.
void echoAnsi(const base::ShortString& text);
// echoAnsi of the text followed by CR LF, the joined text cut to 255 characters.
void echoAnsiLine(const base::ShortString& text);
// Erases count characters to the left of the kit's cursor on both screens, whichever call
// wrote last (echoAnsi, writePlain, writeUserPlain or writeCoded). At the left edge of
// the window the local cursor stays in column 1 and that cell is blanked.
void eraseChars(std::uint8_t count);

} // namespace doorkit
