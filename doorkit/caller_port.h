// The caller's serial port at start-up: the library's defaults from the BBS's
// configuration, the first opening, and the port failure line.
#pragma once

#include <cstdint>

namespace doorkit {

// Opens the session's port and sets it up for the caller; ends the program when the port
// cannot be opened.
void openSessionPort();
// The one-line report of a port that cannot be opened; exit code 0.
[[noreturn]] void failPortOpen(std::uint16_t status);

} // namespace doorkit
