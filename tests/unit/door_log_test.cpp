/*
 * Checks that a line the door writes reaches the recorder's door lines, apart from the fatal
 * lines, and leaves the caller's line and screen row 2 empty.
 */
#include <gtest/gtest.h>

#include "console/text_console.h"
#include "doorkit/door_log.h"
#include "tests/unit/support/door_session_rig.h"
#include "tests/unit/support/log_recorder.h"

namespace {

using testing_support::DoorSessionRig;
using testing_support::LogRecorder;

TEST(DoorLogTest, TheDoorsLineReachesTheLogAsItsOwnAndNeitherScreen)
{
    LogRecorder log; // outlives the machine it is attached to
    DoorSessionRig rig;
    rig.machine.machine.attach(log);
    doorkit::writeDoorLog("one-liner added");
    // A fatal line goes out too, so a mix-up of the two lists would show.
    console::writeFatalLine("Run-time error 2");
    EXPECT_EQ(log.doorLines, std::vector<std::string> { "one-liner added" });
    EXPECT_EQ(log.lines, std::vector<std::string> { "Run-time error 2" }) << "no door line among the failures";
    EXPECT_EQ(rig.line.sent, "");
    EXPECT_EQ(rig.machine.screenRow(2), std::string(80, ' '));
}

} // namespace
