#include "host/termination_signals.h"

#include <algorithm>
#include <atomic>

namespace host {
namespace {

// How many signals came that are not yet handed to the machine, and the last one of all.
std::atomic<unsigned> unhandedSignals { 0 };
std::atomic<int> lastSignal { 0 };
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
    "a signal handler may only touch lock-free atomics");

void recordSignal(int number)
{
    lastSignal.store(number);
    unhandedSignals.fetch_add(1);
}

} // namespace

int lastTerminationSignal()
{
    return lastSignal.load();
}

std::chrono::steady_clock::time_point exitWaitDeadline(
    std::chrono::steady_clock::time_point started, std::chrono::milliseconds usual)
{
    return started + (lastTerminationSignal() != 0 ? std::min(usual, exitWaitAfterSignal) : usual);
}

TerminationSignals::TerminationSignals(pc::Machine& machine)
    : m_machine(machine)
{
    struct sigaction action { };
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < terminationSignals.size(); ++i)
        sigaction(terminationSignals[i], &action, &m_previous[i]);
}

TerminationSignals::~TerminationSignals()
{
    for (std::size_t i = 0; i < terminationSignals.size(); ++i)
        sigaction(terminationSignals[i], &m_previous[i], nullptr);
}

void TerminationSignals::pump()
{
    // Each signal is a request of its own: a second one ends the program at once.
    for (unsigned count = unhandedSignals.exchange(0); count > 0; --count)
        m_machine.requestBreak(signalExitBase + lastSignal.load());
}

} // namespace host
