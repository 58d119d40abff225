// The session clock: seconds from the BIOS tick count, the caller's time left, the
// inactivity limit and the pacing of the status bar's refresh.
#pragma once

#include <cstdint>

namespace doorkit {

// The door's idea of the tick rate, not the hardware's 18.2065.
inline constexpr double ticksPerSecond = 18.2;

// Whole seconds since the mark.
std::int32_t elapsedSeconds(std::uint32_t mark);
// The caller's seconds left, counted from the session's start.
std::int32_t timeLeft();
// The time left as the door file gives it back to the BBS: never below 0.
std::int32_t timeLeftToWriteBack();
// Seconds until the caller counts as inactive.
std::int32_t inactivityLeft();
// Seconds until the status bar's time field is due again; due at 0 or less.
std::int32_t statusRefreshDue();
// The current BIOS tick count, to store as a mark.
std::uint32_t takeMark();
// Ends the session as time-up when the caller's time has run out.
void endIfTimeIsUp();
// Time-out, the two-minute warning, inactivity and the bar refresh; may end the program.
void runTimeChecks();

} // namespace doorkit
