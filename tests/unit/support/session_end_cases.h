// The ways a session ends while a kit call waits for a key, as at any key read: the
// carrier lost, the sysop's hang-up key, inactivity and time-up, each after a key the
// wait ignores or takes.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "doorkit/door_session.h"
#include "tests/unit/support/door_session_rig.h"

namespace testing_support {

inline void expectEachSessionEndDuring(const std::function<void()>& wait)
{
    struct Case {
        const char* name;
        std::int32_t secondsAllowed;
        std::vector<LineEvent> events;
        doorkit::SessionEnd end;
    };
    constexpr std::uint8_t altH = 0x23;
    // Five minutes without a key end a session; 200 seconds end before that.
    const Case cases[] = {
        { "carrier lost", 600, { callerTypes('x'), callerHangsUp() }, doorkit::endCarrierLost },
        { "hang-up key", 600, { callerTypes('x'), sysopPresses(altH) }, doorkit::endHangUpKey },
        { "inactivity", 600, { callerTypes('x'), nobodyTypesFor(5500) }, doorkit::endInactivity },
        { "time up", 200, { callerTypes('x'), nobodyTypesFor(4000) }, doorkit::endTimeUp },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorSessionRig rig;
        rig.session().graphicsMode = "ASC";
        rig.session().dropFile.setSecondsAllowed(c.secondsAllowed);
        rig.line.ticksPerEmptyPoll = 1;
        rig.line.script(c.events);
        EXPECT_EQ(rig.run(wait), 0);
        EXPECT_EQ(rig.session().endReason, c.end);
        EXPECT_EQ(rig.session().stage, doorkit::stageHandedBack) << "the door file is written back";
    }
}

} // namespace testing_support
