// The machine's sense of time: a steady clock for device timing and the local wall clock
// from which the BIOS derives its tick count.
#pragma once

#include <chrono>
#include <cstdint>

namespace pc {

using Nanoseconds = std::chrono::nanoseconds;

// The BIOS timer runs at 1193180 / 65536 Hz, about 18.2065 ticks a second, and the
// tick count goes back to 0 at midnight after this many ticks.
inline constexpr std::uint32_t ticksPerDay = 1573040;
inline constexpr Nanoseconds nanosecondsPerDay = std::chrono::hours(24);

// The tick count at a given time of day.
std::uint32_t ticksAtTimeOfDay(Nanoseconds sinceMidnight);
// The first moment of the day at which the tick count reads `ticks`.
Nanoseconds timeOfDayAtTick(std::uint32_t ticks);

class Clock {
public:
    virtual ~Clock() = default;
    // Time that only moves forward, for device timing and pacing.
    virtual Nanoseconds monotonic() const = 0;
    // Local time since the last local midnight, 0 up to one day.
    virtual Nanoseconds sinceLocalMidnight() const = 0;
};

// A clock that moves only when a test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint32_t startTicks = 0) { setTicks(startTicks); }

    Nanoseconds monotonic() const override { return m_monotonic; }
    Nanoseconds sinceLocalMidnight() const override { return m_timeOfDay; }

    void advance(Nanoseconds delta);
    // Moves to the first moment at which the tick count has advanced by `ticks`,
    // passing midnight when the count runs past the end of the day.
    void advanceTicks(std::uint32_t ticks);
    // Jumps (forward) to the first moment of tick `ticks` of the current day.
    void setTicks(std::uint32_t ticks);

private:
    Nanoseconds m_monotonic { 0 };
    Nanoseconds m_timeOfDay { 0 };
};

} // namespace pc
