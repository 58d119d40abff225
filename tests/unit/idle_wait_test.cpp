#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include "pc/idle_wait.h"
#include "pc/machine.h"

namespace {

using namespace std::chrono_literals;
using pc::Nanoseconds;

constexpr std::uint8_t keyboardInterrupt = 0x16;
constexpr std::uint8_t keyRead = 0x00;
constexpr std::uint8_t keyCheck = 0x01;
constexpr std::uint8_t extendedKeyCheck = 0x11;
constexpr std::uint8_t videoInterrupt = 0x10;
constexpr std::uint8_t getCursorPosition = 0x03;
constexpr std::uint16_t unclaimedPort = 0x80;
constexpr std::uint32_t startTicks = 1000;

struct SleepSeen {
    std::vector<pollfd> descriptors;
    Nanoseconds timeout;
};

// Records each sleep instead of sleeping; `onSleep` plays what happens meanwhile.
class RecordingSleeper final : public pc::IdleSleeper {
public:
    void sleep(std::span<pollfd> descriptors, Nanoseconds timeout) override
    {
        sleeps.push_back({ { descriptors.begin(), descriptors.end() }, timeout });
        if (onSleep)
            onSleep(descriptors, timeout);
    }
    std::vector<SleepSeen> sleeps;
    std::function<void(std::span<pollfd>, Nanoseconds)> onSleep;
};

class WaitingPiece final : public pc::Attachment {
public:
    std::vector<pollfd> pollRequests() const override { return requests; }
    std::optional<Nanoseconds> nextDeadline() const override { return deadline; }
    std::vector<pollfd> requests;
    std::optional<Nanoseconds> deadline;
};

struct IdleWaitFixture : ::testing::Test {
    IdleWaitFixture()
        : clock(startTicks)
        , machine(clock, {})
    {
        machine.setIdleSleeper(sleeper);
    }

    bool testForKey(std::uint8_t function = keyCheck)
    {
        pc::Registers regs;
        regs.setAh(function);
        machine.softwareInterrupt(keyboardInterrupt, regs);
        return !regs.zero;
    }
    void testForKeys(int count)
    {
        for (int i = 0; i < count; ++i)
            testForKey();
    }
    // The wait for the next tick from now, as the clock counts ticks.
    Nanoseconds timeToNextTick() const
    {
        return pc::timeOfDayAtTick(pc::ticksAtTimeOfDay(clock.sinceLocalMidnight()) + 1) - clock.sinceLocalMidnight();
    }

