// Builds the host line of one serial card from its settings. A line that waits for its
// caller (listen, pty) is returned before the wait, which comes when the program first
// opens the port.
#pragma once

#include <memory>

#include "host/line/line_host.h"
#include "host/outcome.h"
#include "host/settings/com_settings.h"

namespace host {

Outcome<std::unique_ptr<HostLine>> openHostLine(const ComSettings& settings);

} // namespace host
