// The HOST:PORT argument of the TCP back ends, with an IPv6 address in brackets:
// bbs.example.net:23, 0.0.0.0:2323, [::1]:2323.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/line/line_back_end.h"
#include "host/outcome.h"

namespace host {

// Reads HOST:PORT into the settings; `usage` is the failure of a malformed argument.
Outcome<void> readHostAndPort(
    std::string_view text, unsigned lowestPort, std::string_view usage, LineSettings& settings);
// Reads PORT, a decimal number from lowestPort to 65535, into the settings.
Outcome<void> readPort(std::string_view text, unsigned lowestPort, std::string_view usage, LineSettings& settings);

} // namespace host
