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

using EndpointOutcome = std::variant<std::unique_ptr<LineEndpoint>, LineOpenError>;

template<typename Endpoint> EndpointOutcome asEndpoint(std::variant<std::unique_ptr<Endpoint>, LineOpenError> outcome)
{
    if (auto* error = std::get_if<LineOpenError>(&outcome))
        return *error;
    return std::unique_ptr<LineEndpoint>(std::move(std::get<std::unique_ptr<Endpoint>>(outcome)));
}

// What the BBS handed over as fd:N: a socket, or a terminal or other stream.
EndpointOutcome inheritedEndpoint(int descriptor)
{
    struct stat status { };
    if (fcntl(descriptor, F_GETFD) < 0 || fstat(descriptor, &status) != 0)
        return LineOpenError { "fd:" + std::to_string(descriptor) + " is not an open descriptor" };
    if (S_ISSOCK(status.st_mode))
        return std::make_unique<SocketEndpoint>(descriptor, SocketOwnership::inherited);
    return std::make_unique<StdioEndpoint>(descriptor, descriptor);
}

EndpointOutcome openEndpoint(const ComSettings& settings)
{
    switch (settings.line) {
    case LineKind::listen:
        return asEndpoint(listenForCaller(settings.hostName, settings.port));
    case LineKind::tcp:
        return asEndpoint(connectToCaller(settings.hostName, settings.port));
    case LineKind::descriptor:
        return inheritedEndpoint(settings.descriptor);
    case LineKind::stdio:
        return std::make_unique<StdioEndpoint>(STDIN_FILENO, STDOUT_FILENO);
    case LineKind::pty:
        return asEndpoint(PtyEndpoint::open(settings.path));
    case LineKind::serial:
        return asEndpoint(SerialDeviceEndpoint::open(settings.path));
    case LineKind::loop:
        break;
    }
    return LineOpenError { "a loopback plug has no endpoint" };
}

} // namespace

std::variant<std::unique_ptr<HostLine>, LineOpenError> openHostLine(const ComSettings& settings)
{
    if (settings.line == LineKind::loop)
        return std::make_unique<LoopbackPlug>(settings.options);
    EndpointOutcome endpoint = openEndpoint(settings);
    if (auto* error = std::get_if<LineOpenError>(&endpoint))
        return *error;
    return std::make_unique<StreamLine>(std::move(std::get<std::unique_ptr<LineEndpoint>>(endpoint)), settings.options);
}

} // namespace host
