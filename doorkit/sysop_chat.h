// The sysop chat: sysop and caller type line by line, each side's typing shown on both
// screens, in two colours in ANSI mode.
#pragma once

#include <cstdint>

#include "base/short_string.h"

namespace doorkit {

// The poll the chat reads its keys through: the kit's key input, which keeps the watch
// over the session meanwhile and is the one to end the chat on F1 or Esc.
using ChatKeyPoll = std::uint8_t (*)();

// With chatActive set, runs the chat until it is cleared, reading every key through
// readKey; without, only sends the message that ends a chat.
void sysopChat(ChatKeyPoll readKey);
// Called after each character added to the chat line, before that character is shown,
// so that no line runs past 80 characters. Returns true when it has erased the
// unfinished last word from the screen and left only that word, with the new character,
// in the line; the chat then starts a new screen line with it.
bool wrapChatLine(base::ShortString& chatLine);

} // namespace doorkit
