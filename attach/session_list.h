// The running sessions in the attach directory, each as its door greets a peer.
#pragma once

#include <string>
#include <vector>

#include "host/attach/attach_protocol.h"

namespace attach {

struct RunningSession {
    std::string socketPath;
    host::attach::DoorHello hello;
};

// Every socket of the directory whose door answers, by node; what would not answer is
// said on standard error and left out.
std::vector<RunningSession> runningSessions(const std::string& directory);

// The sessions as a table: node, door, caller, time left, since when.
std::string sessionTable(const std::vector<RunningSession>& sessions);

} // namespace attach
