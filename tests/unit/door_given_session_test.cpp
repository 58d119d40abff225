// A session the door host gives the kit from a drop file: start-up fills the fields the
// BBS records would, without a command line, SYSTEM or a BBS file, and the end writes
// nothing back.
#include <gtest/gtest.h>

#include <filesystem>

#include "doorkit/caller_port.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "doorkit/given_session.h"
#include "doorkit/session_clock.h"
#include "serial/port_table.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

doorkit::GivenSession localCaller()
{
    doorkit::GivenSession given;
    given.nodeNumber = 7;
    given.callerName = "Joe Caller";
    given.callerInfo = "Joseph Caller";
    given.secondsAllowed = 2700;
    given.ansi = false;
    given.securityLevel = 90;
    given.callerRows = 50;
    given.callerColumns = 132;
    given.bbsName = "Test BBS";
    given.sysopName = "Sam Sysop";
    given.localMode = true;
    return given;
}

void startKit()
{
    serial::installPortDefaults();
    doorkit::initDoorKit();
}

TEST(GivenSessionTest, StartUpFillsTheSessionFromWhatTheDoorHostGave)
{
    TempDir dir;
    TestMachineOptions options;
    options.drives['C'] = dir.str();
    TestMachine test(options); // no node argument, no SYSTEM, no BBS file
    doorkit::giveSession(localCaller());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    const doorkit::DoorSession& session = doorkit::doorSession();
    EXPECT_EQ(session.nodeNumber, 7);
    EXPECT_EQ(session.dropFile.callerName(), "Joe Caller");
    EXPECT_EQ(session.dropFile.callerInfo(), "Joseph Caller");
    EXPECT_EQ(session.dropFile.securityLevel(), 90);
    EXPECT_EQ(doorkit::timeLeft(), 2700);
    EXPECT_FALSE(session.ansiMode());
    EXPECT_TRUE(session.localMode());
    EXPECT_TRUE(session.statusBarOn());
    EXPECT_FALSE(session.captureOn());
    EXPECT_EQ(session.callerRows, 50);
    EXPECT_EQ(session.callerColumns, 132);
    EXPECT_EQ(session.bbsName, "Test BBS");
    EXPECT_EQ(session.sysopName, "Sam Sysop");
    EXPECT_EQ(session.sessionPort, nullptr);
    // The status bar shows the caller as it shows the door file's.
    EXPECT_EQ(test.screenRow(1).substr(0, 10), "Joe Caller");
    EXPECT_NE(test.screenRow(1).find("SecLvl:[90 ]"), std::string::npos);
    EXPECT_EQ(test.screenRow(2).substr(0, 13), "Joseph Caller");

    test.clock.advanceTicks(182);
    ASSERT_EQ(test.run(doorkit::endDoorSession), std::nullopt);
    EXPECT_EQ(session.stage, doorkit::stageHandedBack);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing is written for a drop file's session";
}

TEST(GivenSessionTest, ARemoteCallerGetsThePortOfTheGivenComNumber)
{
    TestMachine test(TestMachineOptions {}); // no card on COM2: the port cannot be opened
    doorkit::GivenSession given = localCaller();
    given.localMode = false;
    given.comPortNumber = 2;
    doorkit::giveSession(given);
    ASSERT_EQ(test.run(startKit), doorkit::portFailedExitCode);
    EXPECT_NE(test.screenRow(1).find("Failed to open port"), std::string::npos) << test.screenRow(1);
    EXPECT_EQ(doorkit::doorSession().sessionPortIndex, 1);
}

} // namespace
