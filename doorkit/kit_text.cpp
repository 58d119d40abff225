#include "doorkit/kit_text.h"

#include <limits>
#include <optional>
#include <string>

#include "pc/pc.h"

namespace doorkit {

namespace {

inline constexpr char hexPrefix = '$';
inline constexpr std::uint8_t notAFileAttributes = pc::fileAttribute::directory | pc::fileAttribute::volumeLabel;
// The largest magnitude a signed 32-bit value can take (that of its lowest value).
inline constexpr std::uint64_t largestMagnitude
    = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + 1;

std::optional<unsigned> digitValue(char c, unsigned radix)
{
    unsigned value;
    if (c >= '0' && c <= '9')
        value = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
        value = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
        value = static_cast<unsigned>(c - 'A' + 10);
    else
        return std::nullopt;
    if (value >= radix)
        return std::nullopt;
    return value;
}

// The magnitude of the digits, or nothing when there are none, one is not a digit, or
// the value is beyond any signed 32-bit one.
std::optional<std::uint64_t> parseMagnitude(std::string_view digits, unsigned radix)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        std::optional<unsigned> digit = digitValue(c, radix);
        if (!digit)
            return std::nullopt;
        magnitude = magnitude * radix + *digit;
        if (magnitude > largestMagnitude)
            return std::nullopt;
    }
    return magnitude;
}

} // namespace

bool fileExists(const base::ShortString& path)
{
    std::uint8_t attributes = 0;
    if (pc::dos().getAttributes(path.view(), attributes) != pc::dosError::none)
        return false;
    return (attributes & notAFileAttributes) == 0;
}

base::ShortString intToText(std::int32_t value)
{
    return base::ShortString(std::to_string(value));
}

std::int32_t textToIntOrZero(const base::ShortString& text)
{
    std::string_view rest = text.view();
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    unsigned radix = 10;
    if (!rest.empty() && rest.front() == hexPrefix) {
        radix = 16;
        rest.remove_prefix(1);
    }
    std::optional<std::uint64_t> magnitude = parseMagnitude(rest, radix);
    if (!magnitude || (!negative && *magnitude == largestMagnitude))
        return 0;
    auto value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

char capitalOf(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

base::ShortString upperCased(base::ShortString text)
{
    for (std::size_t position = 1; position <= text.length(); ++position)
        text.at(position) = capitalOf(text.at(position));
    return text;
}

} // namespace doorkit
