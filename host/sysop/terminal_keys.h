// The sysop terminal's keys as PC keys: the ASCII code and scan code that the keyboard
// interrupt would put into the BIOS buffer for the same key on a US keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct PcKey {
    std::uint8_t ascii; // 0 for an extended key
    std::uint8_t scanCode;

    friend bool operator==(PcKey, PcKey) = default;
};

// One input from the terminal, as curses reads it.
struct TerminalInput {
    enum class Kind { character, cursesKey, resize };
    Kind kind;
    std::uint32_t value; // the character (Unicode) or the curses key code
};

enum class KeyModifier { none, shift, ctrl, alt };

inline constexpr int pcFunctionKeyCount = 10;

// A character that the terminal sent as text (after UTF-8 decoding): printable ASCII,
// the control characters of Enter, Backspace, Tab, Esc and of Ctrl with a key, and
// characters that have a code page 437 glyph, which a PC keyboard types with Alt and
// the number pad and so gives scan code 0.
std::optional<PcKey> pcKeyForCharacter(char32_t character);

// A key that curses decoded from the terminal's escape sequence (KEY_F(1), KEY_UP, ...).
// Function keys with Shift, Ctrl and Alt come as the higher function key numbers that
// xterm's key description gives them: F13 to F24 with Shift, F25 to F36 with Ctrl, F49
// to F60 with Alt.
std::optional<PcKey> pcKeyForCursesKey(int cursesKey);

// F1 to F10 (`number` 1 to 10), alone or with one modifier.
PcKey pcFunctionKey(int number, KeyModifier modifier);

// Alt with a letter, a digit, '-' or '='; Alt with Shift gives the same key. Nothing for
// other characters, which have no Alt key of their own.
std::optional<PcKey> pcAltKey(char32_t character);

// The curses key code that a function key with a modifier has in xterm's key description.
int cursesFunctionKey(int number, KeyModifier modifier);

// An escape sequence that a terminal sends for a key, and the curses key code it stands for.
struct KeySequence {
    std::string sequence;
    int cursesKey;
};

// The sequences that terminals send whatever their description says, which the sysop's
// terminal teaches curses where its description lacks them: the cursor block and F1 to
// F4 in the forms of xterm (both cursor modes), the VT220 (tmux, screen, the Linux
// console), rxvt and PuTTY; and xterm's F1 to F10 with Shift, Alt and Ctrl, which
// xterm-like terminals and tmux send and which TERM=screen, as under tmux, does not list.
std::vector<KeySequence> terminalKeySequences();

} // namespace host
