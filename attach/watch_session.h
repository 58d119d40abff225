// Watching one running door: its local screen mirrored on the sysop's terminal as the
// console shows it, and the sysop's keys sent to the door as PC keys, until the sysop
// detaches (Ctrl+] or Ctrl+C), his terminal goes, or the door's session ends.
#pragma once

#include <string>

#include "attach/door_connection.h"

namespace attach {

// The exit code: 0 when the sysop detached or the session ended, 1 when the terminal or
// the door failed; what happened is said on standard error once the terminal is back.
int watchSession(DoorConnection& door);

} // namespace attach
