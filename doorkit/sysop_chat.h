// The sysop chat: sysop and caller type line by line, each side's typing shown on both
// screens, in two colours in ANSI mode.
#pragma once

#include "base/short_string.h"

namespace doorkit {

// With chatActive set, runs the chat until it is cleared; without, only sends the
// message that ends a chat.
void sysopChat();
// Called after each character added to the chat line, before that character is shown,
// so that no line runs past 80 characters. Returns true when it has erased the
// unfinished last word from the screen and left only that word, with the new character,
// in the line; the chat then starts a new screen line with it.
bool wrapChatLine(base::ShortString& chatLine);

} // namespace doorkit
