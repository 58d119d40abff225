// A terminal that carries a caller is put in raw mode, as a serial line is: every byte
// passes unchanged both ways, no echo, no line editing, no signals from Ctrl-C. The
// terminal's own settings come back at the end, so that the BBS finds it as it was.
#pragma once

#include <termios.h>

#include "host/standard_descriptors.h"

namespace host {

class RawTerminalMode {
public:
    // Nothing happens when `descriptor` is not a terminal.
    explicit RawTerminalMode(int descriptor);
    ~RawTerminalMode();
    RawTerminalMode(const RawTerminalMode&) = delete;
    RawTerminalMode& operator=(const RawTerminalMode&) = delete;

    bool active() const { return m_descriptor >= 0; }
    // Puts the saved settings back, once our output has gone out.
    void restore();

private:
    int m_descriptor = noDescriptor;
    termios m_saved {};
};

// Whether two descriptors are the same terminal (stdin and stdout of a login, say).
bool sameTerminal(int first, int second);

} // namespace host
