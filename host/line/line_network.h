// Opening the TCP lines: `listen:[HOST:]PORT` binds at start and leaves the accept to
// waitForCaller(); `tcp:HOST:PORT` connects out at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "host/line/line_socket.h"

namespace host {

inline constexpr std::chrono::milliseconds connectTimeout { 10000 };

// Port 0 listens on a free port, which the waiting line names.
std::variant<std::unique_ptr<SocketEndpoint>, LineOpenError> listenForCaller(
    const std::string& hostName, std::uint16_t port);
std::variant<std::unique_ptr<SocketEndpoint>, LineOpenError> connectToCaller(
    const std::string& hostName, std::uint16_t port);

} // namespace host
