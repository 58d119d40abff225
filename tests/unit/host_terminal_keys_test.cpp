#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/sysop/curses_api.h"
#include "host/sysop/terminal_keys.h"

namespace {

using host::PcKey;

struct CharacterCase {
    char32_t character;
    std::optional<PcKey> key;
};

const CharacterCase characterCases[] = {
    { U'a', PcKey { 'a', 0x1E } }, { U'A', PcKey { 'A', 0x1E } }, { U'1', PcKey { '1', 0x02 } },
    { U'!', PcKey { '!', 0x02 } }, { U' ', PcKey { ' ', 0x39 } }, { U'/', PcKey { '/', 0x35 } },
    { U'~', PcKey { '~', 0x29 } }, { U'\r', PcKey { 0x0D, 0x1C } }, { U'\b', PcKey { 0x08, 0x0E } },
    { U'\x7F', PcKey { 0x08, 0x0E } }, { U'\x1B', PcKey { 0x1B, 0x01 } }, { U'\t', PcKey { 0x09, 0x0F } },
    { U'\x01', PcKey { 0x01, 0x1E } }, // Ctrl-A
    { U'\x0A', PcKey { 0x0A, 0x24 } }, // Ctrl-J
    { U'\x1A', PcKey { 0x1A, 0x2C } }, // Ctrl-Z
    { U'\x18', PcKey { 0x18, 0x2D } }, // Ctrl-X, on the key of Alt+X but a character
    { U'\u00FC', PcKey { 0x81, 0x00 } }, { U'\u2592', PcKey { 0xB1, 0x00 } }, { U'\u00A0', PcKey { 0xFF, 0x00 } },
    { U'\u263A', std::nullopt }, // the glyph of 01h would type Ctrl-A
    { U'\u2302', std::nullopt }, // the glyph of 7Fh
    { U'\u20AC', std::nullopt }, { U'\x1C', PcKey { 0x1C, 0x2B } }, // Ctrl-\ on the backslash key
    { U'\x1F', PcKey { 0x1F, 0x0C } }, // Ctrl-_ on the minus key
    { U'\x00', PcKey { 0x00, 0x03 } }, // Ctrl-@ on the 2 key
};

TEST(HostTerminalKeysTest, TypedCharactersBecomeTheirPcKeys)
{
    for (const CharacterCase& c : characterCases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(c.character));
        EXPECT_EQ(host::pcKeyForCharacter(c.character), c.key);
    }
}

TEST(HostTerminalKeysTest, EveryPrintableCp437CharacterTypesItsByte)
{
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        if (byte == 0x7F)
            continue; // DEL's glyph: the terminal's DEL is Backspace
        SCOPED_TRACE(byte);
        std::optional<PcKey> key = host::pcKeyForCharacter(host::cp437ToUnicode(static_cast<std::uint8_t>(byte)));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->ascii, byte);
        EXPECT_EQ(key->scanCode != 0, byte < 0x80);
    }
}

struct CursesCase {
    int cursesKey;
    std::optional<PcKey> key;
};

TEST(HostTerminalKeysTest, DecodedKeysBecomeExtendedPcKeys)
{
    const CursesCase cases[] = {
        { KEY_F(1), PcKey { 0, 0x3B } },
        { KEY_F(2), PcKey { 0, 0x3C } },
        { KEY_F(10), PcKey { 0, 0x44 } },
        { KEY_UP, PcKey { 0, 0x48 } },
        { KEY_DOWN, PcKey { 0, 0x50 } },
        { KEY_LEFT, PcKey { 0, 0x4B } },
        { KEY_RIGHT, PcKey { 0, 0x4D } },
        { KEY_HOME, PcKey { 0, 0x47 } },
        { KEY_END, PcKey { 0, 0x4F } },
        { KEY_PPAGE, PcKey { 0, 0x49 } },
        { KEY_NPAGE, PcKey { 0, 0x51 } },
        { KEY_BACKSPACE, PcKey { 0x08, 0x0E } },
        { KEY_ENTER, PcKey { 0x0D, 0x1C } },
        { KEY_BTAB, PcKey { 0, 0x0F } },
        // With a modifier, in xterm's numbering: Shift from F13, Ctrl from F25, Alt from F49.
        { KEY_F(13), PcKey { 0, 0x54 } },
        { KEY_F(22), PcKey { 0, 0x5D } },
        { KEY_F(25), PcKey { 0, 0x5E } },
        { KEY_F(34), PcKey { 0, 0x67 } },
        { KEY_F(49), PcKey { 0, 0x68 } },
        { KEY_F(58), PcKey { 0, 0x71 } },
        // F11 and F12 in each group, and the Ctrl+Shift group, have no key here.
        { KEY_F(11), std::nullopt },
        { KEY_F(24), std::nullopt },
        { KEY_F(36), std::nullopt },
        { KEY_F(37), std::nullopt },
        { KEY_F(0), std::nullopt },
        { KEY_MOUSE, std::nullopt },
    };
    for (const CursesCase& c : cases) {
        SCOPED_TRACE(c.cursesKey);
        EXPECT_EQ(host::pcKeyForCursesKey(c.cursesKey), c.key);
    }
}

