#include "pc/dos_unique_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <string_view>

namespace pc {

namespace {

// Enough that only a directory full of such names, or a hostile one, runs out.
constexpr int namesTried = 64;
constexpr std::size_t numberDigits = 8;
// Nobody but the owner, whatever the umask, until the file has the mode it is to have.
constexpr mode_t newFilePermissions = 0600;

std::string numberedName(const std::string& stem, std::uint32_t number)
{
    char digits[numberDigits + 1];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(number));
    return stem + "." + digits;
}

bool isNumberedName(std::string_view name, const std::string& stem)
{
    if (name.size() != stem.size() + 1 + numberDigits || !name.starts_with(stem) || name[stem.size()] != '.')
        return false;
    std::string_view digits = name.substr(stem.size() + 1);
    return std::all_of(digits.begin(), digits.end(),
        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'); });
}

} // namespace

void splitPath(const std::string& path, std::string& directory, std::string& name)
{
    std::size_t slash = path.rfind('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t lessTheUmask(mode_t mode)
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask;
}

std::uint32_t randomUniqueNumber()
{
    std::uint32_t number = 0;
    if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number))
        return number;
    // Without the kernel's source the names are still exclusive, only easier to guess.
    static std::random_device fallback;
    return fallback();
}

int createUniqueFile(const std::string& directory, const std::string& stem, const UniqueNumberSource& nextNumber,
    std::string& path, HostFileCalls& calls)
{
    for (int attempt = 0; attempt < namesTried; ++attempt) {
        std::string candidate = directory + "/" + numberedName(stem, nextNumber());
        int descriptor = calls.open(
            candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, newFilePermissions);
        if (descriptor >= 0) {
            path = std::move(candidate);
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int removeStaleUniqueFiles(const std::string& directory, const std::string& stem, std::chrono::seconds olderThan)
{
    int dirDescriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirDescriptor < 0)
        return 0;
    DIR* listing = ::fdopendir(dirDescriptor);
    if (!listing) {
        ::close(dirDescriptor);
        return 0;
    }
    std::time_t now = std::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isNumberedName(entry->d_name, stem))
            continue;
        struct stat info;
        // The name is looked at, not followed, and taken away only while it is still what
        // was looked at: a regular file, old enough.
        if (::fstatat(dirDescriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || now - info.st_mtime <= olderThan.count())
            continue;
        if (::unlinkat(dirDescriptor, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace pc
