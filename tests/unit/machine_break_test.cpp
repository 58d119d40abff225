#include <gtest/gtest.h>

#include <vector>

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

TEST(MachineSecondBreakTest, ASecondRequestEndsTheProgramAtOnce)
{
    struct Case {
        const char* name;
        pc::BreakAnswer firstAnswer;
    };
    for (Case c : { Case { "while the handler runs", pc::BreakAnswer::endProgram },
             Case { "while the first still waits", pc::BreakAnswer::notYet } }) {
        SCOPED_TRACE(c.name);
        g_log = {};
        g_log.answers = { c.firstAnswer };
        bool endsInHandler = c.firstAnswer == pc::BreakAnswer::endProgram;
        if (endsInHandler)
            g_log.requestInside = 130;
        testing_support::TestMachine fresh;
        fresh.machine.setBreakHandler(loggingBreakHandler);
        fresh.machine.requestBreak(breakExitCode);
        if (!endsInHandler) {
            EXPECT_EQ(fresh.run([] { pc::biosTickCount(); }), std::nullopt);
            EXPECT_EQ(fresh.run([&] { fresh.machine.requestBreak(130); }), 130);
        } else {
            EXPECT_EQ(fresh.run([] { pc::biosTickCount(); }), 130);
        }
        EXPECT_EQ(g_log.offers, 1);
    }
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
