// Builds the host line of one serial card from its settings, through the back end that
// its kind names. A line that waits for its caller (listen, pty) is returned before the
// wait, which comes when the program first opens the port.
#pragma once

#include <memory>

#include "host/line/line_back_end.h"
#include "host/line/line_endpoint.h"
#include "host/line/line_host.h"
#include "host/outcome.h"

namespace host {

Outcome<std::unique_ptr<HostLine>> openHostLine(const LineSettings& settings);

// The line of a back end whose caller is behind a descriptor: the endpoint, driven by a
// stream line with the card's options (telnet, utf8, pace).
Outcome<std::unique_ptr<HostLine>> openStreamLine(
    Outcome<std::unique_ptr<LineEndpoint>> endpoint, const LineOptions& options);

} // namespace host
