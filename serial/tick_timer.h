// Timers on the BIOS tick count: a start and an expiry count, good across midnight.
#pragma once

#include <cstdint>

namespace serial {

// The BIOS tick count runs from 0 to one less than this and returns to 0 at midnight.
inline constexpr std::int32_t ticksPerDay = 1573040;

struct TickTimer {
    std::int32_t start;
    std::int32_t expiry; // start plus the ticks asked for; beyond ticksPerDay across midnight
    // Midnights the library had seen when the timer was set. The count alone cannot tell
    // a timer of a whole day from one just set; this can.
    std::uint32_t startDay = 0;
};

// Starts `timer` for `ticks` ticks, at most a whole day.
void setTimer(TickTimer& timer, std::int32_t ticks);
// True once the count has moved past the expiry, also across midnight.
bool timerExpired(TickTimer timer);

// The midnights seen by the library's reads of the tick count; only tests start afresh.
void resetTickClock();

} // namespace serial
