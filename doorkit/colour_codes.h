// The colour-code language of the door's texts: "@X" with a background and a foreground
// digit, the clear-screen token "@CLS@", other @-tokens, and the pause character.
#pragma once

#include "base/short_string.h"

namespace doorkit {

// Translates the text and writes it to the caller and the local screen.
void writeCoded(base::ShortString text);
// A text that a BBS user wrote (a name, a file, whom a message is for), translated on
// its own as writeCoded would, without the powers that only the BBS's and the sysop's
// texts have: its colour codes work, but it never clears a screen, never pauses, and a
// control byte reaches the caller as a printable stand-in (see writeUserPlain).
void writeUserText(const base::ShortString& text);
// writeCoded of the text followed by CR LF, the joined text cut to 255 characters.
void writeCodedLine(const base::ShortString& text);

} // namespace doorkit
