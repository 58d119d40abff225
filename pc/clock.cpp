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
void ManualClock::advance(Nanoseconds delta)
{
    m_monotonic += delta;
    m_timeOfDay = (m_timeOfDay + delta) % nanosecondsPerDay;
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
    Nanoseconds target = timeOfDayAtTick(ticks % ticksPerDay);
    if (target > m_timeOfDay)
        m_monotonic += target - m_timeOfDay;
    m_timeOfDay = target;
}

} // namespace pc
