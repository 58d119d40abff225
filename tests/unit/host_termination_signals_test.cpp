#include <gtest/gtest.h>

#include <csignal>

#include "host/termination_signals.h"
#include "tests/unit/test_machine.h"

namespace {

class RecordsEnd final : public pc::Attachment {
public:
    void atExit() override { ended = true; }
    bool ended = false;
};

TEST(HostTerminationSignalsTest, ASignalEndsTheMachineAtItsNextWindowWithOneHundredTwentyEightPlusItsNumber)
{
    for (int number : host::terminationSignals) {
        SCOPED_TRACE(number);
        testing_support::TestMachine test;
        host::TerminationSignals signals(test.machine);
        RecordsEnd witness;
        test.machine.attach(signals);
        test.machine.attach(witness);
        test.machine.interruptWindow();
        ASSERT_FALSE(witness.ended);

        std::raise(number);
        EXPECT_FALSE(witness.ended) << "the handler itself must not end anything";
        EXPECT_EQ(test.run([&] { test.machine.interruptWindow(); }), 128 + number);
        EXPECT_TRUE(witness.ended);
    }
}

} // namespace
