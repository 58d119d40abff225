// SIGHUP as a caller's line hears it: a BBS that hands a door its caller sends the door
// SIGHUP when that caller leaves, as the kernel does when a terminal's line hangs up. It
// is not an order to stop but the loss of carrier, which the door notices at its next key
// read and answers with its own orderly end.
//
// The handler only counts signals; each line compares the count with the one it saw when
// its caller connected.
#pragma once

#include <cstdint>

namespace host {

// Installs the handler for the rest of the process (again: nothing more happens); a line
// does so when its first caller connects. It takes SIGHUP over from any handler installed
// before, and a handler installed after it takes SIGHUP back: build the caller's lines
// after the pieces that end the program on a signal.
void installHangupSignal();
std::uint32_t hangupSignalsReceived();

} // namespace host
