/*
 * Fills the gaps among the three standard descriptors and compares open descriptors by what fstat
 * reports, to tell whether standard error ends at the caller's line.
 */
#include "host/standard_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

bool takeClosedStandardDescriptors()
{
    // In this order every lower descriptor is open, so open() gives the closed one.
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        // Only EBADF means closed; after another fcntl error the descriptor is left alone.
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened != descriptor) {
            if (opened >= 0)
                close(opened);
            return false;
        }
    }
    return true;
}

bool sameObject(int first, int second)
{
    struct stat a { };
    struct stat b { };
    // A descriptor that fstat rejects, noDescriptor included, matches nothing, so two closed ones
    // do not count as one object.
    if (fstat(first, &a) != 0 || fstat(second, &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

bool standardErrorIsCallersLine(const std::vector<int>& lineDescriptors)
{
    for (int descriptor : lineDescriptors) {
        if (sameObject(descriptor, STDERR_FILENO))
            return true;
    }
    struct stat status { };
    return fstat(STDERR_FILENO, &status) == 0 && S_ISSOCK(status.st_mode) && sameObject(STDIN_FILENO, STDERR_FILENO);
}

} // namespace host
