#include "pc/dos_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace pc {

namespace {

constexpr std::uint16_t pathNotFound = 3;
constexpr char driveSeparator = ':';
constexpr char hostRootSeparator = '/';
constexpr std::string_view currentDirectoryName = ".";
constexpr std::string_view parentDirectoryName = "..";

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

std::vector<std::string_view> splitNames(std::string_view path)
{
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

bool entryExists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `directory` that equals `name` but for letter case; the first in sorted
// order when several do, so that the choice does not depend on the directory's order.
std::optional<std::string> caseBlindMatch(const std::string& directory, std::string_view name)
{
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(listing)) {
        std::string_view candidate = entry->d_name;
        if (equalIgnoringCase(candidate, name) && (!best || candidate < *best))
            best = std::string(candidate);
    }
    ::closedir(listing);
    return best;
}

// Walks the names below a starting directory: the drive's root, the host's root, or the
// current directory. Only the last case may climb out of where it started.
class PathWalk {
public:
    enum class Floor { fixed, relative };

    PathWalk(std::string start, Floor floor)
        : m_start(std::move(start))
        , m_floor(floor)
    {
    }

    std::string path() const
    {
        std::string joined = m_start;
        for (const std::string& name : m_names)
            joined = join(joined, name);
        return joined.empty() ? std::string(currentDirectoryName) : joined;
    }

    void climb()
    {
        if (!m_names.empty() && m_names.back() != parentDirectoryName)
            m_names.pop_back();
        else if (m_floor == Floor::relative)
            m_names.emplace_back(parentDirectoryName);
    }

    void append(std::string_view name) { m_names.emplace_back(name); }

    void descend(std::string_view name)
    {
        std::string directory = path();
        if (entryExists(join(directory, name))) {
            m_names.emplace_back(name);
            return;
        }
        m_names.push_back(caseBlindMatch(directory, name).value_or(std::string(name)));
    }

private:
    static std::string join(const std::string& directory, std::string_view name)
    {
        if (directory.empty())
            return std::string(name);
        if (directory.back() == '/')
            return directory + std::string(name);
        return directory + '/' + std::string(name);
    }

    std::string m_start;
    Floor m_floor;
    std::vector<std::string> m_names;
};

// How deep `directory` lies (its length) when `path` is it or lies below it, or nothing.
std::optional<std::size_t> depthBelow(const std::string& directory, const std::string& path)
{
    if (path == directory)
        return directory.size();
    std::string prefix = directory.back() == '/' ? directory : directory + '/';
    if (path.compare(0, prefix.size(), prefix) == 0)
        return directory.size();
    return std::nullopt;
}

std::string realPathOf(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string real = resolved;
    std::free(resolved);
    return real;
}

// The drive whose directory holds the current directory: the current DOS drive. Where
// one drive's directory lies inside another's, the innermost holds it.
std::optional<std::string> currentDriveDirectory(const DriveMap& drives)
{
    std::string current = realPathOf(".");
    if (current.empty())
        return std::nullopt;
    std::optional<std::string> found;
    std::size_t foundDepth = 0;
    for (const auto& [letter, directory] : drives) {
        std::string real = realPathOf(directory);
        if (real.empty())
            continue;
        std::optional<std::size_t> depth = depthBelow(real, current);
        if (depth && (!found || *depth > foundDepth)) {
            found = directory;
            foundDepth = *depth;
        }
    }
    return found;
}

} // namespace

ResolvedPath resolveDosPath(const DriveMap& drives, std::string_view dosPath)
{
    // DOS takes a path as an ASCIIZ string, so it ends at the first NUL.
    dosPath = dosPath.substr(0, dosPath.find('\0'));

    std::optional<PathWalk> walk;
    if (dosPath.size() >= 2 && dosPath[1] == driveSeparator) {
        auto drive = drives.find(upperAscii(dosPath[0]));
        if (drive == drives.end())
            return { pathNotFound, {}, std::nullopt };
        // "C:NAME" counts from the root too: each drive's current directory is its root.
        walk.emplace(drive->second, PathWalk::Floor::fixed);
        dosPath.remove_prefix(2);
    } else if (!dosPath.empty() && dosPath.front() == hostRootSeparator) {
        walk.emplace("/", PathWalk::Floor::fixed);
    } else if (!dosPath.empty() && isSeparator(dosPath.front())) {
        // Rooted on the current drive, as on DOS; never the host's root, where a program
        // that writes an empty directory before a name would otherwise put its files.
        std::optional<std::string> drive = currentDriveDirectory(drives);
        if (!drive)
            return { pathNotFound, {}, std::nullopt };
        walk.emplace(*drive, PathWalk::Floor::fixed);
    } else {
        walk.emplace("", PathWalk::Floor::relative);
    }
    std::vector<std::string_view> names = splitNames(dosPath);
    // Most names are written as they stand on disk: one look-up settles those, where the
    // walk below costs two per name, and shows that the directories on the way exist. A
    // ".." is left to the walk, which never lets it climb above the drive's root.
    if (std::find(names.begin(), names.end(), parentDirectoryName) == names.end()) {
        PathWalk exact = *walk;
        bool anyName = false;
        for (std::string_view name : names) {
            if (name != currentDirectoryName) {
                exact.append(name);
                anyName = true;
            }
        }
        struct stat info;
        if (anyName && ::lstat(exact.path().c_str(), &info) == 0) {
            std::optional<struct stat> entry;
            if (!S_ISLNK(info.st_mode))
                entry = info;
            return { 0, exact.path(), entry };
        }
    }
    if (!isDirectory(walk->path()))
        return { pathNotFound, {}, std::nullopt };
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == parentDirectoryName)
            walk->climb();
        else if (names[i] != currentDirectoryName)
            walk->descend(names[i]);
        bool isLast = i + 1 == names.size();
        if (!isLast && !isDirectory(walk->path()))
            return { pathNotFound, {}, std::nullopt };
    }
    return { 0, walk->path(), std::nullopt };
}

} // namespace pc
