#include "doorhost/door_options.h"

#include <string_view>

namespace doorhost {

namespace {
constexpr std::string_view dropFileOption = "--dropfile";
constexpr std::string_view localOption = "--local";

// An option with a value, as `--name VALUE` or `--name=VALUE`: whether the argument at i
// is that option (i then at its value's argument), and the failure of a value missing,
// empty or given twice.
struct ValueOption {
    std::string_view name;
    std::string_view needs; // what the value is, for the failure
    std::optional<std::string> DoorOptions::*value;
};

constexpr ValueOption valueOptions[] = {
    { dropFileOption, "a path: the drop file, or the node directory that holds it", &DoorOptions::dropFile },
    { "--socket", "the number of the caller's socket", &DoorOptions::socket },
    { "--connect", "tcp:HOST:PORT or unix:PATH", &DoorOptions::connect },
};

host::Outcome<bool> readValueOption(const ValueOption& option, int argc, char** argv, int& i, DoorOptions& options)
{
    std::string_view argument = argv[i];
    std::string withEquals = std::string(option.name) + "=";
    if (argument != option.name && !argument.starts_with(withEquals))
        return false;
    std::string failure = std::string(option.name) + " needs " + std::string(option.needs);
    std::optional<std::string>& value = options.*option.value;
    if (value)
        return host::Failure { std::string(option.name) + " is given twice" };
    if (argument == option.name) {
        if (i + 1 >= argc)
            return host::Failure { failure };
        value = argv[++i];
    } else {
        value = std::string(argument.substr(withEquals.size()));
    }
    if (value->empty())
        return host::Failure { failure };
    return true;
}

} // namespace

host::Outcome<DoorOptions> readDoorOptions(int argc, char** argv)
{
    DoorOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == localOption) {
            options.local = true;
            continue;
        }
        bool taken = false;
        for (const ValueOption& option : valueOptions) {
            auto read = readValueOption(option, argc, argv, i, options);
            if (!read.ok())
                return read.failure();
            if ((taken = read.value()))
                break;
        }
        if (!taken)
            options.programArguments.emplace_back(argument);
    }
    return options;
}

} // namespace doorhost
