// listen:[HOST:]PORT: waits for one caller on a TCP port, on 127.0.0.1 unless a host is
// given; port 0 takes any free one, which the waiting line names.
#include "host/line/host_and_port.h"
#include "host/line/line_back_end.h"
#include "host/line/line_network.h"
#include "host/line/line_open.h"

namespace host {
namespace {

constexpr std::string_view defaultListenHost = "127.0.0.1";
constexpr std::string_view usage = "listen takes [HOST:]PORT, a port from 0 (any free one) to 65535";

Outcome<void> readArgument(std::optional<std::string_view> argument, LineSettings& settings)
{
    if (!argument)
        return Failure { std::string(usage) };
    bool portOnly = !argument->starts_with('[') && argument->find(':') == std::string_view::npos;
    if (portOnly) {
        settings.hostName = std::string(defaultListenHost);
        return readPort(*argument, 0, usage, settings);
    }
    return readHostAndPort(*argument, 0, usage, settings);
}

Outcome<std::unique_ptr<HostLine>> open(const LineSettings& settings)
{
    return openStreamLine(listenForCaller(settings.hostName, settings.port), settings.options);
}

} // namespace

extern const LineBackEnd listenBackEnd { LineKind::listen, "listen", "listen:[HOST:]PORT", readArgument, open };

} // namespace host
