/*
 * Splits a HOST:PORT argument into its two parts and stores them in the LineSettings, where the
 * port half passes the same range check as a port given alone.
 */
#include "host/line/host_and_port.h"

#include <string>

namespace host {
namespace {

constexpr int decimalBase = 10;
constexpr unsigned highestPort = 65535;

} // namespace

Outcome<void> readHostAndPort(
    std::string_view text, unsigned lowestPort, std::string_view usage, LineSettings& settings)
{
    std::string_view hostName;
    std::string_view port;
    if (text.starts_with('[')) {
        std::size_t close = text.find(']');
        // In "[::1]" the bracket is the last character, so substr starts at the very end and
        // yields an empty view instead of throwing; the missing port is refused here.
        if (close == std::string_view::npos || text.substr(close + 1, 1) != ":")
            return Failure { std::string(usage) };
        hostName = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return Failure { std::string(usage) };
        hostName = text.substr(0, colon);
        port = text.substr(colon + 1);
        // The split is at the last colon, so a bare "::1:2323" leaves "::1" as the host, and the
        // colon still in it gives it away.
        if (hostName.find(':') != std::string_view::npos)
            return Failure { "write an IPv6 address in brackets, such as [::1]:2323" };
    }
    if (hostName.empty())
        return Failure { std::string(usage) };
    settings.hostName = std::string(hostName);
    return readPort(port, lowestPort, usage, settings);
}

Outcome<void> readPort(std::string_view text, unsigned lowestPort, std::string_view usage, LineSettings& settings)
{
    auto port = parseWholeNumber(text, decimalBase);
    // The range is checked on the unsigned value, before the cast to 16 bits could turn 65536 into
    // 0.
    if (!port || *port < lowestPort || *port > highestPort)
        return Failure { std::string(usage) };
    settings.port = static_cast<std::uint16_t>(*port);
    return {};
}

} // namespace host
