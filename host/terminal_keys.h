// The sysop terminal's keys as PC keys: the ASCII code and scan code that the keyboard
// interrupt would put into the BIOS buffer for the same key on a US keyboard.
#pragma once

#include <cstdint>
#include <optional>

namespace host {

struct PcKey {
    std::uint8_t ascii; // 0 for an extended key
    std::uint8_t scanCode;

    friend bool operator==(PcKey, PcKey) = default;
};

// A character that the terminal sent as text (after UTF-8 decoding): printable ASCII,
// the control characters of Enter, Backspace, Tab, Esc and of Ctrl with a key, and
// characters that have a code page 437 glyph, which a PC keyboard types with Alt and
// the number pad and so gives scan code 0.
std::optional<PcKey> pcKeyForCharacter(char32_t character);

// A key that curses decoded from the terminal's escape sequence (KEY_F(1), KEY_UP, ...).
std::optional<PcKey> pcKeyForCursesKey(int cursesKey);

} // namespace host
