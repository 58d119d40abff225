// Line input: the caller (or the sysop at the PC) types a line, with the editing keys a
// BBS caller knows, shown alike on both screens at every step.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_string.h"

namespace doorkit {

struct LineInputOptions {
    // The most characters the line may hold, 1 to 255. The field does not wrap: keep it
    // within what is left of the caller's row (80 columns less where the field starts).
    std::uint8_t maxLength = 60;
    // The characters the line may hold, compared as they are (give both cases of a
    // letter); empty for every printable character (20h to 7Eh and 80h to FEh). Any
    // other key is ignored.
    std::string_view allowed = {};
    // Shown in place of each character (a secret, as a password), or '\0' to show them.
    char mask = '\0';
    // The line's starting value, shown at the start and edited as if typed (cut to
    // maxLength; characters not allowed are kept).
    base::ShortString initial = {};
};

// Reads a line at the cursor, which is left after it. Enter ends the line and writes CR
// LF; Backspace (08h) or Delete (7Fh) takes the last character; Ctrl+X (18h) or Ctrl+U
// (15h) clears the line; a character that fits and is allowed is added. Cursor keys and
// Esc are ignored. A sysop's macro or chat during it wrote into the screen: the field is
// drawn again on a line of its own, with what had been typed, and the input goes on. Every
// key is read with readDoorKey, so carrier loss, the hang-up key, time-up and inactivity
// end the session as at any key read. In a local session on a PC without a keyboard
// nobody can type: nothing waits, and the starting value is given back as it is.
base::ShortString readLine(const LineInputOptions& options = {});

} // namespace doorkit
