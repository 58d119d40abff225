/*
 * Holds one name for the whole process in a function's static, so it exists before its first use.
 */
#include "host/log/program_name.h"

namespace host {

namespace {

std::string& storedName()
{
    static std::string name = "talverin";
    return name;
}

} // namespace

void setProgramName(std::string_view name)
{
    storedName() = name;
}

const std::string& programName()
{
    return storedName();
}

} // namespace host
