// DOS path names on the host file system.
//
// A DOS path C:\BBS\NODES\NODE.1 maps through the drive's host directory; a path that
// begins with \ or / is a host absolute path as it stands; anything else is relative to
// the current directory. Backslashes and slashes both separate names, repeated separators
// count once, ".." never climbs above a drive's root, and a name that does not exist as
// written is matched without regard to letter case, as DOS names are case-blind.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace pc {

// Drive letter (upper case) to host directory.
using DriveMap = std::map<char, std::string>;

struct ResolvedPath {
    std::uint16_t error = 0;  // 0, or DOS error 3 when a drive or directory is missing
    std::string hostPath;     // the last name may not exist; its directory does
};

ResolvedPath resolveDosPath(const DriveMap& drives, std::string_view dosPath);

}  // namespace pc
