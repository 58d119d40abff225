#include "pc/clock.h"

namespace pc {

namespace {
// Whole microseconds keep the products below 2^63: a day has 8.64e10 of them.
constexpr std::int64_t microsecondsPerDay = 86'400'000'000;
} // namespace

std::uint32_t ticksAtTimeOfDay(Nanoseconds sinceMidnight)
{
    std::int64_t micros = sinceMidnight.count() / 1000;
    std::int64_t ticks = micros * ticksPerDay / microsecondsPerDay;
    return ticks >= ticksPerDay ? ticksPerDay - 1 : static_cast<std::uint32_t>(ticks);
}

Nanoseconds timeOfDayAtTick(std::uint32_t ticks)
{
    std::int64_t micros = (static_cast<std::int64_t>(ticks) * microsecondsPerDay + ticksPerDay - 1) / ticksPerDay;
    return std::chrono::microseconds(micros);
}

BiosTimer::BiosTimer(const Clock& clock)
    : m_clock(clock)
    , m_startMonotonic(clock.monotonic())
    , m_startTimeOfDay(clock.sinceLocalMidnight())
{
}

Nanoseconds BiosTimer::sinceFirstMidnightAt(Nanoseconds monotonic) const
{
    return m_startTimeOfDay + (monotonic - m_startMonotonic);
}

Nanoseconds BiosTimer::sinceFirstMidnight() const
{
    return sinceFirstMidnightAt(m_clock.monotonic());
}

Nanoseconds BiosTimer::tickAfter(std::uint32_t ticks) const
{
    Nanoseconds now = m_clock.monotonic();
    Nanoseconds timeOfDay = sinceFirstMidnightAt(now) % nanosecondsPerDay;
    // Past the day's last tick the count runs on into the next day, where tick
    // `ticksPerDay` + n begins a day after tick n.
    Nanoseconds tick = timeOfDayAtTick(ticksAtTimeOfDay(timeOfDay) + ticks);
    return now + (tick - timeOfDay);
}

namespace {
Nanoseconds timeOfDayOf(Nanoseconds time)
{
    return (time % nanosecondsPerDay + nanosecondsPerDay) % nanosecondsPerDay;
}
} // namespace

Nanoseconds ManualClock::sinceLocalMidnight() const
{
    return timeOfDayOf(m_timeOfDay + m_wallClockSteps);
}

void ManualClock::advance(Nanoseconds delta)
{
    m_monotonic += delta;
    m_timeOfDay = timeOfDayOf(m_timeOfDay + delta);
}

void ManualClock::advanceTicks(std::uint32_t ticks)
{
    std::uint64_t target = static_cast<std::uint64_t>(ticksAtTimeOfDay(m_timeOfDay)) + ticks;
    Nanoseconds targetTime = timeOfDayAtTick(static_cast<std::uint32_t>(target % ticksPerDay))
        + nanosecondsPerDay * static_cast<std::int64_t>(target / ticksPerDay);
    advance(targetTime - m_timeOfDay);
}

void ManualClock::setTicks(std::uint32_t ticks)
{
    advance(timeOfDayOf(timeOfDayAtTick(ticks % ticksPerDay) - m_timeOfDay));
}

void ManualClock::stepWallClock(Nanoseconds delta)
{
    m_wallClockSteps += delta;
}

} // namespace pc
