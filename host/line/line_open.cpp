#include "host/line/line_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/line/line_loop.h"
#include "host/line/line_network.h"
#include "host/line/line_pty.h"
#include "host/line/line_serial_device.h"
#include "host/line/line_socket.h"
#include "host/line/line_stdio.h"
#include "host/line/line_stream.h"

namespace host {
namespace {

using EndpointOutcome = Outcome<std::unique_ptr<LineEndpoint>>;

// What the BBS handed over as fd:N: a socket, or a terminal or other stream.
EndpointOutcome inheritedEndpoint(int descriptor)
{
    struct stat status { };
    if (fcntl(descriptor, F_GETFD) < 0 || fstat(descriptor, &status) != 0)
        return Failure { "fd:" + std::to_string(descriptor) + " is not an open descriptor" };
    if (S_ISSOCK(status.st_mode))
        return std::make_unique<SocketEndpoint>(descriptor, SocketOwnership::inherited);
    return std::make_unique<StdioEndpoint>(descriptor, descriptor);
}

EndpointOutcome openEndpoint(const ComSettings& settings)
{
    switch (settings.line) {
    case LineKind::listen:
        return listenForCaller(settings.hostName, settings.port);
    case LineKind::tcp:
        return connectToCaller(settings.hostName, settings.port);
    case LineKind::descriptor:
        return inheritedEndpoint(settings.descriptor);
    case LineKind::stdio:
        return std::make_unique<StdioEndpoint>(STDIN_FILENO, STDOUT_FILENO);
    case LineKind::pty:
        return PtyEndpoint::open(settings.path);
    case LineKind::serial:
        return SerialDeviceEndpoint::open(settings.path);
    case LineKind::loop:
        break;
    }
    return Failure { "a loopback plug has no endpoint" };
}

} // namespace

Outcome<std::unique_ptr<HostLine>> openHostLine(const ComSettings& settings)
{
    if (settings.line == LineKind::loop)
        return std::make_unique<LoopbackPlug>(settings.options);
    EndpointOutcome endpoint = openEndpoint(settings);
    if (!endpoint.ok())
        return endpoint.failure();
    return std::make_unique<StreamLine>(std::move(endpoint.value()), settings.options);
}

} // namespace host
