// The one-liners door's run step: the wall of one-liners, ONELINER.TXT in the door's
// directory, shown to the caller, who may add one of his own.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/short_string.h"

namespace oneliners {

inline constexpr std::string_view wallFileName = "ONELINER.TXT";
// The environment variable that names another wall file (a DOS path, or a host path
// beginning with /), for a wall that several doors or BBSes share.
inline constexpr std::string_view wallFileVariable = "ONELINERS";
inline constexpr std::size_t linesShown = 15;
inline constexpr std::uint8_t lineMaxLength = 60;

// The wall's line for a one-liner: "MM/DD/YY Name: text", the caller's name with any
// control byte made '?', so that no name can split or end a line of the wall.
base::ShortString wallLine(const base::ShortString& callerName, const base::ShortString& text);

// Runs with the session open; returns when the caller has read the wall and added to it
// or not, and the door host then hands the caller back.
void runWall();

} // namespace oneliners
