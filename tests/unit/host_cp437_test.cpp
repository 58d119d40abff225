#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/cp437.h"

namespace {

struct Glyph {
    std::uint8_t byte;
    char32_t codePoint;
};

const Glyph spotChecks[] = {
    { 0x00, U' ' },
    { 0x01, U'\u263A' },
    { 0x02, U'\u263B' },
    { 0x03, U'\u2665' },
    { 0x07, U'\u2022' },
    { 0x08, U'\u25D8' },
    { 0x0A, U'\u25D9' },
    { 0x0D, U'\u266A' },
    { 0x0F, U'\u263C' },
    { 0x10, U'\u25BA' },
    { 0x13, U'\u203C' },
    { 0x14, U'\u00B6' },
    { 0x15, U'\u00A7' },
    { 0x1A, U'\u2192' },
    { 0x1B, U'\u2190' },
    { 0x1C, U'\u221F' },
    { 0x1F, U'\u25BC' },
    { 0x20, U' ' },
    { 0x41, U'A' },
    { 0x7E, U'~' },
    { 0x7F, U'\u2302' },
    { 0x80, U'\u00C7' },
    { 0x9E, U'\u20A7' },
    { 0x9F, U'\u0192' },
    { 0xA9, U'\u2310' },
    { 0xB0, U'\u2591' },
    { 0xB3, U'\u2502' },
    { 0xC4, U'\u2500' },
    { 0xC9, U'\u2554' },
    { 0xCD, U'\u2550' },
    { 0xDB, U'\u2588' },
    { 0xDF, U'\u2580' },
    { 0xE0, U'\u03B1' },
    { 0xE1, U'\u00DF' },
    { 0xE6, U'\u00B5' },
    { 0xF9, U'\u2219' },
    { 0xFA, U'\u00B7' },
    { 0xFE, U'\u25A0' },
    { 0xFF, U'\u00A0' },
};

TEST(HostCp437Test, BytesShowTheirPcGlyphs)
{
    for (const Glyph& glyph : spotChecks) {
        SCOPED_TRACE(testing::Message() << "byte " << std::hex << int(glyph.byte));
        EXPECT_EQ(host::cp437ToUnicode(glyph.byte), glyph.codePoint);
    }
}

TEST(HostCp437Test, EveryByteButTheNullHasAGlyphOfItsOwnThatMapsBack)
{
    std::set<char32_t> seen;
    for (unsigned byte = 1; byte < 256; ++byte) {
        char32_t glyph = host::cp437ToUnicode(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(seen.insert(glyph).second) << "byte " << byte << " repeats a glyph";
        EXPECT_EQ(host::unicodeToCp437(glyph), static_cast<std::uint8_t>(byte));
    }
    EXPECT_EQ(host::unicodeToCp437(U' '), 0x20);
    EXPECT_EQ(host::unicodeToCp437(U'\u20AC'), std::nullopt); // the euro sign came after the PC
}

TEST(HostCp437Test, TextBecomesUtf8OfOneToThreeBytesAGlyph)
{
    EXPECT_EQ(host::cp437ToUtf8("Node 1"), "Node 1");
    EXPECT_EQ(host::cp437ToUtf8(std::string("\x00\x01", 2)), " \xE2\x98\xBA");
    EXPECT_EQ(host::cp437ToUtf8("\x81\xC9\xCD\xBB\xFE"), "\xC3\xBC\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xE2\x96\xA0");
    EXPECT_EQ(host::cp437ToUtf8("\xFF"), "\xC2\xA0");
}

TEST(HostCp437Test, Utf8EncodingCoversEveryLength)
{
    struct Case {
        char32_t codePoint;
        const char* utf8;
    };
    for (const Case& c : { Case { U'\x7F', "\x7F" }, Case { U'\u0080', "\xC2\x80" }, Case { U'\u07FF', "\xDF\xBF" },
             Case { U'\u0800', "\xE0\xA0\x80" }, Case { U'\uFFFD', "\xEF\xBF\xBD" },
             Case { U'\U00010000', "\xF0\x90\x80\x80" }, Case { U'\U0010FFFF', "\xF4\x8F\xBF\xBF" } }) {
        std::string text;
        host::appendUtf8(text, c.codePoint);
        EXPECT_EQ(text, c.utf8) << "U+" << std::hex << static_cast<std::uint32_t>(c.codePoint);
    }
}

} // namespace
