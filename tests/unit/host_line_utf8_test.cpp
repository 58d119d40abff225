/*
 * Checks Utf8Translation between the program's code page 437 bytes and a UTF-8 terminal, one byte
 * at a time through a ByteQueue. Table rows that convert cleanly are run in both directions; rows
 * with unknown or malformed input are only decoded. The decoder keeps an unfinished character
 * between calls, so a fresh translation is used for each string and a single one where the split
 * itself is tested.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/line/line_utf8.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encoded(const Bytes& cp437)
{
    host::Utf8Translation translation;
    host::ByteQueue out;
    for (std::uint8_t byte : cp437)
        translation.encode(byte, out);
    return Bytes(out.front().begin(), out.front().end());
}

// Bytes of a character left unfinished at the end of the input stay inside the translation and do
// not show in the result.
Bytes decoded(const Bytes& utf8)
{
    host::Utf8Translation translation;
    host::ByteQueue out;
    for (std::uint8_t byte : utf8)
        translation.decode(byte, out);
    return Bytes(out.front().begin(), out.front().end());
}

struct Translation {
    const char* name;
    // For round trips this is both the input to encode() and the result expected of decode(); for
    // the input-only rows it is just the expected result.
    Bytes cp437;
    Bytes utf8;
};

// Both ways: what the program sends is what it would get back from the same terminal.
const Translation roundTrips[] = {
    { "Ascii", { 'H', 'i', '!' }, { 'H', 'i', '!' } },
    { "ControlsStayControls", { 0x1B, '[', 'm', '\r', '\n', 0x08, 0x07 }, { 0x1B, '[', 'm', '\r', '\n', 0x08, 0x07 } },
    { "AccentedLetter", { 0x82 }, { 0xC3, 0xA9 } }, // é
    { "CedillaAt80h", { 0x80 }, { 0xC3, 0x87 } }, // Ç
    { "LightShade", { 0xB0 }, { 0xE2, 0x96, 0x91 } }, // ░
    { "DoubleBoxCorner", { 0xC9 }, { 0xE2, 0x95, 0x94 } }, // ╔
    { "NoBreakSpaceAtFFh", { 0xFF }, { 0xC2, 0xA0 } },
    { "Mixed", { 'a', 0xDB, 'b' }, { 'a', 0xE2, 0x96, 0x88, 'b' } }, // █
};

class HostLineUtf8RoundTripTest : public testing::TestWithParam<Translation> { };

TEST_P(HostLineUtf8RoundTripTest, OutputAndInputMatch)
{
    EXPECT_EQ(encoded(GetParam().cp437), GetParam().utf8);
    EXPECT_EQ(decoded(GetParam().utf8), GetParam().cp437);
}

// The name becomes part of the test's name, so it must be unique in the table and use letters,
// digits or underscores alone.
INSTANTIATE_TEST_SUITE_P(Characters, HostLineUtf8RoundTripTest, testing::ValuesIn(roundTrips),
    [](const testing::TestParamInfo<Translation>& testCase) { return testCase.param.name; });

// Input only: what code page 437 cannot show, or what is not UTF-8 at all.
const Translation inputOnly[] = {
    { "EuroSignHasNoGlyph", { '?' }, { 0xE2, 0x82, 0xAC } },
    { "FourByteCharacterIsOneUnknown", { '?', 'x' }, { 0xF0, 0x9F, 0x98, 0x80, 'x' } },
    { "StrayContinuationByte", { '?', 'a' }, { 0x80, 'a' } }, { "CutShortByAscii", { '?', 'a' }, { 0xC3, 'a' } },
    { "CutShortByANewLead", { '?', 0x82 }, { 0xE2, 0x96, 0xC3, 0xA9 } }, { "OverlongSlash", { '?' }, { 0xC0, 0xAF } },
    { "OverlongThreeBytes", { '?' }, { 0xE0, 0x80, 0xAF } }, { "Surrogate", { '?' }, { 0xED, 0xA0, 0x80 } },
    { "BeyondUnicode", { '?' }, { 0xF4, 0x90, 0x80, 0x80 } }, { "InvalidLeadByte", { '?', '?' }, { 0xFF, 0xF8 } },
    { "GlyphOfAControlByte", { 0x01 }, { 0xE2, 0x98, 0xBA } }, // ☺ is what 01h shows
};

// These rows cannot be round trips, since '?' would be sent back as a plain '?'. A broken sequence
// costs one mark and the byte that broke it is read afresh: E2 96 C3 A9 gives '?' for the first
// two bytes and then 82h for é.
TEST(HostLineUtf8Test, InputThatCodePage437CannotShowBecomesAQuestionMark)
{
    for (const Translation& testCase : inputOnly)
        EXPECT_EQ(decoded(testCase.utf8), testCase.cp437) << testCase.name;
}

TEST(HostLineUtf8Test, ACharacterSplitAcrossReadsIsDecodedWhole)
{
    host::Utf8Translation translation;
    host::ByteQueue out;
    translation.decode(0xE2, out);
    translation.decode(0x96, out);
    // Two of three bytes are in, and neither a partial result nor a '?' may come out before the
    // third decides.
    EXPECT_TRUE(out.empty());
    translation.decode(0x91, out);
    // E2 96 91 is U+2591, the light shade, which code page 437 has at B0h.
    EXPECT_EQ(out.pop(), 0xB0);
}

} // namespace
