#include "host/line/line_raw_terminal.h"

#include <sys/stat.h>
#include <unistd.h>

namespace host {

RawTerminalMode::RawTerminalMode(int descriptor)
{
    if (!isatty(descriptor) || tcgetattr(descriptor, &m_saved) != 0)
        return;
    termios raw = m_saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: what the caller typed before the door started is his.
    if (tcsetattr(descriptor, TCSANOW, &raw) == 0)
        m_descriptor = descriptor;
}

RawTerminalMode::~RawTerminalMode()
{
    restore();
}

void RawTerminalMode::restore()
{
    if (m_descriptor == noDescriptor)
        return;
    tcsetattr(m_descriptor, TCSADRAIN, &m_saved);
    m_descriptor = noDescriptor;
}

bool sameTerminal(int first, int second)
{
    struct stat firstStatus { };
    struct stat secondStatus { };
    if (!isatty(first) || !isatty(second) || fstat(first, &firstStatus) != 0 || fstat(second, &secondStatus) != 0)
        return false;
    return firstStatus.st_rdev == secondStatus.st_rdev;
}

} // namespace host
