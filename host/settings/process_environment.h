// The process environment, as the settings reader and the emulated DOS each want it.
#pragma once

#include <string>
#include <vector>

#include "host/settings/settings.h"

namespace host {

// `block` is a null-terminated array of NAME=value strings, as environ is. An entry
// without "=" names a variable with an empty value.
Environment environmentMap(const char* const* block);
std::vector<std::string> environmentStrings(const char* const* block);

} // namespace host
