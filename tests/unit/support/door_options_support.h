// The door host's options read from a command line written as a list, with the program's
// name in front as a shell would put it.
#pragma once

#include <string>
#include <vector>

#include "doorhost/door_options.h"

namespace door_options_support {

inline host::Outcome<doorhost::DoorOptions> optionsOf(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "talverin");
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    return doorhost::readDoorOptions(static_cast<int>(argv.size()), argv.data());
}

} // namespace door_options_support
