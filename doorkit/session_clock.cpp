#include "doorkit/session_clock.h"

#include <algorithm>
#include <limits>

#include "doorkit/door_session.h"
#include "pc/pc.h"
#include "serial/tick_timer.h"

namespace doorkit {

namespace {

constexpr std::int32_t longestInactivityLimitSeconds = 24 * 60 * 60;
constexpr std::int32_t statusRefreshSeconds = 1;

// The door file's allowance may be anything; the arithmetic on it saturates instead of
// wrapping.
std::int32_t saturated(std::int64_t seconds)
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(seconds, lowest, highest));
}

// The mark takeMark gave last, without a new read of the tick count.
std::uint32_t latestMark()
{
    const DoorSession& s = doorSession();
    return s.lastTickRead + s.midnightsSeen * static_cast<std::uint32_t>(serial::ticksPerDay);
}

} // namespace

// The BIOS tick count goes back to 0 at every midnight. The clock reads it often (every
// key poll, every refresh of the bar), so each read that finds it lower than the read
// before has seen one midnight, and the clock adds a day's ticks for each. Its count so
// runs on across midnights and wraps only after 2^32 ticks, some seven years, so that the
// difference of two counts, taken as 32 bits, is every tick between them.
std::uint32_t takeMark()
{
    DoorSession& s = doorSession();
    std::uint32_t now = pc::biosTickCount();
    if (now < s.lastTickRead)
        ++s.midnightsSeen;
    s.lastTickRead = now;
    return latestMark();
}

namespace {

// The fewest ticks after `mark` that elapsedSeconds counts as `seconds` whole seconds, by
// the same arithmetic, less those passed since: the first tick at which it reaches them.
std::uint32_t ticksUntilElapsed(std::uint32_t mark, std::int64_t seconds)
{
    if (seconds <= 0)
        return 0;
    long double rate = static_cast<long double>(ticksPerSecond);
    auto reaches = [&](std::int64_t ticks) { return static_cast<long double>(ticks) / rate >= seconds; };
    auto needed = static_cast<std::int64_t>(static_cast<long double>(seconds) * rate);
    while (needed > 0 && reaches(needed - 1))
        --needed;
    while (!reaches(needed))
        ++needed;
    std::int64_t passed = static_cast<std::uint32_t>(latestMark() - mark);
    constexpr std::int64_t furthest = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(needed - passed, 0, furthest));
}

} // namespace

std::uint32_t ticksUntilTimeLeftIs(std::int32_t seconds)
{
    const DoorSession& s = doorSession();
    return ticksUntilElapsed(s.sessionStartTick, std::int64_t { s.dropFile.secondsAllowed() } - seconds);
}

std::uint32_t ticksUntilInactive()
{
    const DoorSession& s = doorSession();
    if (s.inactivityLimitSeconds == 0)
        return std::numeric_limits<std::uint32_t>::max();
    return ticksUntilElapsed(s.inactivityMark, s.inactivityLimitSeconds);
}

std::uint32_t ticksUntilStatusRefresh()
{
    return ticksUntilElapsed(doorSession().statusRefreshMark, statusRefreshSeconds);
}

// The rate as a double lies just below 18.2, so a tick count of exactly n seconds never
// truncates to n - 1, as it would with the nearest extended value, which lies above.
std::int32_t elapsedSeconds(std::uint32_t mark)
{
    std::uint32_t ticks = takeMark() - mark;
    long double seconds = static_cast<long double>(ticks) / static_cast<long double>(ticksPerSecond);
    return static_cast<std::int32_t>(seconds);
}

std::int32_t timeLeft()
{
    const DoorSession& s = doorSession();
    return saturated(std::int64_t { s.dropFile.secondsAllowed() } - elapsedSeconds(s.sessionStartTick));
}

void addToAllowance(std::int32_t seconds)
{
    DropFileRecord& dropFile = doorSession().dropFile;
    dropFile.setSecondsAllowed(saturated(std::int64_t { dropFile.secondsAllowed() } + seconds));
}

std::int32_t inactivityLeft()
{
    const DoorSession& s = doorSession();
    if (s.inactivityLimitSeconds == 0)
        return longestInactivityLimitSeconds;
    return s.inactivityLimitSeconds - elapsedSeconds(s.inactivityMark);
}

void setInactivityLimit(std::int32_t seconds)
{
    doorSession().inactivityLimitSeconds = seconds <= 0 ? 0 : std::min(seconds, longestInactivityLimitSeconds);
}

std::int32_t statusRefreshDue()
{
    return statusRefreshSeconds - elapsedSeconds(doorSession().statusRefreshMark);
}

} // namespace doorkit
