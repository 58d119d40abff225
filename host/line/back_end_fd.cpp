// fd:N: the caller on a descriptor the BBS handed over, as it hands a native door its
// caller: a connected socket, or a terminal or other stream.
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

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

Outcome<std::unique_ptr<LineEndpoint>> inheritedEndpoint(int descriptor)
{
    struct stat status { };
    if (fcntl(descriptor, F_GETFD) < 0 || fstat(descriptor, &status) != 0)
        return Failure { "fd:" + std::to_string(descriptor) + " is not an open descriptor" };
    if (S_ISSOCK(status.st_mode))
        return std::make_unique<SocketEndpoint>(descriptor, SocketOwnership::inherited);
    return std::make_unique<StdioEndpoint>(descriptor, descriptor);
}

Outcome<std::unique_ptr<HostLine>> open(const LineSettings& settings)
{
    return openStreamLine(inheritedEndpoint(settings.descriptor), settings.options);
}

} // namespace

extern const LineBackEnd fdBackEnd { LineKind::descriptor, "fd", "fd:N", readArgument, open };

} // namespace host
