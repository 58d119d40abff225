// The door host's side of the control socket: the attach server, told what the door
// session holds (the node, the caller, the time left) whenever a peer is greeted.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/attach/attach_server.h"
#include "host/log/failure_lines.h"
#include "host/log/session_log.h"
#include "pc/machine.h"

namespace doorhost {

// `log` may be nullptr (no TALVERIN_LOG): the peers' lines then go nowhere.
std::unique_ptr<host::attach::AttachServer> makeAttachServer(pc::Machine& machine, const std::string& directory,
    std::string_view door, host::SessionLog* log, const host::FailureLines& failures);

} // namespace doorhost
