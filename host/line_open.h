// Builds the host line of one serial card from its settings. A line that waits for its
// caller (listen, pty) is returned before the wait: the composition root calls
// waitForCaller() once everything else is set up, before the door starts.
#pragma once

#include <memory>
#include <variant>

#include "host/com_settings.h"
#include "host/line_host.h"

namespace host {

std::variant<std::unique_ptr<HostLine>, LineOpenError> openHostLine(const ComSettings& settings);

} // namespace host
