// TALVERIN.INI: the node directory and the four colour codes of the node line.
#pragma once

#include "base/short_string.h"

namespace front {

struct FrontEndSettings {
    base::ShortString nodeDirectory; // without a trailing backslash
    base::ShortString bracketColour;
    base::ShortString labelColour;
    base::ShortString valueColour;
    base::ShortString numberColour;
};

inline constexpr std::string_view settingsFileName = "TALVERIN.INI";

// Reads the five lines of the settings file; a line missing at the end reads empty.
FrontEndSettings readFrontEndSettings(const base::ShortString& path);

} // namespace front
