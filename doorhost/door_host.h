// The door host: what every door program built on the kit shares around its own work. It
// reads the TALVERIN_* settings, builds the emulated PC on this machine (clock, caller's
// line, sysop's console, screen dump, session log, signals), answers --help and
// --version, runs the start-up order (screen, serial library, door session) and then the
// door's run step, and maps how the session ended to the exit code and the session log.
//
// A door program is its name, version, help text and run step:
//
//     int main(int argc, char** argv)
//     {
//         return doorhost::runDoor({ "mydoor", "1.0", usageText, runMyDoor }, argc, argv);
//     }
#pragma once

#include <string_view>

#include "doorhost/door_check.h"

namespace doorhost {

struct DoorProgram {
    // The program's name: its messages begin with it, the session log and syslog know the
    // door by it, and --help points at its manual page NAME(1).
    std::string_view name;
    // What --version prints after the name.
    std::string_view version;
    // The usage text that --help prints, ending in a newline; the settings that every door
    // reads, the manual page and the README follow it.
    std::string_view help;
    // The door's own work, run with the session open (program code, written as on the PC:
    // it reaches the machine through the kit's headers only). It may end the program
    // itself; when it returns, the host ends the session the orderly way (the door file
    // written back, the port released) with exit code 0.
    void (*runStep)();
    // The door's own part of `--check` (doorhost/door_check.h): what it would read or
    // write beyond what the door host checks, one report line each; none: nothing more.
    void (*check)(DoorCheck& check) = nullptr;
};

// The door's whole process. Returns only when the door could not start (exit code 125: a
// setting or a host resource that cannot be used) or --help, --version or --check was
// answered; once
// the session has started, the program ends inside, with the door's exit code.
int runDoor(const DoorProgram& program, int argc, char** argv);

} // namespace doorhost
