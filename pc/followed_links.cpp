#include "pc/followed_links.h"

#include <unistd.h>

#include <array>
#include <utility>

#include "pc/dos_unique_file.h"

namespace pc {

namespace {

// As many links in a row as the kernel follows before it calls the path a loop.
constexpr int linksAtMost = 40;

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the link at `path` leads: its text, taken from the link's own folder when it is
// relative.
bool nextInChain(const std::string& path, std::string& next)
{
    std::array<char, 4096> text {};
    ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size())
        return false;
    next.assign(text.data(), static_cast<std::size_t>(length));
    if (next.front() != '/') {
        std::string directory, name;
        splitPath(path, directory, name);
        next = directory + "/" + next;
    }
    return true;
}

} // namespace

bool linksMayBeFollowed(const std::string& hostPath, const struct stat& reached)
{
    const uid_t self = ::geteuid();
    std::string current = hostPath;
    for (int hop = 0; hop <= linksAtMost; ++hop) {
        struct stat link;
        if (::lstat(current.c_str(), &link) != 0)
            return false;
        if (!S_ISLNK(link.st_mode))
            return hop == 0 || sameFile(link, reached);
        if (link.st_uid != self && link.st_uid != 0 && link.st_uid != reached.st_uid)
            return false;
        std::string next;
        if (!nextInChain(current, next))
            return false;
        current = std::move(next);
    }
    return false;
}

} // namespace pc
