#include "host/settings/setting_words.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {
constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr unsigned char firstPrintable = 0x20;
constexpr unsigned char deleteCharacter = 0x7F;
} // namespace

std::string lowerCased(std::string_view text)
{
    std::string lower(text);
    std::transform(
        lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::string quotedSettingValue(std::string_view value)
{
    std::string text = "\"";
    for (unsigned char c : value) {
        if (c >= firstPrintable && c < deleteCharacter && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += hexDigits[c >> 4];
            text += hexDigits[c & 0x0F];
        }
    }
    return text + "\"";
}

} // namespace host
