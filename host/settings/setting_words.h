// The words of the TALVERIN_* settings: keywords matched without regard to letter case,
// and values quoted safely for the sysop's terminal.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host {

template<typename Value> struct Keyword {
    std::string_view name; // lower case
    Value value;
};

std::string lowerCased(std::string_view text);

template<typename Value, std::size_t count>
std::optional<Value> findKeyword(const std::array<Keyword<Value>, count>& keywords, std::string_view text)
{
    std::string lower = lowerCased(text);
    for (const Keyword<Value>& keyword : keywords) {
        if (keyword.name == lower)
            return keyword.value;
    }
    return std::nullopt;
}

// A value as it may be shown on the sysop's terminal: quoted, with every byte that is
// not printable ASCII written as \xNN, so that no value can send the terminal a command.
std::string quotedSettingValue(std::string_view value);

} // namespace host
