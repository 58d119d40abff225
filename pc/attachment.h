// A host piece attached to the machine: the sysop's console, the screen dump, a caller's
// line. The machine calls it at every interrupt window and once more at program end.
#pragma once

#include <string_view>

namespace pc {

class Attachment {
public:
    virtual ~Attachment() = default;
    // Moves host input into the machine and machine output to the host.
    virtual void pump() {}
    // After the exit chain has run: flush what is queued, restore the terminal, write files.
    virtual void atExit() {}
    // A line that a fatal path wrote to the local console (code page 437), for the BBS's log.
    virtual void logFatalLine(std::string_view) {}
};

}  // namespace pc
