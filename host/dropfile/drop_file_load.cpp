#include "host/dropfile/drop_file_load.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace host {

namespace {

struct FoundFile {
    std::string path;
    std::string name;
    DropFileFormat format;
};

std::string systemError(int error)
{
    return std::strerror(error);
}

std::string fileNameOf(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

// The entry of the directory named `wanted` without regard to case; of several, the one
// changed last.
std::optional<std::string> findIgnoringCase(const std::string& directory, std::string_view wanted)
{
    std::unique_ptr<DIR, DirectoryCloser> listing(opendir(directory.c_str()));
    if (!listing)
        return std::nullopt;
    std::optional<std::string> best;
    struct timespec bestTime { };
    while (dirent* entry = readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (!sameWordIgnoringCase(name, wanted))
            continue;
        struct stat status { };
        if (fstatat(dirfd(listing.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        bool newer = !best || status.st_mtim.tv_sec > bestTime.tv_sec
            || (status.st_mtim.tv_sec == bestTime.tv_sec && status.st_mtim.tv_nsec > bestTime.tv_nsec);
        if (newer) {
            best = std::string(name);
            bestTime = status.st_mtim;
        }
    }
    return best;
}

std::vector<std::string> namesToLookFor(const DropFileReader& reader, const DropFileReadOptions& options)
{
    if (reader.format == DropFileFormat::dorinfo && options.commandLineNode)
        return dorinfoNames(*options.commandLineNode);
    return { std::string(reader.fileName) };
}

Outcome<FoundFile> findInDirectory(const std::string& directory, const DropFileReadOptions& options)
{
    std::string prefix = directory.ends_with('/') ? directory : directory + "/";
    for (const DropFileReader* reader : dropFileReaders()) {
        for (const std::string& wanted : namesToLookFor(*reader, options)) {
            if (std::optional<std::string> name = findIgnoringCase(directory, wanted))
                return FoundFile { prefix + *name, *name, reader->format };
        }
    }
    return Failure { directory
        + ": no drop file in this directory (BBSDEV.DRP, DOOR32.SYS, DOOR.SYS, "
          "CHAIN.TXT or DORINFO<n>.DEF)" };
}

Outcome<FoundFile> findFile(const DropFileRequest& request)
{
    struct stat status { };
    if (stat(request.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        if (request.namedBy == DropFileNamedBy::bbsdevVariable)
            return Failure { request.path + ": BBSDEV_DRP names a directory, not a BBSDEV.DRP file" };
        return findInDirectory(request.path, request.options);
    }
    std::string name = fileNameOf(request.path);
    if (request.namedBy == DropFileNamedBy::bbsdevVariable)
        return FoundFile { request.path, name, DropFileFormat::bbsdevDrp };
    std::optional<DropFileFormat> format = formatOfFileName(name);
    if (!format)
        return Failure { request.path
            + ": not a drop file the door knows by its name (BBSDEV.DRP, DOOR32.SYS, "
              "DOOR.SYS, CHAIN.TXT or DORINFO<n>.DEF)" };
    return FoundFile { request.path, name, *format };
}

struct DescriptorCloser {
    int descriptor;
    ~DescriptorCloser() { close(descriptor); }
};

// Never waits: a FIFO opened without blocking is refused by its type before any read.
Outcome<std::string> readWhole(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        int error = errno;
        if (error == ELOOP)
            return Failure { path + ": a symbolic link, not the drop file itself" };
        return Failure { path + ": cannot open: " + systemError(error) };
    }
    DescriptorCloser closer { descriptor };
    struct stat status { };
    if (fstat(descriptor, &status) != 0)
        return Failure { path + ": cannot read: " + systemError(errno) };
    if (!S_ISREG(status.st_mode))
        return Failure { path + ": not a regular file" };
    if (static_cast<std::size_t>(status.st_size) > dropFileMaxBytes)
        return Failure { path + ": " + std::to_string(status.st_size) + " bytes, more than a drop file holds" };
    std::string bytes(dropFileMaxBytes + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Failure { path + ": cannot read: " + systemError(errno) };
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > dropFileMaxBytes)
        return Failure { path + ": more than " + std::to_string(dropFileMaxBytes)
            + " bytes, more than a drop file holds" };
    bytes.resize(filled);
    return bytes;
}

char hexDigit(int value)
{
    return "0123456789ABCDEF"[value];
}

} // namespace

std::vector<std::string> dorinfoNames(int node)
{
    std::vector<std::string> names;
    auto add = [&names](std::string mark) {
        std::string name = "DORINFO" + mark + ".DEF";
        for (const std::string& known : names) {
            if (sameWordIgnoringCase(known, name))
                return;
        }
        names.push_back(name);
    };
    // Upper-case hex: 1 to F, then 10 for 16.
    add(node < 16 ? std::string(1, hexDigit(node)) : std::string { hexDigit(node / 16 % 16), hexDigit(node % 16) });
    // A digit, then letters from A for 10 to Z for 35.
    if (node <= 35)
        add(std::string(1, node <= 9 ? static_cast<char>('0' + node) : static_cast<char>('A' + node - 10)));
    // A digit, 0 for 10, then small letters from a for 11.
    if (node <= 36)
        add(std::string(1,
            node <= 9        ? static_cast<char>('0' + node)
                : node == 10 ? '0'
                             : static_cast<char>('a' + node - 11)));
    add("1");
    return names;
}

Outcome<DropFile> loadDropFile(const DropFileRequest& request)
{
    if (request.path.empty())
        return Failure { "the drop file's path is empty" };
    Outcome<FoundFile> found = findFile(request);
    if (!found.ok())
        return found.failure();
    Outcome<std::string> bytes = readWhole(found.value().path);
    if (!bytes.ok())
        return bytes.failure();
    DropFileReadOptions options = request.options;
    options.fileName = found.value().name;
    return readDropFile(found.value().format, found.value().path, bytes.value(), options);
}

} // namespace host
