// The watch over the session's time that every key poll keeps: the time-out, the
// two-minute warning, inactivity and the status bar's refresh.
#pragma once

#include <cstdint>

namespace doorkit {

// Ends the session as time-up when the caller's time has run out.
void endIfTimeIsUp();
// Time-out, the two-minute warning, inactivity and the bar refresh; may end the program.
void runTimeChecks();

// Ticks from the latest check until one of those checks would next act (0: at once), so
// that a wait for a key needs to wake for nothing sooner.
std::uint32_t ticksUntilTimeCheckActs();

} // namespace doorkit
