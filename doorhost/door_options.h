// The door host's own options on the command line, taken out before the program sees its
// arguments (the BBS's node number and whatever else the door's own code reads):
//
//   --dropfile PATH, --dropfile=PATH   start from a drop file: the file, or the node
//                                      directory that holds it
//   --local                            a local session from the drop file, whatever its
//                                      comm type says
//   --socket N, --socket=N             the caller's socket, descriptor N, as a BBS passes
//                                      it on the command line
//   --connect tcp:HOST:PORT | unix:PATH, --connect=...
//                                      the caller behind a connection back to the BBS
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/outcome.h"

namespace doorhost {

struct DoorOptions {
    std::optional<std::string> dropFile;
    bool local = false;
    std::optional<std::string> socket;
    std::optional<std::string> connect;
    // argv[1] onwards without the door host's options.
    std::vector<std::string> programArguments;
};

host::Outcome<DoorOptions> readDoorOptions(int argc, char** argv);

} // namespace doorhost
