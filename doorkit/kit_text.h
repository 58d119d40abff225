// The kit's small text and file routines shared by start-up and the lister.
#pragma once

#include <cstdint>

#include "base/short_string.h"

namespace doorkit {

// True when the path names an existing file: not a directory, not a volume label.
bool fileExists(const base::ShortString& path);
// Decimal text, a minus sign when negative, no leading blanks or zeros.
base::ShortString intToText(std::int32_t value);
// Leading blanks, an optional sign, then decimal digits or "$" and hexadecimal digits;
// 0 when the text is not such a number or does not fit 32 bits.
std::int32_t textToIntOrZero(const base::ShortString& text);
// The letters a to z made capital.
base::ShortString upperCased(base::ShortString text);
// A letter a to z made capital; any other character as it is.
char capitalOf(char c);

} // namespace doorkit