    pc::ManualClock clock;
    pc::Machine machine;
    RecordingSleeper sleeper;
};

TEST_F(IdleWaitFixture, KeyTestsSleepOnceARunOfThemHasFoundNothing)
{
    testForKeys(pc::waitingAfterEmptyPolls - 1);
    EXPECT_TRUE(sleeper.sleeps.empty());
    testForKey(extendedKeyCheck);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_EQ(sleeper.sleeps[0].timeout, timeToNextTick());
    // Still nothing: every further empty test sleeps again.
    testForKeys(2);
    EXPECT_EQ(sleeper.sleeps.size(), 3u);
}

TEST_F(IdleWaitFixture, AKeyThatCameDuringTheSleepIsSeenByTheTestThatSlept)
{
    sleeper.onSleep = [this](std::span<pollfd>, Nanoseconds) { machine.bios().pushKey('y', 0x15); };
    testForKeys(pc::waitingAfterEmptyPolls - 1);
    EXPECT_TRUE(testForKey());
}

TEST_F(IdleWaitFixture, AKeyANewTickOrABiosServiceStartsTheCountAgain)
{
    const std::pair<const char*, std::function<void()>> progress[] = {
        { "key",
            [this] {
                machine.bios().pushKey('a', 0x1E);
                testForKey();
                testForKey(keyRead);
            } },
        { "tick",
            [this] {
                clock.advanceTicks(1);
                machine.readTickCount();
            } },
        { "video",
            [this] {
                pc::Registers regs;
                regs.setAh(getCursorPosition);
                machine.softwareInterrupt(videoInterrupt, regs);
            } },
        { "port write", [this] { machine.out(unclaimedPort, 0); } },
    };
    for (const auto& [name, makeProgress] : progress) {
        SCOPED_TRACE(name);
        testForKeys(pc::waitingAfterEmptyPolls - 1);
        makeProgress();
        testForKeys(pc::waitingAfterEmptyPolls - 1);
        EXPECT_TRUE(sleeper.sleeps.empty());
        testForKey();
        EXPECT_EQ(sleeper.sleeps.size(), 1u);
        sleeper.sleeps.clear();
        clock.advance(100ms); // past any settling
        machine.readTickCount();
    }
}

TEST_F(IdleWaitFixture, UnchangedTickReadsSleepUntilTheNextTick)
{
    sleeper.onSleep = [this](std::span<pollfd>, Nanoseconds timeout) { clock.advance(timeout); };
    clock.advance(10ms);
    std::uint32_t first = machine.readTickCount();
    for (int i = 1; i < pc::waitingAfterEmptyPolls; ++i)
        EXPECT_EQ(machine.readTickCount(), first);
    EXPECT_TRUE(sleeper.sleeps.empty());
    // The read that sleeps wakes at the tick and gives it.
    EXPECT_EQ(machine.readTickCount(), first + 1);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_EQ(sleeper.sleeps[0].timeout, pc::timeOfDayAtTick(startTicks + 1) - pc::timeOfDayAtTick(startTicks) - 10ms);
}

TEST(IdleWaitTick, TheNextTickIsWhereTheCountNextChanges)
{
    struct Case {
        std::uint32_t ticks;
        Nanoseconds intoTick;
        Nanoseconds expectedWait;
    };
    const Nanoseconds tickLength = pc::timeOfDayAtTick(1);
    const Case cases[] = {
        { 0, 0ns, tickLength },
        { 0, 20ms, tickLength - 20ms },
        { startTicks, 1ns, pc::timeOfDayAtTick(startTicks + 1) - pc::timeOfDayAtTick(startTicks) - 1ns },
        // The day's last tick lasts until midnight.
        { pc::ticksPerDay - 1, 0ns, pc::nanosecondsPerDay - pc::timeOfDayAtTick(pc::ticksPerDay - 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        pc::ManualClock clock(c.ticks);
        clock.advance(c.intoTick);
        EXPECT_EQ(pc::BiosTimer(clock).nextTickAt() - clock.monotonic(), c.expectedWait);
    }
}

// The tick the sleep waits for is the timer's, which a step of the wall clock never moves.
TEST_F(IdleWaitFixture, TheSleepEndsAtTheTimersNextTickWhenTheWallClockWasSet)
{
    const Nanoseconds waitBefore = timeToNextTick();
    clock.stepWallClock(-std::chrono::hours(1) - 20ms);
    testForKeys(pc::waitingAfterEmptyPolls);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_EQ(sleeper.sleeps[0].timeout, waitBefore);
}

TEST_F(IdleWaitFixture, SleepsOnEveryPiecesDescriptorsUntilTheEarliestDeadline)
{
    WaitingPiece line, console, dump;
    line.requests = { { 5, POLLIN | POLLOUT, 0 }, { 6, POLLIN, 0 } };
    console.requests = { { 7, POLLIN, 0 } };
    console.deadline = clock.monotonic() + 3ms;
    dump.deadline = clock.monotonic() + 1s; // later than the tick: the tick comes first
    machine.attach(line);
    machine.attach(console);
    machine.attach(dump);
    testForKeys(pc::waitingAfterEmptyPolls);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    const SleepSeen& seen = sleeper.sleeps[0];
    ASSERT_EQ(seen.descriptors.size(), 3u);
    EXPECT_EQ(seen.descriptors[0].fd, 5);
    EXPECT_EQ(seen.descriptors[0].events, POLLIN | POLLOUT);
    EXPECT_EQ(seen.descriptors[1].fd, 6);
    EXPECT_EQ(seen.descriptors[2].fd, 7);
    EXPECT_EQ(seen.timeout, 3ms);
    console.deadline.reset();
    testForKey();
    EXPECT_EQ(sleeper.sleeps.back().timeout, timeToNextTick());
}

TEST_F(IdleWaitFixture, AKeyReadSleepsFromTheFirstLookUntilAKeyComes)
{
    sleeper.onSleep = [this](std::span<pollfd>, Nanoseconds timeout) {
        clock.advance(timeout);
        if (sleeper.sleeps.size() == 3)
            machine.bios().pushKey('q', 0x10);
    };
    pc::Registers regs;
    regs.setAh(keyRead);
    machine.softwareInterrupt(keyboardInterrupt, regs);
    EXPECT_EQ(regs.ax, 0x1071);
    EXPECT_EQ(sleeper.sleeps.size(), 3u);
}

// A device with timed work at the moments the test gives it; it records every step.
class TimedDevice final : public pc::Steppable {
public:
    void step(Nanoseconds now) override
    {
        steps.push_back(now);
        while (!deadlines.empty() && deadlines.front() <= now)
            deadlines.erase(deadlines.begin());
    }
    std::optional<Nanoseconds> nextDeadline() const override
    {
        if (deadlines.empty())
            return std::nullopt;
        return deadlines.front();
    }
    std::vector<Nanoseconds> deadlines;
    std::vector<Nanoseconds> steps;
};

TEST_F(IdleWaitFixture, SleepsUntilADevicesDeadlineWhenItComesBeforeTheTick)
{
    TimedDevice uart, slow;
    uart.deadlines = { clock.monotonic() + 87us };
    slow.deadlines = { clock.monotonic() + 1s };
    machine.addDevice(slow);
    machine.addDevice(uart);
    testForKeys(pc::waitingAfterEmptyPolls);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_EQ(sleeper.sleeps[0].timeout, 87us);
    uart.deadlines.clear();
    slow.deadlines.clear();
    testForKey();
    EXPECT_EQ(sleeper.sleeps.back().timeout, timeToNextTick());
}

// poll() wakes late, as it does on a loaded host: the events that fell due meanwhile are
// each stepped at their own moment, then the devices come to the present.
TEST_F(IdleWaitFixture, EventsThatFellDueDuringASleepAreSteppedAtTheirOwnMoments)
{
    TimedDevice uart;
    machine.addDevice(uart);
    Nanoseconds start = clock.monotonic();
    uart.deadlines = { start + 1ms, start + 2ms, start + 3ms, start + 9ms };
    sleeper.onSleep = [this](std::span<pollfd>, Nanoseconds timeout) { clock.advance(timeout + 2500us); };
    testForKeys(pc::waitingAfterEmptyPolls);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    std::vector<Nanoseconds> afterSleep(uart.steps.end() - 4, uart.steps.end());
    EXPECT_EQ(afterSleep, (std::vector<Nanoseconds> { start + 1ms, start + 2ms, start + 3ms, start + 3500us }));
    EXPECT_EQ(uart.deadlines, std::vector<Nanoseconds> { start + 9ms });
}

TEST_F(IdleWaitFixture, ThePollThatSleepsHasSteppedTheDevicesToThePresent)
{
    TimedDevice uart;
    machine.addDevice(uart);
    Nanoseconds stepBeforeSleep { -1 };
    sleeper.onSleep = [&](std::span<pollfd>, Nanoseconds) { stepBeforeSleep = uart.steps.back(); };
    testForKeys(pc::waitingAfterEmptyPolls - 1);
    clock.advance(3ms);
    testForKey();
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_EQ(stepBeforeSleep, clock.monotonic());
}

// A piece that counts how often it is told to exchange at once.
class ExchangingPiece final : public pc::Attachment {
public:
    void exchangeNow() override { ++exchanges; }
    std::vector<pollfd> pollRequests() const override { return requests; }
    std::vector<pollfd> requests;
    int exchanges = 0;
};

TEST_F(IdleWaitFixture, PiecesWhoseDescriptorsCameReadyExchangeAtOnceAndCountAsActivity)
{
    ExchangingPiece line, console;
    line.requests = { { 5, POLLIN, 0 }, { 6, POLLOUT, 0 } };
    console.requests = { { 7, POLLIN, 0 } };
    machine.attach(line);
    machine.attach(console);
    sleeper.onSleep = [](std::span<pollfd> descriptors, Nanoseconds) {
        descriptors[0].revents = POLLIN;
        descriptors[1].revents = POLLOUT;
    };
    testForKeys(pc::waitingAfterEmptyPolls);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    // Once for the line however many of its descriptors are ready, not at all for the
    // console, whose descriptor is not.
    EXPECT_EQ(line.exchanges, 1);
    EXPECT_EQ(console.exchanges, 0);
    // The wake moved something, so the count of empty polls starts again.
    sleeper.onSleep = nullptr;
    testForKeys(pc::waitingAfterEmptyPolls - 1);
    EXPECT_EQ(sleeper.sleeps.size(), 1u);
    testForKey();
    EXPECT_EQ(sleeper.sleeps.size(), 2u);
}

// A program that says its timers need nothing for a while sleeps through the ticks
// between, and still reads the exact count when it wakes.
TEST_F(IdleWaitFixture, AProgramQuietForTicksSleepsThroughThemAndReadsTheExactCount)
{
    sleeper.onSleep = [this](std::span<pollfd>, Nanoseconds timeout) { clock.advance(timeout); };
    clock.advance(10ms);
    std::uint32_t first = machine.readTickCount();
    machine.noteQuietForTicks(18);
    for (int i = 1; i < pc::waitingAfterEmptyPolls; ++i)
        machine.readTickCount();
    EXPECT_EQ(machine.readTickCount(), first + 18);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_EQ(sleeper.sleeps[0].timeout, pc::timeOfDayAtTick(first + 18) - pc::timeOfDayAtTick(first) - 10ms);
}

// What the program said holds only until it next gets or does something, and a promise
// of a tick or less, or one already past, is the usual wait for the next tick.
TEST_F(IdleWaitFixture, TheQuietEndsAtProgressAndASpentPromiseWaitsForTheNextTick)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "a key",
            [this] {
                machine.noteQuietForTicks(50);
                machine.bios().pushKey('a', 0x1E);
                testForKey();
                testForKey(keyRead);
            } },
        { "a port write",
            [this] {
                machine.noteQuietForTicks(50);
                machine.out(unclaimedPort, 0);
            } },
        { "one tick", [this] { machine.noteQuietForTicks(1); } },
        { "a promise the clock has passed",
            [this] {
                machine.noteQuietForTicks(3);
                clock.advanceTicks(5);
            } },
    };
    for (const auto& [name, makeCase] : cases) {
        SCOPED_TRACE(name);
        sleeper.sleeps.clear();
        makeCase();
        testForKeys(pc::waitingAfterEmptyPolls);
        ASSERT_EQ(sleeper.sleeps.size(), 1u);
        EXPECT_EQ(sleeper.sleeps[0].timeout, timeToNextTick());
        clock.advance(100ms);
        machine.readTickCount();
    }
}

