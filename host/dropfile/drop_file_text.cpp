/*
 * Cuts a drop file's bytes into trimmed lines and turns single lines into checked numbers and
 * printable values. A DropFileText is built once and then only read: number fetches a line, has
 * dropFileNumber parse it, checks the range, and reports through failure, which adds the path and
 * the line number. The path is copied but the lines are views into the bytes passed in, so those
 * bytes must outlive the object. The free functions keep no state between calls.
 */
#include "host/dropfile/drop_file_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/line/line_queue.h"
#include "host/line/line_utf8.h"

namespace host {

namespace {

constexpr char dosEndOfFile = '\x1A';
constexpr std::size_t shownValueMaxLength = 24;
// The largest signed 64-bit integer has 19 digits, so 18 digits can be summed and negated in
// dropFileNumber without overflow.
constexpr int numberMaxDigits = 18;

std::string_view trimmed(std::string_view text)
{
    // The carriage return counts as a blank, which makes CR LF and LF endings read alike.
    constexpr std::string_view blanks = " \t\r";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

DropFileText::DropFileText(std::string_view path, std::string_view bytes)
    : m_path(path)
{
    // Without a Ctrl-Z find gives npos, and substr then keeps the whole text.
    bytes = bytes.substr(0, bytes.find(dosEndOfFile));
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        m_lines.push_back(trimmed(line));
        // A final LF adds no empty line: "a\nb\n" and "a\nb" both hold two lines, and an empty
        // file holds none.
        if (end == std::string_view::npos)
            break;
        bytes.remove_prefix(end + 1);
    }
}

std::string_view DropFileText::line(int n) const
{
    return present(n) ? m_lines[static_cast<std::size_t>(n - 1)] : std::string_view {};
}

Failure DropFileText::failure(int n, std::string_view what) const
{
    return { m_path + " line " + std::to_string(n) + ": " + std::string(what) };
}

Failure DropFileText::fileFailure(std::string_view what) const
{
    return { m_path + ": " + std::string(what) };
}

Outcome<void> DropFileText::requireLines(int lines) const
{
    if (lineCount() >= lines)
        return {};
    return fileFailure(
        "too short: " + std::to_string(lineCount()) + " lines, the format has at least " + std::to_string(lines));
}

Outcome<std::int64_t> DropFileText::number(
    int n, std::int64_t lowest, std::int64_t highest, std::string_view what) const
{
    std::optional<std::int64_t> value = dropFileNumber(line(n));
    if (!value)
        return failure(n, std::string(what) + " " + quotedDropFileValue(line(n)) + " is not a number");
    if (*value < lowest || *value > highest)
        return failure(n,
            std::string(what) + " " + std::to_string(*value) + " is out of range (" + std::to_string(lowest) + " to "
                + std::to_string(highest) + ")");
    return *value;
}

Outcome<std::int64_t> DropFileText::numberOr(
    int n, std::int64_t fallback, std::int64_t lowest, std::int64_t highest, std::string_view what) const
{
    // The fallback is returned without a range check, so it may lie outside lowest to highest.
    if (line(n).empty())
        return fallback;
    return number(n, lowest, highest, what);
}

std::optional<std::int64_t> dropFileNumber(std::string_view text)
{
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    // A lone sign or a text such as ".5" leaves no whole part and is refused here, before any
    // arithmetic.
    if (whole.empty() || static_cast<int>(whole.size()) > numberMaxDigits || !std::ranges::all_of(whole, isDigit))
        return std::nullopt;
    if (point != std::string_view::npos) {
        std::string_view decimals = text.substr(point + 1);
        // The decimals are dropped but still checked: "2700.00" gives 2700 and "-5.9" gives -5,
        // while "5." and "5.x" give none.
        if (decimals.empty() || !std::ranges::all_of(decimals, isDigit))
            return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : whole)
        value = value * 10 + (c - '0');
    return negative ? -value : value;
}

std::string quotedDropFileValue(std::string_view text)
{
    std::string shown = "\"";
    for (char c : text.substr(0, shownValueMaxLength)) {
        // char may be signed; without the cast, bytes from 80h up would be negative, fall below
        // 0x20 and be escaped as control bytes.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Room for the backslash, the x, two hex digits and the closing zero.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    if (text.size() > shownValueMaxLength)
        shown += "...";
    return shown + "\"";
}

std::string utf8ToCp437(std::string_view utf8)
{
    Utf8Translation translation;
    ByteQueue cp437;
    for (char c : utf8)
        translation.decode(static_cast<std::uint8_t>(c), cp437);
    translation.finish(cp437);
    std::string text;
    while (std::optional<std::uint8_t> byte = cp437.pop())
        text += static_cast<char>(*byte);
    return text;
}

bool isUtf8BeyondAscii(std::string_view text)
{
    bool beyondAscii = false;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // Bytes 80h to BFh only continue a character, C0h and C1h could only start overlong forms,
        // and F5h and up would pass the end of Unicode, so none of them may lead.
        int continuations = lead < 0x80    ? 0
            : lead >= 0xC2 && lead <= 0xDF ? 1
            : lead >= 0xE0 && lead <= 0xEF ? 2
            : lead >= 0xF0 && lead <= 0xF4 ? 3
                                           : -1;
        // A sequence cut off by the end of the text is refused before its missing bytes are read:
        // a two-byte lead in the last place needs index i + 1, which equals the size.
        if (continuations < 0 || i + static_cast<std::size_t>(continuations) >= text.size())
            return false;
        for (int k = 1; k <= continuations; ++k) {
            if ((static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80)
                return false;
        }
        beyondAscii = beyondAscii || continuations > 0;
        i += static_cast<std::size_t>(continuations) + 1;
    }
    return beyondAscii;
}

bool sameWordIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        // std::tolower is undefined for negative values other than EOF, hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string joinedName(std::string_view first, std::string_view last)
{
    if (last.empty() || first == last)
        return std::string(first);
    if (first.empty())
        return std::string(last);
    return std::string(first) + " " + std::string(last);
}

} // namespace host
