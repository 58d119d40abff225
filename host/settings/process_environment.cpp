#include "host/settings/process_environment.h"

#include <string_view>

namespace host {

Environment environmentMap(const char* const* block)
{
    Environment environment;
    for (const char* const* entry = block; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::size_t equals = text.find('=');
        std::string_view name = text.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
        environment.emplace(std::string(name), std::string(value));
    }
    return environment;
}

std::vector<std::string> environmentStrings(const char* const* block)
{
    std::vector<std::string> strings;
    for (const char* const* entry = block; *entry != nullptr; ++entry)
        strings.emplace_back(*entry);
    return strings;
}

} // namespace host
