/*
 * Checks the conversion between time of day and 18.2065 Hz timer ticks in both directions, then a
 * hand-driven clock whose wall reading can be stepped while its monotonic reading, and a timer
 * built on it, carry on undisturbed.
 */
#include <gtest/gtest.h>

#include "pc/clock.h"

namespace {

TEST(ClockTest, TickCountFollowsTheTimeOfDay)
{
    EXPECT_EQ(pc::ticksAtTimeOfDay(pc::Nanoseconds(0)), 0u);
    EXPECT_EQ(pc::ticksAtTimeOfDay(std::chrono::seconds(1)), 18u); // 18.2065 ticks a second
    EXPECT_EQ(pc::ticksAtTimeOfDay(std::chrono::hours(1)), 65543u);
    EXPECT_EQ(pc::ticksAtTimeOfDay(pc::nanosecondsPerDay - pc::Nanoseconds(1)), pc::ticksPerDay - 1);
}

TEST(ClockTest, FirstMomentOfATickReadsThatTick)
{
    for (std::uint32_t ticks : { 0u, 1u, 17u, 18u, 65543u, pc::ticksPerDay - 1 }) {
        pc::Nanoseconds at = pc::timeOfDayAtTick(ticks);
        EXPECT_EQ(pc::ticksAtTimeOfDay(at), ticks);
        // One microsecond earlier must still read the tick before. For tick 0 the time is
        // negative, and the expected count stays at 0 rather than wrapping.
        EXPECT_EQ(pc::ticksAtTimeOfDay(at - std::chrono::microseconds(1)), ticks == 0 ? 0 : ticks - 1);
    }
}

TEST(ClockTest, ManualClockAdvancesByTicksAcrossMidnight)
{
    pc::ManualClock clock(pc::ticksPerDay - 50);
    pc::Nanoseconds startMonotonic = clock.monotonic();
    clock.advanceTicks(100);
    EXPECT_EQ(pc::ticksAtTimeOfDay(clock.sinceLocalMidnight()), 50u);
    EXPECT_GT(clock.monotonic(), startMonotonic);
}

TEST(ClockTest, AWallClockStepMovesOnlyTheWallReading)
{
    pc::ManualClock clock(1000);
    pc::BiosTimer timer(clock);
    pc::Nanoseconds monotonic = clock.monotonic();
    pc::Nanoseconds timerTime = timer.sinceFirstMidnight();
    pc::Nanoseconds nextTick = timer.nextTickAt();
    clock.stepWallClock(-std::chrono::hours(2));
    // Tick 1000 is about 55 seconds after midnight, so two hours back lands on the previous day,
    // and a whole day is added to keep the reading within 0 to 24 hours.
    EXPECT_EQ(clock.sinceLocalMidnight(), pc::nanosecondsPerDay + pc::timeOfDayAtTick(1000) - std::chrono::hours(2));
    EXPECT_EQ(clock.monotonic(), monotonic);
    EXPECT_EQ(timer.sinceFirstMidnight(), timerTime);
    EXPECT_EQ(timer.nextTickAt(), nextTick);
    // Moves by ticks still count them as the timer does.
    clock.advanceTicks(10);
    EXPECT_EQ(pc::ticksAtTimeOfDay(timer.sinceFirstMidnight()), 1010u);
}

} // namespace
