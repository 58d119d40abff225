#include <gtest/gtest.h>

#include "pc/pc.h"
#include "serial/tick_timer.h"
#include "tests/unit/support/test_machine.h"

namespace {

using serial::setTimer;
using serial::ticksPerDay;
using serial::TickTimer;
using serial::timerExpired;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

TestMachineOptions startingAt(std::uint32_t ticks)
{
    TestMachineOptions options;
    options.startTicks = ticks;
    return options;
}

struct TimerCase {
    const char* name;
    std::uint32_t startTicks;
    std::int32_t timerTicks;
    std::uint32_t lastTickNotExpired; // ticks after the start; ignored when expired at once
    bool expiredAtOnce;
};

class TimerExpiry : public ::testing::TestWithParam<TimerCase> { };

// Steps the count tick by tick: the timer holds until its last tick, then runs out.
TEST_P(TimerExpiry, RunsOutOnTheTickAfterItsLength)
{
    const TimerCase& c = GetParam();
    TestMachine test(startingAt(c.startTicks));
    TickTimer timer;
    setTimer(timer, c.timerTicks);
    if (c.expiredAtOnce) {
        EXPECT_TRUE(timerExpired(timer));
        return;
    }
    for (std::uint32_t elapsed = 0; elapsed < c.lastTickNotExpired; ++elapsed)
        test.clock.advanceTicks(1);
    ASSERT_FALSE(timerExpired(timer)) << c.name;
    test.clock.advanceTicks(1);
    EXPECT_TRUE(timerExpired(timer)) << c.name;
    test.clock.advanceTicks(1000);
    EXPECT_TRUE(timerExpired(timer)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, TimerExpiry,
    ::testing::Values(TimerCase { "zeroTicks", 1000, 0, 0, false }, TimerCase { "hundredTicks", 1000, 100, 100, false },
        TimerCase { "acrossMidnight", ticksPerDay - 50, 100, 100, false },
        TimerCase { "setOnTheLastTickOfTheDay", ticksPerDay - 1, 100, 100, false },
        TimerCase { "setAtMidnight", 0, 100, 100, false }, TimerCase { "negativeTicks", 1000, -5, 0, true }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TickTimer, ExpiryIsStartPlusTicksAndMayLieBeyondTheDay)
{
    TestMachine test(startingAt(ticksPerDay - 50));
    TickTimer timer;
    setTimer(timer, 100);
    EXPECT_EQ(timer.start, ticksPerDay - 50);
    EXPECT_EQ(timer.expiry, ticksPerDay + 50);
}

TEST(TickTimer, RequestAboveAWholeDayIsCutToADay)
{
    TestMachine test(startingAt(1000));
    TickTimer timer;
    setTimer(timer, ticksPerDay + 12345);
    EXPECT_EQ(timer.expiry - timer.start, ticksPerDay);
}

TEST(TickTimer, MidnightShownByTheCountAfterItExpiresFromTickFiftyOne)
{
    TestMachine test(startingAt(ticksPerDay - 50));
    TickTimer timer;
    setTimer(timer, 100);
    test.clock.advanceTicks(50);
    EXPECT_EQ(pc::biosTickCount(), 0u);
    test.clock.advanceTicks(50);
    EXPECT_FALSE(timerExpired(timer));
    test.clock.advanceTicks(1);
    EXPECT_EQ(pc::biosTickCount(), 51u);
    EXPECT_TRUE(timerExpired(timer));
}

// The count alone cannot show a whole day: a day later it reads as it did at the start.
// The timer still runs out, on the tick after that.
TEST(TickTimer, WholeDayTimerRunsOutOnceTheDayHasPassed)
{
    TestMachine test(startingAt(1000));
    TickTimer timer;
    setTimer(timer, ticksPerDay);
    test.clock.advanceTicks(ticksPerDay - 2000);
    EXPECT_FALSE(timerExpired(timer));
    test.clock.advanceTicks(1500); // past midnight, before the start's count
    EXPECT_FALSE(timerExpired(timer));
    test.clock.advanceTicks(500); // the start's count again: a whole day
    EXPECT_EQ(pc::biosTickCount(), 1000u);
    EXPECT_FALSE(timerExpired(timer));
    test.clock.advanceTicks(1);
    EXPECT_TRUE(timerExpired(timer));
}

TEST(TickTimer, ShortTimerPolledAgainADayLaterHasExpired)
{
    TestMachine test(startingAt(1000));
    TickTimer timer;
    setTimer(timer, 100);
    test.clock.advanceTicks(ticksPerDay - 500);
    EXPECT_TRUE(timerExpired(timer));
    test.clock.advanceTicks(550); // a day and 50 ticks after the start
    EXPECT_TRUE(timerExpired(timer));
}

} // namespace
