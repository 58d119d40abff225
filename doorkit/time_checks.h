// The watch over the session's time that every key poll keeps: the time-out, the
// two-minute warning, inactivity and the status bar's refresh.
#pragma once

namespace doorkit {

// Ends the session as time-up when the caller's time has run out.
void endIfTimeIsUp();
// Time-out, the two-minute warning, inactivity and the bar refresh; may end the program.
void runTimeChecks();

} // namespace doorkit
