// The door host's side of `DOOR --check [NODE]` (doorhost/door_check.h): the rows every door
// shares, then the door's own check, one line each on standard output.
#pragma once

#include <optional>

#include "doorhost/door_host.h"

namespace doorhost {

// The exit code of a check that found something that would stop the session (a failure
// line); a check with warnings only exits 0.
inline constexpr int checkFoundFailure = 1;

// When argv asks for the check: runs it and gives the exit code. Otherwise nothing.
std::optional<int> answerCheck(const DoorProgram& program, int argc, char** argv);

} // namespace doorhost
