#include "host/sysop/console_none.h"

#include "host/cp437.h"
#include "host/log/line_output.h"

namespace host {

void NoConsole::logFatalLine(std::string_view line)
{
    writeStandardErrorLine(cp437ToUtf8(line));
}

} // namespace host
