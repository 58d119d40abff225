// `DOOR --help` and `DOOR --version`, the two arguments a person gives a program to learn
// about it. A BBS passes only the node number, so every other argument is the door's.
#pragma once

#include <optional>

#include "doorhost/door_host.h"

namespace doorhost {

// The exit code of a door that did not start: a host setting or host resource that cannot
// be used, or a usage that stdout could not take. No run-time error of the door has this
// number, so a BBS can tell the two apart.
inline constexpr int hostSetupFailed = 125;

// When argv asks for the usage or the version: prints it on stdout and gives the exit code
// (0, or hostSetupFailed when stdout cannot take it). Otherwise nothing.
std::optional<int> answerHelpOrVersion(const DoorProgram& program, int argc, char** argv);

} // namespace doorhost
