#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/le_fields.h"
#include "doorkit/bbs_records.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "doorkit/session_clock.h"
#include "doorkit/time_checks.h"
#include "pc/clock.h"
#include "pc/pc.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using doorkit::DropFileFlag;
using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

constexpr const char* warningLine = "Warning only 2 minutes left!!!";

TestMachineOptions startingAt(std::uint32_t ticks, const TempDir* dir = nullptr)
{
    TestMachineOptions options;
    options.startTicks = ticks;
    if (dir)
        options.drives['C'] = dir->str();
    return options;
}

// A local session that starts now, its door file in C:\, with every mark taken.
void startLocalSession()
{
    doorkit::DoorSession& s = doorkit::doorSession();
    s.nodeNumber = 1;
    base::writeCounted(s.config.bytes, doorkit::configField::doorFileDirectory, "C:", base::ShortString::maxLength);
    s.dropFile.setFlag(DropFileFlag::localMode, true);
    s.graphicsMode = "ASC";
    s.screenRows = 25;
    s.sessionStartTick = s.inactivityMark = s.statusRefreshMark = doorkit::takeMark();
}

std::int32_t secondsAllowedWrittenBack(const TempDir& dir)
{
    return base::readI32(dir.readFile("ZQDOOR.1"), doorkit::doorField::secondsAllowed);
}

class SessionClockTest : public ::testing::Test {
protected:
    explicit SessionClockTest(std::uint32_t startTicks = 1000)
        : machine(startingAt(startTicks, &dir))
    {
        startLocalSession();
    }

    doorkit::DoorSession& session() { return doorkit::doorSession(); }
    void allow(std::int32_t seconds) { session().dropFile.setSecondsAllowed(seconds); }
    // Keeps the caller active, as a key read would.
    void activity() { session().inactivityMark = doorkit::takeMark(); }
    int warningsOnScreen() const
    {
        int count = 0;
        for (int row = 1; row <= 25; ++row)
            count += machine.screenRow(row).find(warningLine) != std::string::npos;
        return count;
    }
    std::int32_t secondsAllowedWrittenBack() const { return ::secondsAllowedWrittenBack(dir); }

    TempDir dir;
    TestMachine machine;
};

TEST_F(SessionClockTest, ElapsedSecondsAreWholeSecondsOfEighteenPointTwoTicks)
{
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        { 0, 0 },
        { 18, 0 },
        { 19, 1 },
        { 91, 5 },
        { 182, 10 },
        { 1456, 80 },
        { 5460, 300 },
        { 100000, 5494 },
    };
    std::uint32_t mark = doorkit::takeMark();
    std::uint32_t passed = 0;
    for (auto [ticks, seconds] : cases) {
        machine.clock.advanceTicks(ticks - passed);
        passed = ticks;
        EXPECT_EQ(doorkit::elapsedSeconds(mark), seconds) << ticks << " ticks";
    }
}

TEST_F(SessionClockTest, TheLimitsCountDownFromTheirMarks)
{
    allow(600);
    machine.clock.advanceTicks(546); // 30 seconds
    EXPECT_EQ(doorkit::timeLeft(), 570);
    EXPECT_EQ(doorkit::inactivityLeft(), 270);
    EXPECT_EQ(doorkit::statusRefreshDue(), -29);
    activity();
    EXPECT_EQ(doorkit::inactivityLeft(), 300);
}

TEST_F(SessionClockTest, AnAllowanceAtTheEdgeOfTheRangeDoesNotWrapAround)
{
    allow(std::numeric_limits<std::int32_t>::min());
    machine.clock.advanceTicks(1820);
    EXPECT_EQ(doorkit::timeLeft(), std::numeric_limits<std::int32_t>::min());
}

class MidnightClockTest : public SessionClockTest {
protected:
    MidnightClockTest()
        : SessionClockTest(pc::ticksPerDay - 100)
    {
    }
};

TEST_F(MidnightClockTest, ASessionAcrossMidnightGainsNoTime)
{
    allow(600);
    std::uint32_t mark = doorkit::takeMark();
    std::uint32_t biosBefore = pc::biosTickCount();
    machine.clock.advanceTicks(364); // 20 seconds, 264 ticks into the new day
    ASSERT_LT(pc::biosTickCount(), biosBefore);
    EXPECT_EQ(doorkit::elapsedSeconds(mark), 20);
    EXPECT_EQ(doorkit::timeLeft(), 580);
}

// A session that runs for days (a caller left in a chat over a long weekend) is charged
// every day of it: the clock reads the tick count at every key poll, and each midnight it
// sees the count go back at adds a day.
TEST_F(MidnightClockTest, ASessionOfDaysIsChargedEveryDay)
{
    allow(std::numeric_limits<std::int32_t>::max());
    std::uint32_t mark = doorkit::takeMark();
    constexpr std::uint32_t pollEveryTicks = 65536; // an hour between polls, at the most
    constexpr std::uint32_t polls = 60; // two and a half days
    for (std::uint32_t poll = 0; poll < polls; ++poll) {
        machine.clock.advanceTicks(pollEveryTicks);
        doorkit::takeMark();
    }
    auto seconds = static_cast<std::int32_t>(polls * pollEveryTicks / doorkit::ticksPerSecond);
    EXPECT_EQ(doorkit::elapsedSeconds(mark), seconds);
    EXPECT_EQ(doorkit::timeLeft(), std::numeric_limits<std::int32_t>::max() - seconds);
}