// A signal ends a sleep early, and what it brought (a request to end) must be seen soon:
// the polls after it wait for the next tick again.
TEST_F(IdleWaitFixture, ASleepCutShortEndsTheQuiet)
{
    sleeper.onSleep = [this](std::span<pollfd>, Nanoseconds) { clock.advance(1ms); };
    machine.readTickCount();
    machine.noteQuietForTicks(50);
    testForKeys(pc::waitingAfterEmptyPolls);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_GT(sleeper.sleeps[0].timeout, 2s);
    const Nanoseconds untilTheTick = timeToNextTick();
    testForKey();
    ASSERT_EQ(sleeper.sleeps.size(), 2u);
    EXPECT_EQ(sleeper.sleeps[1].timeout, untilTheTick);
}

// The promise runs across midnight, where the count starts again at 0.
TEST(IdleWaitQuiet, APromiseAcrossMidnightWakesAtItsTickInTheNewDay)
{
    pc::ManualClock clock(pc::ticksPerDay - 2);
    pc::Machine machine(clock, {});
    RecordingSleeper sleeper;
    sleeper.onSleep = [&](std::span<pollfd>, Nanoseconds timeout) { clock.advance(timeout); };
    machine.setIdleSleeper(sleeper);
    std::uint32_t first = machine.readTickCount();
    ASSERT_EQ(first, pc::ticksPerDay - 2);
    machine.noteQuietForTicks(5);
    std::uint32_t woke = first;
    for (int i = 0; i < pc::waitingAfterEmptyPolls && woke == first; ++i)
        woke = machine.readTickCount();
    EXPECT_EQ(woke, 3u);
    ASSERT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_EQ(sleeper.sleeps[0].timeout, pc::nanosecondsPerDay + pc::timeOfDayAtTick(3) - pc::timeOfDayAtTick(first));
}

TEST(PollSleeperTest, WakesForAReadyDescriptorAndReportsIt)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pc::PollSleeper sleeper;
    pollfd descriptors[] = { { pipeEnds[0], POLLIN, POLLIN } };
    // Nothing there: the time-out ends the wait, and no stale readiness is left behind.
    sleeper.sleep(descriptors, 0ns);
    EXPECT_EQ(descriptors[0].revents, 0);
    ASSERT_EQ(write(pipeEnds[1], "k", 1), 1);
    // A wait far longer than any test: it ends because the byte is there.
    sleeper.sleep(descriptors, std::chrono::hours(1));
    EXPECT_EQ(descriptors[0].revents, POLLIN);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

} // namespace
