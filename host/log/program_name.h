// The name of the door program this process runs: its messages on standard error begin
// with it and the session log knows the door by it (the syslog ident, the log line's
// prefix). The door host sets it once, first thing; until then it is the node lister's.
#pragma once

#include <string>
#include <string_view>

namespace host {

void setProgramName(std::string_view name);
// Stays valid and unchanged until the next setProgramName (syslog keeps the pointer).
const std::string& programName();

} // namespace host