// The wall clock is set during a session (summer time, an NTP correction, by hand): the
// session goes on measuring the time that really passes, and gives the BBS back what is left.
TEST(SessionClockWallClockTest, AStepOfTheWallClockChangesNoTimeTheSessionMeasures)
{
    using std::chrono::hours;
    struct Case {
        const char* what;
        std::uint32_t startTicks;
        pc::Nanoseconds step;
    };
    const Case cases[] = {
        { "back one hour", 500000, -hours(1) },
        { "forward one hour", 500000, hours(1) },
        { "back one hour over midnight", 1000, -hours(1) },
        { "forward one hour over midnight", pc::ticksPerDay - 1000, hours(1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TestMachine machine(startingAt(c.startTicks, &dir));
        startLocalSession();
        doorkit::doorSession().dropFile.setSecondsAllowed(900);
        machine.clock.advanceTicks(1820); // 100 seconds
        machine.clock.stepWallClock(c.step);
        machine.clock.advanceTicks(182); // 10 seconds more
        EXPECT_EQ(doorkit::elapsedSeconds(doorkit::doorSession().sessionStartTick), 110);
        EXPECT_EQ(doorkit::timeLeft(), 790);
        EXPECT_EQ(doorkit::inactivityLeft(), 190);
        EXPECT_EQ(machine.run([] { doorkit::runTimeChecks(); }), std::nullopt);
        EXPECT_EQ(machine.run(doorkit::endDoorSession), std::nullopt);
        EXPECT_EQ(secondsAllowedWrittenBack(dir), 790);
    }
}

// The limits are checked only while the door waits for a key; a session ended otherwise
// (the sysop hangs up) after its time ran out gives back what it really has left, below 0,
// since the BBS takes the time used as what it passed less what comes back.
TEST_F(SessionClockTest, TheTimeLeftWrittenBackIsSignedAsTheBbsCountsIt)
{
    struct Case {
        std::int32_t allowed;
        std::uint32_t ticksPassed;
        std::int32_t writtenBack;
    };
    const Case cases[] = {
        { 600, 546, 570 },
        { 100, 2730, -50 }, // 150 seconds of a listing on 100 seconds allowed
        { -150, 0, -150 }, // the BBS gave less than nothing
        { std::numeric_limits<std::int32_t>::min(), 1820, std::numeric_limits<std::int32_t>::min() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        allow(c.allowed);
        session().sessionStartTick = doorkit::takeMark();
        machine.clock.advanceTicks(c.ticksPassed);
        EXPECT_EQ(machine.run(doorkit::endDoorSession), std::nullopt);
        EXPECT_EQ(secondsAllowedWrittenBack(), c.writtenBack);
    }
}

TEST_F(SessionClockTest, TheWarningComesOnceAtTwoMinutesLeft)
{
    allow(200);
    machine.clock.advanceTicks(1455); // 79 whole seconds
    doorkit::runTimeChecks();
    EXPECT_EQ(warningsOnScreen(), 0);
    EXPECT_FALSE(session().warningShown);
    machine.clock.advanceTicks(5); // 80 seconds
    doorkit::runTimeChecks();
    EXPECT_EQ(warningsOnScreen(), 1);
    EXPECT_TRUE(session().warningShown);
    machine.clock.advanceTicks(182);
    doorkit::runTimeChecks();
    EXPECT_EQ(warningsOnScreen(), 1);
}

TEST(SessionClockStartTest, AtTheStartTheWarningDependsOnTheWholeAllowance)
{
    for (std::int32_t allowed : { 121, 120 }) {
        SCOPED_TRACE(allowed);
        TestMachine machine;
        doorkit::DoorSession& s = doorkit::doorSession();
        s.dropFile.setFlag(DropFileFlag::localMode, true);
        s.sessionStartTick = s.inactivityMark = s.statusRefreshMark = doorkit::takeMark();
        s.dropFile.setSecondsAllowed(allowed);
        machine.clock.advanceTicks(18);
        doorkit::runTimeChecks();
        EXPECT_EQ(s.warningShown, allowed == 120);
    }
}

TEST_F(SessionClockTest, TimeAddedAfterTheWarningArmsItAgain)
{
    allow(200);
    machine.clock.advanceTicks(1460);
    doorkit::runTimeChecks();
    ASSERT_TRUE(session().warningShown);
    allow(500); // the sysop's five more minutes
    doorkit::runTimeChecks();
    EXPECT_FALSE(session().warningShown);
    machine.clock.advanceTicks(5460); // 300 seconds more: 120 left
    activity();
    doorkit::runTimeChecks();
    EXPECT_TRUE(session().warningShown);
    EXPECT_EQ(warningsOnScreen(), 2);
}

TEST_F(SessionClockTest, TheSessionEndsInOrderWhenTheTimeIsUp)
{
    allow(200);
    machine.clock.advanceTicks(3639); // 199 seconds
    EXPECT_EQ(machine.run([] { doorkit::runTimeChecks(); }), std::nullopt);
    machine.clock.advanceTicks(1);
    EXPECT_EQ(machine.run([] { doorkit::runTimeChecks(); }), 0);
    EXPECT_EQ(secondsAllowedWrittenBack(), 0);
}

TEST_F(SessionClockTest, TheSessionEndsInOrderAfterFiveMinutesWithoutActivity)
{
    allow(3600);
    machine.clock.advanceTicks(5450); // 299 seconds
    EXPECT_EQ(machine.run([] { doorkit::runTimeChecks(); }), std::nullopt);
    machine.clock.advanceTicks(20); // 300 seconds
    EXPECT_EQ(machine.run([] { doorkit::runTimeChecks(); }), 0);
    EXPECT_EQ(secondsAllowedWrittenBack(), 3300);
}

TEST_F(SessionClockTest, TheBarsTimeIsRefreshedOnceASecondWhileItIsOn)
{
    allow(3600);
    base::writeCounted(
        session().dropFile.bytes, doorkit::doorField::callerName, "Ann", doorkit::doorField::callerNameCapacity);
    session().dropFile.setFlag(DropFileFlag::statusBarOn, true);
    machine.clock.advanceTicks(10);
    doorkit::runTimeChecks();
    EXPECT_EQ(machine.screenRow(1).substr(42, 8), std::string(8, ' '));
    machine.clock.advanceTicks(10);
    std::uint32_t now = doorkit::takeMark();
    doorkit::runTimeChecks();
    EXPECT_EQ(machine.screenRow(1).substr(42, 8), "Left: 59");
    EXPECT_EQ(machine.screenRow(1).substr(75, 5), "524kb");
    EXPECT_EQ(session().statusRefreshMark, now);
}

TEST_F(SessionClockTest, TheRefreshMarkMovesAlsoWhileTheBarIsOff)
{
    allow(3600);
    machine.clock.advanceTicks(40);
    std::uint32_t now = doorkit::takeMark();
    doorkit::runTimeChecks();
    EXPECT_EQ(session().statusRefreshMark, now);
    EXPECT_EQ(machine.screenRow(1), std::string(80, ' '));
}

} // namespace

// A wait for a key needs to wake for none of the checks before the tick this gives, and
// the check that acts first does act at that tick.
TEST_F(SessionClockTest, TheChecksSayHowManyTicksUntilTheFirstOfThemActs)
{
    struct Case {
        const char* name;
        std::int32_t secondsAllowed;
        std::uint32_t ticksSinceStart, ticksSinceActivity, ticksSinceRefresh;
        bool warningShown;
        std::uint32_t expected;
    };
    const Case cases[] = {
        { "the bar's refresh, a second of 19 ticks", 3600, 0, 0, 0, false, 19 },
        { "the refresh, part of its second gone", 3600, 30, 30, 10, false, 9 },
        { "inactivity at 5460 ticks", 3600, 5450, 5450, 0, false, 10 },
        { "the warning at 80 of 200 seconds", 200, 1450, 0, 0, false, 6 },
        { "the warning already shown", 200, 1450, 0, 0, true, 19 },
        { "time up at 200 seconds", 200, 3639, 0, 0, true, 1 },
        { "time already up", 0, 0, 0, 0, true, 0 },
    };
    machine.clock.advanceTicks(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t now = doorkit::takeMark();
        allow(c.secondsAllowed);
        session().sessionStartTick = now - c.ticksSinceStart;
        session().inactivityMark = now - c.ticksSinceActivity;
        session().statusRefreshMark = now - c.ticksSinceRefresh;
        session().warningShown = c.warningShown;
        EXPECT_EQ(doorkit::ticksUntilTimeCheckActs(), c.expected);
    }
}

TEST_F(SessionClockTest, TheRefreshActsAtTheTickTheChecksGave)
{
    allow(3600);
    machine.clock.advanceTicks(7);
    doorkit::runTimeChecks();
    std::uint32_t mark = session().statusRefreshMark;
    std::uint32_t ticks = doorkit::ticksUntilTimeCheckActs();
    ASSERT_EQ(ticks, 12u);
    machine.clock.advanceTicks(ticks - 1);
    doorkit::runTimeChecks();
    EXPECT_EQ(session().statusRefreshMark, mark) << "acted a tick early";
    machine.clock.advanceTicks(1);
    doorkit::runTimeChecks();
    EXPECT_EQ(session().statusRefreshMark, mark + 7 + ticks);
}
