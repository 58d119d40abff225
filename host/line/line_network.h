// Opening the socket lines: `listen:[HOST:]PORT` binds at start and leaves the accept to
// waitForCaller(); `tcp:HOST:PORT` and `unix:PATH` connect out at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/line/line_socket.h"
#include "host/outcome.h"

namespace host {

inline constexpr std::chrono::milliseconds connectTimeout { 10000 };

// Port 0 listens on a free port, which the waiting line names.
Outcome<std::unique_ptr<SocketEndpoint>> listenForCaller(const std::string& hostName, std::uint16_t port);
Outcome<std::unique_ptr<SocketEndpoint>> connectToCaller(const std::string& hostName, std::uint16_t port);
// The path of a UNIX-domain stream socket that the BBS listens on, the caller behind it.
Outcome<std::unique_ptr<SocketEndpoint>> connectToUnixSocket(const std::string& path);

} // namespace host
