#include "serial/tick_timer.h"

#include "pc/pc.h"

namespace serial {

namespace {

// The tick count only goes back at midnight, so every read that finds it lower than the
// read before has seen a midnight pass. Timers are polled, so none is missed while a
// timer is being waited on.
struct TickClock {
    std::int32_t lastTick = 0;
    std::uint32_t midnightsSeen = 0;
};

TickClock& tickClock()
{
    static TickClock clock;
    return clock;
}

std::int32_t readTickCount()
{
    auto now = static_cast<std::int32_t>(pc::biosTickCount());
    TickClock& clock = tickClock();
    if (now < clock.lastTick)
        ++clock.midnightsSeen;
    clock.lastTick = now;
    return now;
}

} // namespace

void setTimer(TickTimer& timer, std::int32_t ticks)
{
    if (ticks > ticksPerDay)
        ticks = ticksPerDay;
    timer.start = readTickCount();
    timer.expiry = timer.start + ticks;
    timer.startDay = tickClock().midnightsSeen;
}

bool timerExpired(TickTimer timer)
{
    std::int32_t now = readTickCount();
    std::uint32_t midnightsPassed = tickClock().midnightsSeen - timer.startDay;
    if (midnightsPassed == 0)
        return now > timer.expiry;
    // Past one midnight the count stands a day lower than the expiry's scale. Knowing the
    // midnight, instead of guessing it from a count below the start, is what lets a
    // timer of a whole day run out: from the tick after its start, one day later.
    if (midnightsPassed == 1)
        return now + ticksPerDay > timer.expiry;
    return true;
}

void resetTickClock()
{
    tickClock() = TickClock {};
}

} // namespace serial
