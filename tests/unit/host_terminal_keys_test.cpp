#include <gtest/gtest.h>

#include "host/curses_api.h"
#include "host/terminal_keys.h"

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
        { KEY_F(0), std::nullopt },
        { KEY_MOUSE, std::nullopt },
    };
    for (const CursesCase& c : cases) {
        SCOPED_TRACE(c.cursesKey);
        EXPECT_EQ(host::pcKeyForCursesKey(c.cursesKey), c.key);
    }
}

} // namespace
