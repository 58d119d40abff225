// unix:PATH: connects at once to a UNIX-domain stream socket that the BBS listens on and
// hands the caller to, as a BBS does that lets its door call back on a socket file.
#include <sys/un.h>

#include "host/line/line_back_end.h"
#include "host/line/line_network.h"
#include "host/line/line_open.h"

namespace host {
namespace {

// The kernel takes a socket's path in sun_path, with room for its closing NUL.
constexpr std::size_t longestPathBytes = sizeof(sockaddr_un::sun_path) - 1;

Outcome<void> readArgument(std::optional<std::string_view> argument, LineSettings& settings)
{
    if (!argument || argument->empty())
        return Failure { "unix takes the path of a UNIX-domain socket, such as unix:/run/bbs/door.sock" };
    if (argument->size() > longestPathBytes)
        return Failure { "unix takes a socket path of at most " + std::to_string(longestPathBytes) + " bytes" };
    settings.path = std::string(*argument);
    return {};
}

Outcome<std::unique_ptr<HostLine>> open(const LineSettings& settings)
{
    return openStreamLine(connectToUnixSocket(settings.path), settings.options);
}

} // namespace

extern const LineBackEnd unixBackEnd { LineKind::unixSocket, "unix", "unix:PATH", readArgument, open };

} // namespace host
