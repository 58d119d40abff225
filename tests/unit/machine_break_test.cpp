#include <gtest/gtest.h>

#include <span>
#include <vector>

#include <poll.h>

#include "pc/pc.h"
#include "tests/unit/support/test_machine.h"

namespace {

constexpr int breakExitCode = 143;

// What the program's break handler saw and answers, for the handler below.
struct BreakLog {
    int offers = 0;
    std::vector<pc::BreakAnswer> answers; // the last one repeats
    int requestInside = 0; // a second request made from inside the handler
};
BreakLog g_log;

pc::BreakAnswer loggingBreakHandler()
{
    int offer = g_log.offers++;
    if (g_log.requestInside != 0)
        pc::currentMachine().requestBreak(g_log.requestInside);
    if (g_log.answers.empty())
        return pc::BreakAnswer::endProgram;
    return g_log.answers[std::min<std::size_t>(offer, g_log.answers.size() - 1)];
}

class MachineBreakTest : public ::testing::Test {
protected:
    MachineBreakTest()
    {
        g_log = {};
        test.machine.setBreakHandler(loggingBreakHandler);
    }
    testing_support::TestMachine test;
};

TEST_F(MachineBreakTest, TheRequestWaitsForAWindowOfACallAndEndsWithItsExitCodeWhenTheHandlerAgrees)
{
    pc::dos().setExitProc([] { ++g_log.offers; });
    test.machine.requestBreak(breakExitCode);
    EXPECT_EQ(g_log.offers, 0) << "the request alone runs nothing";
    test.machine.in(0x80);
    test.machine.out(0x80, 0);
    EXPECT_EQ(g_log.offers, 0) << "port accesses are no window for a break";
    EXPECT_EQ(test.run([] { pc::biosTickCount(); }), breakExitCode);
    EXPECT_EQ(g_log.offers, 2) << "the handler, then the exit chain";
    EXPECT_EQ(pc::dos().terminationType(), pc::TerminationType::breakRequest);
}

TEST_F(MachineBreakTest, WithInterruptsOffTheRequestWaitsUntilTheyAreOn)
{
    test.machine.requestBreak(breakExitCode);
    test.machine.disableInterrupts();
    EXPECT_EQ(test.run([] { pc::biosTickCount(); }), std::nullopt);
    EXPECT_EQ(g_log.offers, 0);
    test.machine.enableInterrupts();
    EXPECT_EQ(test.run([] { pc::biosTickCount(); }), breakExitCode);
}

TEST_F(MachineBreakTest, AHandlerThatIsNotReadyIsAskedAgainAtTheNextWindow)
{
    g_log.answers = { pc::BreakAnswer::notYet, pc::BreakAnswer::notYet, pc::BreakAnswer::endProgram };
    test.machine.requestBreak(breakExitCode);
    EXPECT_EQ(test.run([] { pc::biosTickCount(); }), std::nullopt);
    EXPECT_EQ(test.run([this] { test.machine.interruptWindow(); }), std::nullopt);
    EXPECT_EQ(test.run([] { pc::biosTickCount(); }), breakExitCode);
    EXPECT_EQ(g_log.offers, 3);
}

// The program's answer to the first request is its orderly end; a second request, as
// a BBS and a pty send one together when a caller drops, must not cut it short.
TEST(MachineSecondBreakTest, ASecondRequestIsTheFirstAgainAndNeverEndsTheProgramItself)
{
    struct Case {
        const char* name;
        pc::BreakAnswer firstAnswer;
        int offersToEnd;
    };
    for (Case c : { Case { "while the handler runs", pc::BreakAnswer::endProgram, 1 },
             Case { "while the first still waits", pc::BreakAnswer::notYet, 2 } }) {
        SCOPED_TRACE(c.name);
        g_log = {};
        g_log.answers = { c.firstAnswer, pc::BreakAnswer::endProgram };
        bool inHandler = c.firstAnswer == pc::BreakAnswer::endProgram;
        if (inHandler)
            g_log.requestInside = 130;
        testing_support::TestMachine fresh;
        fresh.machine.setBreakHandler(loggingBreakHandler);
        fresh.machine.requestBreak(breakExitCode);
        if (!inHandler) {
            EXPECT_EQ(fresh.run([] { pc::biosTickCount(); }), std::nullopt);
            EXPECT_EQ(fresh.run([&] { fresh.machine.requestBreak(130); }), std::nullopt);
        }
        EXPECT_EQ(fresh.run([] { pc::biosTickCount(); }), breakExitCode) << "the first request's exit code";
        EXPECT_EQ(g_log.offers, c.offersToEnd);
        EXPECT_EQ(pc::dos().terminationType(), pc::TerminationType::breakRequest);
    }
}

// A sleeper that notes how often the machine slept, and how often it did inside the
// break handler below.
class NotedSleeper final : public pc::IdleSleeper {
public:
    void sleep(std::span<pollfd>, pc::Nanoseconds) override { ++sleeps; }
    int sleeps = 0;
};
NotedSleeper* g_sleeper = nullptr;
int g_sleepsInHandler = -1;

// A program that waits sleeps at its tick reads until the next tick. The break ends that
// wait: the handler's first tick read finds the machine awake, or every signal would
// wait up to a tick before the program's end began.
TEST_F(MachineBreakTest, TheHandlerOfABreakThatCameToAWaitingProgramDoesNotSleep)
{
    NotedSleeper sleeper;
    test.machine.setIdleSleeper(sleeper);
    for (int poll = 0; poll < pc::waitingAfterEmptyPolls + 1; ++poll)
        pc::biosTickCount();
    ASSERT_GT(sleeper.sleeps, 0) << "the program counts as waiting";
    g_sleeper = &sleeper;
    g_sleepsInHandler = -1;
    test.machine.setBreakHandler([] {
        int before = g_sleeper->sleeps;
        pc::biosTickCount();
        g_sleepsInHandler = g_sleeper->sleeps - before;
        return pc::BreakAnswer::endProgram;
    });
    test.machine.requestBreak(breakExitCode);
    EXPECT_EQ(test.run([] { pc::biosTickCount(); }), breakExitCode);
    EXPECT_EQ(g_sleepsInHandler, 0);
}

TEST_F(MachineBreakTest, WithoutAHandlerTheProgramEndsAtTheWindowAfterItsExitChain)
{
    test.machine.setBreakHandler(nullptr);
    pc::dos().setExitProc([] { ++g_log.offers; });
    test.machine.requestBreak(breakExitCode);
    EXPECT_EQ(test.run([this] { test.machine.interruptWindow(); }), breakExitCode);
    EXPECT_EQ(g_log.offers, 1);
}

TEST_F(MachineBreakTest, AProgramAlreadyHaltingIsLeftToEndWithItsOwnCode)
{
    // The exit chain of a run-time error makes calls; the break is not offered there.
    pc::dos().setExitProc([] {
        pc::currentMachine().requestBreak(breakExitCode);
        pc::biosTickCount();
    });
    EXPECT_EQ(test.run([] { pc::dos().runtimeError(100); }), 100);
    EXPECT_EQ(g_log.offers, 0);
    EXPECT_EQ(pc::dos().terminationType(), pc::TerminationType::runtimeError);
}

} // namespace