TEST(HostTerminalKeysTest, EveryModifiedFunctionKeyRoundTripsThroughItsCursesCode)
{
    const std::pair<host::KeyModifier, std::uint8_t> groups[] = {
        { host::KeyModifier::none, 0x3B },
        { host::KeyModifier::shift, 0x54 },
        { host::KeyModifier::ctrl, 0x5E },
        { host::KeyModifier::alt, 0x68 },
    };
    for (const auto& [modifier, firstScanCode] : groups) {
        for (int number = 1; number <= host::pcFunctionKeyCount; ++number) {
            SCOPED_TRACE(testing::Message() << "F" << number << " modifier " << static_cast<int>(modifier));
            PcKey expected { 0, static_cast<std::uint8_t>(firstScanCode + number - 1) };
            EXPECT_EQ(host::pcFunctionKey(number, modifier), expected);
            EXPECT_EQ(host::pcKeyForCursesKey(host::cursesFunctionKey(number, modifier)), expected);
        }
    }
}

std::optional<PcKey> pcKeyForSequence(const std::string& sequence)
{
    for (const host::KeySequence& known : host::terminalKeySequences()) {
        if (known.sequence == sequence)
            return host::pcKeyForCursesKey(known.cursesKey);
    }
    return std::nullopt;
}

TEST(HostTerminalKeysTest, TerminalKeySequencesGiveThePcKeysOfTheirKeys)
{
    const std::pair<const char*, PcKey> cases[] = {
        // The cursor block in xterm's two cursor modes and the VT220's forms.
        { "\033[A", PcKey { 0, 0x48 } },
        { "\033OD", PcKey { 0, 0x4B } },
        { "\033[1~", PcKey { 0, 0x47 } },
        { "\033[8~", PcKey { 0, 0x4F } },
        { "\033[2~", PcKey { 0, 0x52 } },
        { "\033[3~", PcKey { 0, 0x53 } },
        { "\033[5~", PcKey { 0, 0x49 } },
        { "\033[6~", PcKey { 0, 0x51 } },
        // F1 to F4 of rxvt and PuTTY.
        { "\033[11~", PcKey { 0, 0x3B } },
        { "\033[14~", PcKey { 0, 0x3E } },
        // xterm's modified function keys: Shift 2, Alt 3, Ctrl 5; F1 to F4 in CSI and SS3
        // forms, F5 to F10 by number (16 is skipped).
        { "\033[1;2P", PcKey { 0, 0x54 } },
        { "\033O2P", PcKey { 0, 0x54 } },
        { "\033[1;3S", PcKey { 0, 0x6B } },
        { "\033O5Q", PcKey { 0, 0x5F } },
        { "\033[15;2~", PcKey { 0, 0x58 } },
        { "\033[17;3~", PcKey { 0, 0x6D } },
        { "\033[21;5~", PcKey { 0, 0x67 } },
        { "\033[21;3~", PcKey { 0, 0x71 } },
    };
    for (const auto& [sequence, key] : cases) {
        SCOPED_TRACE(sequence + 1);
        EXPECT_EQ(pcKeyForSequence(sequence), key);
    }
}

TEST(HostTerminalKeysTest, EveryTerminalKeySequenceIsListedOnceAndGivesAPcKey)
{
    std::vector<host::KeySequence> sequences = host::terminalKeySequences();
    // 24 of the cursor block and F1 to F4, then 3 modifiers times (4 keys in two forms and 6).
    EXPECT_EQ(sequences.size(), 24U + 3U * (4U * 2U + 6U));
    std::set<std::string> seen;
    for (const host::KeySequence& known : sequences) {
        SCOPED_TRACE(known.sequence.substr(1));
        EXPECT_TRUE(seen.insert(known.sequence).second);
        EXPECT_TRUE(host::pcKeyForCursesKey(known.cursesKey).has_value());
    }
}

TEST(HostTerminalKeysTest, AltKeysGiveTheirPcScanCodesWithoutACharacter)
{
    const std::pair<char32_t, std::optional<PcKey>> cases[] = {
        // The sysop's keys.
        { U'a', PcKey { 0, 0x1E } },
        { U's', PcKey { 0, 0x1F } },
        { U'f', PcKey { 0, 0x21 } },
        { U'c', PcKey { 0, 0x2E } },
        { U'q', PcKey { 0, 0x10 } },
        { U'h', PcKey { 0, 0x23 } },
        { U'x', PcKey { 0, 0x2D } },
        // Alt with Shift is the same key.
        { U'X', PcKey { 0, 0x2D } },
        { U'z', PcKey { 0, 0x2C } },
        { U'm', PcKey { 0, 0x32 } },
        { U'1', PcKey { 0, 0x78 } },
        { U'9', PcKey { 0, 0x80 } },
        { U'0', PcKey { 0, 0x81 } },
        { U'-', PcKey { 0, 0x82 } },
        { U'=', PcKey { 0, 0x83 } },
        { U'[', std::nullopt },
        { U' ', std::nullopt },
        { U'\u00E1', std::nullopt },
    };
    for (const auto& [character, key] : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<std::uint32_t>(character));
        EXPECT_EQ(host::pcAltKey(character), key);
    }
}

} // namespace
