// The names of the TALVERIN_* settings, so that a name that is none of them (a misspelt
// TALVERIN_LOGS, a TALVERIN_COM9 that no card can be) can be told from one the door reads.
#pragma once

#include <string>
#include <string_view>

namespace host {

inline constexpr std::string_view settingPrefix = "TALVERIN_";

bool isSettingName(std::string_view name);
// The setting a name that is none was most likely meant to be, in words for the sysop:
// "TALVERIN_LOG", or "TALVERIN_COM1 to TALVERIN_COM8".
std::string nearestSettingName(std::string_view name);

} // namespace host
