#include "doorhost/door_options.h"

#include <string_view>

namespace doorhost {

namespace {
constexpr std::string_view dropFileOption = "--dropfile";
constexpr std::string_view localOption = "--local";
} // namespace

host::Outcome<DoorOptions> readDoorOptions(int argc, char** argv)
{
    DoorOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == localOption) {
            options.local = true;
        } else if (argument == dropFileOption || argument.starts_with(std::string(dropFileOption) + "=")) {
            if (options.dropFile)
                return host::Failure { "--dropfile is given twice" };
            if (argument == dropFileOption) {
                if (i + 1 >= argc)
                    return host::Failure {
                        "--dropfile needs a path: the drop file, or the node directory that holds it"
                    };
                options.dropFile = argv[++i];
            } else {
                options.dropFile = std::string(argument.substr(dropFileOption.size() + 1));
            }
            if (options.dropFile->empty())
                return host::Failure { "--dropfile needs a path: the drop file, or the node directory that holds it" };
        } else {
            options.programArguments.emplace_back(argument);
        }
    }
    return options;
}

} // namespace doorhost
