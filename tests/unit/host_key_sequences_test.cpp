#include <gtest/gtest.h>

#include <string>

#include "host/sysop/curses_api.h"
#include "host/sysop/key_sequences.h"

namespace {

using host::PcKey;
using host::TerminalInput;

TerminalInput typed(char32_t character)
{
    return { TerminalInput::Kind::character, static_cast<std::uint32_t>(character) };
}

TerminalInput cursesKey(int code)
{
    return { TerminalInput::Kind::cursesKey, static_cast<std::uint32_t>(code) };
}

constexpr char32_t esc = 0x1B;
constexpr char32_t ctrlF = 0x06;
constexpr PcKey escKey { 0x1B, 0x01 };

// Feeds the inputs one by one, then the end of input, and gives every key that came out.
std::vector<PcKey> keysOf(const std::vector<TerminalInput>& inputs)
{
    host::KeySequenceDecoder decoder;
    std::vector<PcKey> keys;
    for (const TerminalInput& input : inputs) {
        for (PcKey key : decoder.decode(input))
            keys.push_back(key);
    }
    if (std::optional<PcKey> key = decoder.endOfInput())
        keys.push_back(*key);
    return keys;
}

struct SequenceCase {
    const char* name;
    std::vector<TerminalInput> inputs;
    std::vector<PcKey> keys;
};

TEST(HostKeySequencesTest, EscWithAKeyIsAltAndEscAloneIsEsc)
{
    const SequenceCase cases[] = {
        { "Alt+A", { typed(esc), typed(U'a') }, { { 0, 0x1E } } },
        { "Alt+Shift+X", { typed(esc), typed(U'X') }, { { 0, 0x2D } } },
        { "Alt+H", { typed(esc), typed(U'h') }, { { 0, 0x23 } } },
        { "Esc alone", { typed(esc) }, { escKey } },
        { "Esc Esc", { typed(esc), typed(esc) }, { escKey, escKey } },
        { "Esc then a key without Alt", { typed(esc), typed(U'[') }, { escKey, { '[', 0x1A } } },
        { "Esc then a decoded key", { typed(esc), cursesKey(KEY_UP) }, { escKey, { 0, 0x48 } } },
        { "Esc then Enter", { typed(esc), typed(U'\r') }, { escKey, { 0x0D, 0x1C } } },
        { "plain keys pass", { typed(U'a'), cursesKey(KEY_F(1)) }, { { 'a', 0x1E }, { 0, 0x3B } } },
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysOf(c.inputs), c.keys);
    }
}

TEST(HostKeySequencesTest, TheCtrlFFallbackSpellsModifiedFunctionKeys)
{
    const SequenceCase cases[] = {
        { "F1", { typed(ctrlF), typed(U'1') }, { { 0, 0x3B } } },
        { "F10", { typed(ctrlF), typed(U'0') }, { { 0, 0x44 } } },
        { "Shift+F1", { typed(ctrlF), typed(U's'), typed(U'1') }, { { 0, 0x54 } } },
        { "Shift+F10", { typed(ctrlF), typed(U'S'), typed(U'0') }, { { 0, 0x5D } } },
        { "Ctrl+F1", { typed(ctrlF), typed(U'c'), typed(U'1') }, { { 0, 0x5E } } },
        { "Ctrl+F10", { typed(ctrlF), typed(U'c'), typed(U'0') }, { { 0, 0x67 } } },
        { "Alt+F2", { typed(ctrlF), typed(U'a'), typed(U'2') }, { { 0, 0x69 } } },
        { "Alt+Q", { typed(ctrlF), typed(U'a'), typed(U'q') }, { { 0, 0x10 } } },
        { "Ctrl+F typed", { typed(ctrlF), typed(ctrlF) }, { { 0x06, 0x21 } } },
        { "Esc drops it", { typed(ctrlF), typed(U's'), typed(esc), typed(U'1') }, { { '1', 0x02 } } },
        { "another key drops it and counts", { typed(ctrlF), typed(U'x') }, { { 'x', 0x2D } } },
        { "after the modifier too", { typed(ctrlF), typed(U'c'), cursesKey(KEY_LEFT) }, { { 0, 0x4B } } },
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysOf(c.inputs), c.keys);
    }
}

TEST(HostKeySequencesTest, AFallbackSequenceWaitsAcrossPausesInTheInput)
{
    host::KeySequenceDecoder decoder;
    EXPECT_TRUE(decoder.decode(typed(ctrlF)).empty());
    EXPECT_EQ(decoder.endOfInput(), std::nullopt);
    EXPECT_TRUE(decoder.decode(typed(U'c')).empty());
    EXPECT_EQ(decoder.endOfInput(), std::nullopt);
    const std::vector<PcKey> ctrlF5 { { 0, 0x62 } };
    EXPECT_EQ(decoder.decode(typed(U'5')), ctrlF5);
}

} // namespace
