// fd:N: the caller on a descriptor the BBS handed over, as it hands a native door its
// caller: a connected socket, or a terminal or a pipe.
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/line/line_back_end.h"
#include "host/line/line_open.h"
#include "host/line/line_socket.h"
#include "host/line/line_stdio.h"

namespace host {
namespace {

constexpr int decimalBase = 10;

Outcome<void> readArgument(std::optional<std::string_view> argument, LineSettings& settings)
{
    auto number = argument ? parseWholeNumber(*argument, decimalBase) : std::nullopt;
    if (!number || *number > static_cast<unsigned>(INT_MAX))
        return Failure { "fd takes the number of an open descriptor, such as fd:3" };
    settings.descriptor = static_cast<int>(*number);
    return {};
}

const char* kindOfFile(mode_t mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode))
        return "a device that is not a terminal";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a stream";
}

// What the descriptor is open on, as the sysop would look for it ("/tmp/door.log").
std::string openedName(int descriptor)
{
    std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    char target[PATH_MAX];
    ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// A descriptor that is not open, or open on something no caller is on (a file the door's
// own start-up or the BBS left there), must never be taken for the caller's line: the
// door would write the caller's screens into it, or take its own log for the line.
Outcome<void> checkHandedOver(const LineSettings& settings)
{
    int descriptor = settings.descriptor;
    std::string name = "fd:" + std::to_string(descriptor);
    struct stat status { };
    if (fcntl(descriptor, F_GETFD) < 0 || fstat(descriptor, &status) != 0)
        return Failure { name + " is not an open descriptor" };
    if (S_ISSOCK(status.st_mode) || S_ISFIFO(status.st_mode) || isatty(descriptor))
        return {};
    std::string opened = openedName(descriptor);
    return Failure { name + " is " + (opened.empty() ? std::string() : opened + ", ") + kindOfFile(status.st_mode)
        + ", not a socket, terminal or pipe that the BBS handed over" };
}

std::vector<int> handedOverDescriptors(const LineSettings& settings)
{
    return { settings.descriptor };
}

Outcome<std::unique_ptr<LineEndpoint>> inheritedEndpoint(const LineSettings& settings)
{
    if (auto checked = checkHandedOver(settings); !checked.ok())
        return checked.failure();
    struct stat status { };
    fstat(settings.descriptor, &status);
    if (S_ISSOCK(status.st_mode))
        return std::make_unique<SocketEndpoint>(settings.descriptor, SocketOwnership::inherited);
    return std::make_unique<StdioEndpoint>(settings.descriptor, settings.descriptor);
}

Outcome<std::unique_ptr<HostLine>> open(const LineSettings& settings)
{
    return openStreamLine(inheritedEndpoint(settings), settings.options);
}

} // namespace

extern const LineBackEnd fdBackEnd { LineKind::descriptor, "fd", "fd:N", readArgument, open, handedOverDescriptors,
    checkHandedOver };

} // namespace host
