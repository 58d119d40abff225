// A prompt with answers of the door's choosing (a "more" prompt, a yes-or-no question),
// which waits as the pause prompt does. The pause prompt itself is declared with the
// colour codes, whose pause character it answers.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/short_string.h"

namespace doorkit {

// Writes the colour-coded prompt and waits, as the pause prompt does, until a key of
// answers comes from either side (letters compared as capitals; ESC is the Esc key alone,
// never a cursor key) or the sysop sends a macro or runs a chat; then erases the prompt
// on both screens. Gives the answer, in capitals, or 0 when the sysop's act ended the
// wait. Every poll keeps the watch over the session (carrier, sysop keys, time limits)
// and may end the program. In a local session on a PC without a keyboard nobody can
// answer: nothing is shown, nothing waits, and the answer is the first of answers.
std::uint8_t promptForAnswer(const base::ShortString& prompt, std::string_view answers);

} // namespace doorkit
