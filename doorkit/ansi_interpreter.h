// The local ANSI interpreter: mirrors on the sysop's screen text that the caller's
// terminal reads as ANSI. It takes one character at a time and keeps its parse state from
// one call to the next, so a sequence may arrive split over several texts. Ordinary
// characters go through the console; cursor movement, cursor save and restore, clearing
// and colour are carried out on the console.
#pragma once

#include <cstdint>

#include "base/short_string.h"

namespace doorkit {

enum AnsiParseState : std::uint8_t { ansiText = 0, ansiEscapeSeen = 1, ansiInSequence = 2 };

struct AnsiInterpreterState {
    AnsiParseState ansiState = ansiText;
    // The parameter characters of the sequence being read: digits and ";", at most 10.
    base::ShortString ansiParams;
    // The console cursor as the save sequence took it; 0 until the first save.
    std::uint8_t savedColumn = 0;
    std::uint8_t savedRow = 0;
};

AnsiInterpreterState& ansiInterpreter();
// Only tests start the interpreter afresh in the same process.
void resetAnsiInterpreter();

void feedAnsi(char ch);
// Takes the parameter before the first ";" off the front of the parameters; an empty one
// is 0, and one too large for 16 bits counts as the largest 16-bit number.
std::uint16_t nextAnsiParam();

} // namespace doorkit
