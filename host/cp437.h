// Code page 437, the PC's character set, in Unicode.
//
// Every byte has a glyph: the control bytes 01h-1Fh and 7Fh show the pictures the PC's
// character generator draws for them, and 00h shows as a blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

char32_t cp437ToUnicode(std::uint8_t byte);
// The byte whose glyph is `codePoint`. Printable ASCII maps to itself and the blank to
// 20h (not to 00h, which only shares its look).
std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint);

void appendUtf8(std::string& text, char32_t codePoint);
std::string cp437ToUtf8(std::string_view bytes);

} // namespace host
