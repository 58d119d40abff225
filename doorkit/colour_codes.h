// The colour-code language of the door's texts: "@X" with a background and a foreground
// digit, the clear-screen token "@CLS@", other @-tokens, and the pause character.
#pragma once

#include <span>

#include "base/short_string.h"

namespace doorkit {

// Where a text comes from: the door itself, its settings and the sysop, or a BBS user (a
// name, a file, whom a message is for).
enum class TextOrigin { door, bbsUser };

struct CodedPiece {
    base::ShortString text;
    TextOrigin origin;
};

// Translates the text and writes it to the caller and the local screen.
void writeCoded(base::ShortString text);
// writeCoded of a text made of pieces, each translated on its own, so that nothing in one
// reaches into the next. A BBS user's piece lacks the powers that only the door's texts
// have: its colour codes work, but it never clears a screen, never pauses, and a control
// byte reaches the caller as a printable stand-in (see writeUserPlain).
void writeCodedPieces(std::span<const CodedPiece> pieces);
// writeCoded of the text followed by CR LF, the joined text cut to 255 characters.
void writeCodedLine(const base::ShortString& text);

// What the pause character in a door's text does (pause_prompt.cpp, over the key input):
// shows the prompt, waits for Enter or Space from either side, or for a sysop macro or
// chat, then erases the prompt on both screens. The key that answers it is consumed.
// In a local session on a PC without a keyboard nobody can answer: nothing is shown and
// nothing waits.
void pausePrompt();

} // namespace doorkit
