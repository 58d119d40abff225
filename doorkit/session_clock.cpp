#include "doorkit/session_clock.h"

#include <algorithm>
#include <limits>

#include "doorkit/colour_codes.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "doorkit/status_bar.h"
#include "pc/pc.h"
#include "serial/tick_timer.h"

namespace doorkit {

namespace {

constexpr std::int32_t warningSeconds = 120;
constexpr std::int32_t inactivityLimitSeconds = 300;
constexpr std::int32_t statusRefreshSeconds = 1;
constexpr const char* warningText = "\r\nWarning only 2 minutes left!!!\r\n\n";

// The tick count starts again at 0 at midnight, so a difference taken across midnight is
// negative by one day; modulo a day it is the true number of ticks.
std::int64_t ticksSince(std::uint32_t mark)
{
    std::int64_t difference = static_cast<std::int64_t>(pc::biosTickCount()) - mark;
    std::int64_t ticks = difference % serial::ticksPerDay;
    return ticks < 0 ? ticks + serial::ticksPerDay : ticks;
}

// The door file's allowance may be anything; the result saturates instead of wrapping.
std::int32_t saturated(std::int64_t seconds)
{
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(seconds, lowest, highest));
}

void checkWarning()
{
    DoorSession& s = doorSession();
    std::int32_t left = timeLeft();
    if (left <= warningSeconds && !s.warningShown) {
        s.warningShown = true;
        writeCoded(warningText);
    }
    // Time added by the sysop re-arms the warning for when the time falls again.
    if (timeLeft() > warningSeconds && s.warningShown)
        s.warningShown = false;
}

} // namespace

// The rate as a double lies just below 18.2, so a tick count of exactly n seconds never
// truncates to n - 1, as it would with the nearest extended value, which lies above.
std::int32_t elapsedSeconds(std::uint32_t mark)
{
    long double seconds = static_cast<long double>(ticksSince(mark)) / static_cast<long double>(ticksPerSecond);
    return static_cast<std::int32_t>(seconds);
}

std::int32_t timeLeft()
{
    const DoorSession& s = doorSession();
    return saturated(static_cast<std::int64_t>(s.dropFile.secondsAllowed()) - elapsedSeconds(s.sessionStartTick));
}

// A session that printed past its end (the limits are checked only while the door waits
// for a key), or one the BBS gave no time, ends with its time left below 0; the BBS gets 0
// back, never a negative allowance.
std::int32_t timeLeftToWriteBack()
{
    return std::max(timeLeft(), 0);
}

std::int32_t inactivityLeft()
{
    return inactivityLimitSeconds - elapsedSeconds(doorSession().inactivityMark);
}

std::int32_t statusRefreshDue()
{
    return statusRefreshSeconds - elapsedSeconds(doorSession().statusRefreshMark);
}

std::uint32_t takeMark()
{
    return pc::biosTickCount();
}

void endIfTimeIsUp()
{
    if (timeLeft() <= 0)
        endSessionAndExit(endTimeUp);
}

void runTimeChecks()
{
    endIfTimeIsUp();
    checkWarning();
    if (inactivityLeft() <= 0)
        endSessionAndExit(endInactivity);
    if (statusRefreshDue() <= 0) {
        if (doorSession().statusBarOn())
            drawStatusBar(barTimeAndMemory);
        doorSession().statusRefreshMark = takeMark();
    }
}

} // namespace doorkit
