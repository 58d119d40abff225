#include "pc/dos_unique_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace pc {

namespace {

// Enough that only a directory full of such names, or a hostile one, runs out.
constexpr int namesTried = 64;
constexpr mode_t newFilePermissions = 0666; // less the umask; nothing is written before its mode is set

std::string numberedName(const std::string& stem, std::uint32_t number)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(number));
    return stem + "." + digits;
}

} // namespace

std::uint32_t randomUniqueNumber()
{
    std::uint32_t number = 0;
    if (::getrandom(&number, sizeof number, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof number))
        return number;
    // Without the kernel's source the names are still exclusive, only easier to guess.
    static std::random_device fallback;
    return fallback();
}

int createUniqueFile(
    const std::string& directory, const std::string& stem, const UniqueNumberSource& nextNumber, std::string& path)
{
    for (int attempt = 0; attempt < namesTried; ++attempt) {
        std::string candidate = directory + "/" + numberedName(stem, nextNumber());
        int descriptor = ::open(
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

} // namespace pc
