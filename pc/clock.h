// The machine's sense of time: a steady clock for device timing and pacing, the local wall
// clock that sets the PC's time of day once at start, and the timer that the BIOS tick count
// follows from then on.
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
    // The local wall clock's time since its last midnight, 0 up to one day. It may step
    // either way at any moment (summer time, an NTP correction, a new date), so the
    // machine reads it only once, when it starts.
    virtual Nanoseconds sinceLocalMidnight() const = 0;
};

// The PC's timer as the BIOS counts it: set from the local time of day once, when the
// machine starts, and advanced from then on by the monotonic clock alone, as the real
// timer advances only with its crystal. A step of the wall clock moves neither it nor the
// tick count, which goes back to 0 only when the timer runs past a day.
class BiosTimer {
public:
    explicit BiosTimer(const Clock& clock);

    // Time since the midnight before the machine started, whole days run included.
    Nanoseconds sinceFirstMidnight() const;
    // The moment, on the clock's monotonic scale, at which the tick count next changes.
    Nanoseconds nextTickAt() const { return tickAfter(1); }
    // The moment at which the tick count has moved on by `ticks` (1 or more) from now.
    Nanoseconds tickAfter(std::uint32_t ticks) const;

private:
    Nanoseconds sinceFirstMidnightAt(Nanoseconds monotonic) const;

    const Clock& m_clock;
    Nanoseconds m_startMonotonic;
    Nanoseconds m_startTimeOfDay;
};

// A clock that moves only when a test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::uint32_t startTicks = 0) { setTicks(startTicks); }

    Nanoseconds monotonic() const override { return m_monotonic; }
    Nanoseconds sinceLocalMidnight() const override;

    // Time passes: both readings move. The moves by ticks count them as a machine
    // started on this clock does, whatever steps the wall clock has made since.
    void advance(Nanoseconds delta);
    // Moves to the first moment at which the tick count has advanced by `ticks`,
    // passing midnight when the count runs past the end of the day.
    void advanceTicks(std::uint32_t ticks);
    // Moves on to the first moment of tick `ticks`: later today, or tomorrow when that
    // tick has already begun today.
    void setTicks(std::uint32_t ticks);
    // The wall clock is set, forward or back, while no time passes: the monotonic
    // reading stays where it is.
    void stepWallClock(Nanoseconds delta);

private:
    Nanoseconds m_monotonic { 0 };
    // The time of day as if the wall clock had never been set.
    Nanoseconds m_timeOfDay { 0 };
    Nanoseconds m_wallClockSteps { 0 };
};

} // namespace pc
