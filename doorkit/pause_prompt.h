// The pause prompt: output stops where a text holds the pause character until the caller
// or the sysop answers.
#pragma once

namespace doorkit {

// Shows the prompt, waits for Enter or Space from either side, or for a sysop macro or
// chat, then erases the prompt on both screens. The key that answers it is consumed.
// In a local session on a PC without a keyboard nobody can answer: nothing is shown and
// nothing waits.
void pausePrompt();

} // namespace doorkit
