// Which symbolic links a file may be written through: the rule that the kernel's protected
// links keep in a directory anybody may write to, kept here for every file the DOS writes,
// wherever it lies.
#pragma once

#include <string>
#include <sys/stat.h>

namespace pc {

// Whether the links at `hostPath`'s name (a link, the link it leads to, ...) may be
// followed to `reached`, the file that opening the path gave: each must belong to this
// process's user, to root, or to the owner of `reached`. A link anybody else made could
// have this process write a file its maker may not write: a BBS user's link at a door
// file, leading to a file of root's, with the door run as root. A name that is no link
// may always be used; a chain that no longer leads to `reached` (it was changed between
// the open and the look) may not be followed.
bool linksMayBeFollowed(const std::string& hostPath, const struct stat& reached);

// Why such a link was refused, in the words of the BBS's log.
inline constexpr const char* refusedLinkReason
    = "it is a symbolic link that neither this user, nor root, nor the owner of its file made";

} // namespace pc
