#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "host/termination_signals.h"
#include "tests/unit/support/test_machine.h"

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

// Two signals together, as a BBS and a pty send them when a caller drops, ask for one
// end: the first signal's, which the program runs to its end whatever comes after.
TEST(HostTerminationSignalsTest, SignalsThatComeTogetherAskForTheFirstOnesEndOnly)
{
    testing_support::TestMachine test;
    host::TerminationSignals signals(test.machine);
    test.machine.attach(signals);
    std::raise(SIGTERM);
    std::raise(SIGINT);
    EXPECT_EQ(host::firstTerminationSignal(), SIGTERM);
    static int s_offers;
    s_offers = 0;
    test.machine.setBreakHandler(
        [] { return ++s_offers == 1 ? pc::BreakAnswer::notYet : pc::BreakAnswer::endProgram; });
    EXPECT_EQ(test.run([&] { test.machine.interruptWindow(); }), std::nullopt) << "the program's answer stands";
    std::raise(SIGHUP);
    EXPECT_EQ(test.run([&] { test.machine.interruptWindow(); }), 128 + SIGTERM);
    EXPECT_EQ(s_offers, 2);
    EXPECT_EQ(host::firstTerminationSignal(), SIGTERM);
}

// A BBS that blocked the signals before it started the door (so that none could kill it
// on its way in) still stops it: the handlers let them through, and one sent while they
// were blocked is taken then.
TEST(HostTerminationSignalsTest, SignalsTheDoorWasStartedWithBlockedAreLetThroughAndTaken)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    std::raise(SIGTERM); // held, and so left pending
    testing_support::TestMachine test;
    host::TerminationSignals signals(test.machine);
    test.machine.attach(signals);
    std::optional<int> ended = test.run([&] { test.machine.interruptWindow(); });
    // Put back while the handler is in, so that a signal still held cannot kill the tests.
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, &before, &now);
    EXPECT_EQ(ended, 128 + SIGTERM);
    EXPECT_EQ(sigismember(&now, SIGTERM), 0) << "SIGTERM still blocked";
}

// The waits at the end share one budget after a signal, counted from the signal, and a
// second signal leaves them none.
TEST(HostTerminationSignalsTest, TheExitWaitsEndSoonAfterASignalAndAtOnceAfterASecond)
{
    using namespace std::chrono_literals;
    testing_support::TestMachine test;
    host::TerminationSignals signals(test.machine);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(host::exitWaitDeadline(started, 2000ms), started + 2000ms);
    std::raise(SIGTERM);
    auto raisedBy = std::chrono::steady_clock::now();
    auto laterWait = raisedBy + 100ms;
    auto deadline = host::exitWaitDeadline(laterWait, 2000ms);
    EXPECT_LE(deadline, raisedBy + host::exitWaitAfterSignal) << "a wait that begins later gets no fresh budget";
    EXPECT_GT(deadline, started);
    EXPECT_EQ(host::exitWaitDeadline(laterWait, 10ms), laterWait + 10ms) << "a shorter wait keeps its own end";
    std::raise(SIGINT);
    EXPECT_LE(host::exitWaitDeadline(laterWait, 2000ms), laterWait);
}

// A call blocked when the signal comes returns with EINTR rather than going on waiting,
// so that the machine gets to its next window. The helper thread's late byte keeps a
// restarted read from blocking for ever: it makes the test fail, not hang.
TEST(HostTerminationSignalsTest, ABlockedCallIsNotRestartedAfterTheSignal)
{
    testing_support::TestMachine test;
    host::TerminationSignals signals(test.machine);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pthread_t reader = pthread_self();
    std::atomic<bool> readReturned { false };
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(reader, SIGTERM);
        for (int waited = 0; waited < 200 && !readReturned; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        char late = 'x';
        EXPECT_EQ(write(pipeEnds[1], &late, 1), 1);
    });
    char byte = 0;
    ssize_t got = read(pipeEnds[0], &byte, 1);
    int readError = errno;
    readReturned = true;
    signaller.join();
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(readError, EINTR);
    // The signal is still handed to the machine.
    test.machine.attach(signals);
    EXPECT_EQ(test.run([&] { test.machine.interruptWindow(); }), 128 + SIGTERM);
}

} // namespace
