// tcp:HOST:PORT: connects out to the caller at once.
#include "host/line/host_and_port.h"
#include "host/line/line_back_end.h"
#include "host/line/line_network.h"
#include "host/line/line_open.h"

namespace host {
namespace {

// Reads the host and port into the settings, from which open makes the connection and wraps it as
// a stream line.
constexpr std::string_view usage = "tcp takes HOST:PORT, a port from 1 to 65535";

Outcome<void> readArgument(std::optional<std::string_view> argument, LineSettings& settings)
{
    if (!argument)
        return Failure { std::string(usage) };
    // The lowest port is 1, as 0 names no port to connect to; listen passes 0 here instead.
    return readHostAndPort(*argument, 1, usage, settings);
}

Outcome<std::unique_ptr<HostLine>> open(const LineSettings& settings)
{
    return openStreamLine(connectToCaller(settings.hostName, settings.port), settings.options);
}

} // namespace

extern const LineBackEnd tcpBackEnd { LineKind::tcp, "tcp", "tcp:HOST:PORT", readArgument, open };

} // namespace host
