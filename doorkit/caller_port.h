// The caller's serial port at start-up: the library's defaults from the BBS's
// configuration, the first opening, and the port failure line.
#pragma once

#include <cstdint>

namespace doorkit {

// Opens the session's port and sets it up for the caller; ends the program when the port
// cannot be opened.
void openSessionPort();
// A door whose port cannot be opened ran no session: it ends with DOS's "not ready" error,
// the error of a device that does not answer, so that the BBS can tell it from a session
// that ran.
inline constexpr int portFailedExitCode = 21;
// The one-line report of a port that cannot be opened, naming the port and its setting in
// the BBS's log; exit code portFailedExitCode.
[[noreturn]] void failPortOpen(std::uint16_t status);
// The watch a key read keeps, for the door's waits on its port: while the session is open,
// ends it as carrier lost when the carrier is gone and as time-up when the caller's time
// has run out. Once the end has begun it does nothing, so that the end's own waits cannot
// end the session a second time. Every wait of the port's library runs it at each turn.
void watchWhileWaiting();

} // namespace doorkit
