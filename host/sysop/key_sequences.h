// The PC keys that take more than one input from the terminal.
//
// Alt with a key: terminals send Esc and then the key, at once. Curses has already waited
// a moment after the Esc for the rest of an escape sequence, so an Esc followed by a
// character that is already there is Alt with that character, and an Esc with nothing
// after it is the Esc key.
//
// The sysop's fallback, for terminals that send no Shift or Ctrl with the function keys
// (or keep some keys for themselves): Ctrl+F, then an optional modifier letter (s Shift,
// c Ctrl, a Alt), then a digit key 1 to 9 or 0 for F1 to F9 or F10. Ctrl+F, a, then a
// letter is Alt with that letter. Ctrl+F twice types Ctrl+F; Esc drops the sequence; any
// other key drops it and counts as typed.
#pragma once

#include <optional>
#include <vector>

#include "host/sysop/terminal_keys.h"

namespace host {

class KeySequenceDecoder {
public:
    // The PC keys that `input` completes, in order: none while a sequence goes on, two
    // when an Esc turns out to stand alone before another key.
    std::vector<PcKey> decode(const TerminalInput& input);
    // The terminal has nothing more for now: an Esc that waited for a key stands alone.
    // A fallback sequence waits on, for the sysop's next key.
    std::optional<PcKey> endOfInput();

private:
    enum class State { plain, afterEscape, afterPrefix, afterModifier };

    void decodeInto(const TerminalInput& input, std::vector<PcKey>& keys);
    void decodeAfterPrefix(const TerminalInput& input, std::vector<PcKey>& keys);
    void decodeAfterModifier(const TerminalInput& input, std::vector<PcKey>& keys);

    State m_state = State::plain;
    KeyModifier m_modifier = KeyModifier::none;
};

} // namespace host
