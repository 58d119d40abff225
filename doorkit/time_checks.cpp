#include "doorkit/time_checks.h"

#include <algorithm>
#include <cstdint>

#include "doorkit/colour_codes.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_bar.h"

namespace doorkit {

namespace {

constexpr std::int32_t warningSeconds = 120;
constexpr const char* warningText = "\r\nWarning only 2 minutes left!!!\r\n\n";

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

void endIfTimeIsUp()
{
    if (timeLeft() <= 0)
        endSessionAndExit(endTimeUp);
}

std::uint32_t ticksUntilTimeCheckActs()
{
    std::uint32_t ticks = std::min({ ticksUntilTimeLeftIs(0), ticksUntilInactive(), ticksUntilStatusRefresh() });
    if (!doorSession().warningShown)
        ticks = std::min(ticks, ticksUntilTimeLeftIs(warningSeconds));
    return ticks;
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
