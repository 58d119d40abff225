// The session clock: seconds from the BIOS tick count, the caller's time allowance and
// time left, the inactivity limit and the pacing of the status bar's refresh. What the
// door does when a limit is reached stands in time_checks.h.
#pragma once

#include <cstdint>

namespace doorkit {

// The door's idea of the tick rate, not the hardware's 18.2065.
inline constexpr double ticksPerSecond = 18.2;

// Whole seconds since the mark, midnights and whole days included.
std::int32_t elapsedSeconds(std::uint32_t mark);
// The caller's seconds left, counted from the session's start: the door file's allowance
// less the seconds elapsed, signed, held within the signed 32-bit range. Below 0 once the
// time has run out; this is also what the door file gives back to the BBS.
std::int32_t timeLeft();
// Adds seconds to the door file's allowance (a negative number takes them away), held
// within the signed 32-bit range: a sum that would wrap round would end the session at
// once, or give a caller at the end of the range days.
void addToAllowance(std::int32_t seconds);
// Seconds until the caller counts as inactive.
std::int32_t inactivityLeft();
// The door's own inactivity limit, counted from the latest key as the default is
// (defaultInactivityLimitSeconds, 300 s, door_session.h); 0 or less for none, a day at
// most. The caller's time limit is the door file's allowance; a door changes it with
// adjustTimeLeft (door_keys.h), as the sysop's keys do.
void setInactivityLimit(std::int32_t seconds);
// Seconds until the status bar's time field is due again; due at 0 or less.
std::int32_t statusRefreshDue();
// The session clock's tick count now, to store as a mark.
std::uint32_t takeMark();

// From the latest mark taken, the ticks until each figure above next reaches a value:
// until the time left is `seconds` or less, until the inactivity limit, until the bar's
// refresh. 0 when it is there already.
std::uint32_t ticksUntilTimeLeftIs(std::int32_t seconds);
std::uint32_t ticksUntilInactive();
std::uint32_t ticksUntilStatusRefresh();

} // namespace doorkit
