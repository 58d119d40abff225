// DOS path names on the host file system.
//
// A DOS path C:\BBS\NODES\NODE.1 maps through the drive's host directory; a path that
// begins with / is a host absolute path as it stands; one that begins with \ is rooted on
// the current drive, as on DOS: the drive whose host directory holds the current
// directory (the innermost, where drives nest), and DOS error 3 where the current
// directory lies on no drive; anything else is relative to the current directory.
// Backslashes and slashes both separate names, repeated separators count once, ".." never
// climbs above a drive's root, and a name that does not exist as written is matched
// without regard to letter case, as DOS names are case-blind (the first match in sorted
// order when several names differ only in case).
//
// "C:" and "C:\" are the drive's root, and "C:NAME" counts from it too. ".." stops at the
// host's root in a host absolute path; in a relative path it climbs above the current
// directory as far as the host allows. Names go to the host as they stand: no shell, no
// wildcards. A path ends at its first NUL, as DOS reads paths as ASCIIZ strings.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// Drive letter (upper case) to host directory.
using DriveMap = std::map<char, std::string>;

struct ResolvedPath {
    std::uint16_t error = 0; // 0, or DOS error 3 when a drive or directory is missing
    // The last name may not exist; its directory does. A relative path stays relative to
    // the host's current directory.
    std::string hostPath;
    // What the last name is, when the look-up found it as it stands and it is no
    // symbolic link, so that the caller need not look at it again.
    std::optional<struct stat> entry;
};

ResolvedPath resolveDosPath(const DriveMap& drives, std::string_view dosPath);

} // namespace pc
