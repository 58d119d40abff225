/*
 * Tests one file that a door is going to open and reports a single line about it: a failure at the
 * first test it does not pass, or ok with its size. The tests go from presence and kind to write
 * bits, access rights and length. The returned value is separate from the verdict: a file that is
 * there but would stop the door gives true with a failure line.
 */
#include "doorhost/door_check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace doorhost {
namespace {

// As the door opens it: with the user's effective rights, which the BBS gave it.
bool mayOpen(const std::string& path, int access)
{
    // Without AT_EACCESS the real user's rights would be tested. A refusal leaves its reason in
    // errno, for the caller's message.
    return faccessat(AT_FDCWD, path.c_str(), access, AT_EACCESS) == 0;
}

std::string accessText(FileUse use)
{
    return use == FileUse::read ? "readable" : "readable and writable";
}

} // namespace

bool checkExpectedFile(DoorCheck& check, const ExpectedFile& file)
{
    std::string path = check.hostPathOf(file.dosPath);
    std::string subject = path.empty() ? std::string(file.dosPath) : path;
    struct stat entry { };
    // stat follows symbolic links: a link to a regular file passes, and a dangling one counts as
    // missing.
    if (path.empty() || ::stat(path.c_str(), &entry) != 0) {
        check.report(CheckVerdict::failure, subject,
            std::string(file.role) + ": missing" + (path.empty() ? " (its directory is not there)" : ""));
        return false;
    }
    if (!S_ISREG(entry.st_mode)) {
        check.report(CheckVerdict::failure, subject,
            std::string(file.role)
                + ": not a regular file, so the door "
                  "takes it for missing");
        return false;
    }
    int access = file.use == FileUse::read ? R_OK : R_OK | W_OK;
    // A file without a write bit for anyone is read-only to DOS, also for root.
    bool readOnly = file.use == FileUse::readAndWrite && (entry.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    // One write bit for anybody gets past this: mode 0444 stops here, while 0464 goes on to
    // mayOpen, which asks about this user.
    if (readOnly) {
        check.report(CheckVerdict::failure, subject,
            std::string(file.role)
                + ": read-only (no write bit), and the door opens it for reading and writing: "
                  "it would end with run-time error 5");
        return true;
    }
    if (!mayOpen(path, access)) {
        check.report(CheckVerdict::failure, subject,
            std::string(file.role) + ": not " + accessText(file.use) + " for this user (" + std::strerror(errno)
                + "): the door would end with run-time error 5");
        return true;
    }
    auto sizeBytes = static_cast<std::uintmax_t>(entry.st_size);
    std::string size = std::to_string(sizeBytes) + " bytes";
    // A file exactly as long as the record passes: for 128 bytes, 127 fail and 128 do. With
    // recordBytes 0 even an empty file is accepted.
    if (file.recordBytes != 0 && sizeBytes < file.recordBytes) {
        check.report(CheckVerdict::failure, subject,
            std::string(file.role) + ": " + size + ", shorter than its " + std::to_string(file.recordBytes)
                + "-byte record: the door would end with run-time error 100");
        return true;
    }
    check.report(CheckVerdict::ok, subject, std::string(file.role) + ", " + size + ", " + accessText(file.use));
    return true;
}

} // namespace doorhost
