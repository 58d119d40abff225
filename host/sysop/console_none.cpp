#include "host/sysop/console_none.h"

#include <cstdio>
#include <string>

#include "host/cp437.h"

namespace host {

void NoConsole::logFatalLine(std::string_view line)
{
    std::string text = cp437ToUtf8(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace host
