// A host piece attached to the machine: the sysop's console, the screen dump, a caller's
// line. The machine pumps it at its interrupt windows and once more at program end.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <poll.h>

#include "pc/clock.h"

namespace pc {

class Attachment {
public:
    virtual ~Attachment() = default;
    // Moves host input into the machine and machine output to the host. A piece may do
    // this only every so often, since the machine pumps far more often than the host
    // needs.
    virtual void pump() { }
    // The same at once: the idle wait calls it for a piece whose descriptor poll() has
    // found ready, so that what woke the machine is taken without delay.
    virtual void exchangeNow() { pump(); }
    // After the exit chain has run: flush what is queued, restore the terminal, write files.
    virtual void atExit() { }
    // A line that a fatal path wrote to the local console (code page 437), for the BBS's log.
    virtual void logFatalLine(std::string_view) { }
    // A line of the door's own about what it did (code page 437), for the BBS's log: no
    // failure, and never shown to the caller.
    virtual void logDoorLine(std::string_view) { }
    // A word for the sysop from a host piece that would go to standard error, such as where
    // a line waits for its caller; an empty line takes it away again. A piece that draws
    // on the terminal standard error writes to shows it there itself and says so (true),
    // so that the line does not land on its screen as stray text.
    virtual bool showNotice(std::string_view) { return false; }

    // What the machine's idle wait watches for this piece: the descriptors, each with the
    // events that would give it work (input while it can take input, output room while
    // output waits), and the moment on the machine's monotonic clock at which it has
    // timed work of its own (a redraw that is due). The machine pumps it after the wait.
    virtual std::vector<pollfd> pollRequests() const { return {}; }
    virtual std::optional<Nanoseconds> nextDeadline() const { return std::nullopt; }
};

} // namespace pc
