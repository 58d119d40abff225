#include "host/termination_signals.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>

namespace host {
namespace {

// Whether signals came that are not yet handed to the machine, how many came in all,
// the first one, and when it came (CLOCK_MONOTONIC, the steady clock's, in nanoseconds).
std::atomic<bool> unhandedSignals { false };
std::atomic<unsigned> signalsReceived { 0 };
std::atomic<int> firstSignal { 0 };
std::atomic<std::int64_t> firstSignalAtNs { 0 };
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free
        && std::atomic<std::int64_t>::is_always_lock_free,
    "a signal handler may only touch lock-free atomics");

// The mask as the process found it, while start-up holds the termination signals back.
sigset_t maskAtStart;
bool heldAtStart = false;

// clock_gettime, unlike the rest of the clock's machinery, may be called in a handler.
std::int64_t monotonicNowNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The handlers are installed with every termination signal blocked while one runs, so
// the first signal's number and moment are stored before a second is counted.
void recordSignal(int number)
{
    if (signalsReceived.load() == 0) {
        firstSignalAtNs.store(monotonicNowNs());
        firstSignal.store(number);
    }
    signalsReceived.fetch_add(1);
    unhandedSignals.store(true);
}

void forgetSignals()
{
    unhandedSignals.store(false);
    signalsReceived.store(0);
    firstSignal.store(0);
    firstSignalAtNs.store(0);
}

sigset_t terminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int number : terminationSignals)
        sigaddset(&set, number);
    return set;
}

void ignore(int number)
{
    struct sigaction action { };
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

} // namespace

void takeSignalsAtStart()
{
    if (heldAtStart)
        return;
    ignore(SIGPIPE);
    ignore(SIGXFSZ);
    sigset_t termination = terminationSet();
    heldAtStart = sigprocmask(SIG_BLOCK, &termination, &maskAtStart) == 0;
}

int firstTerminationSignal()
{
    return firstSignal.load();
}

std::chrono::steady_clock::time_point exitWaitDeadline(
    std::chrono::steady_clock::time_point started, std::chrono::milliseconds usual)
{
    unsigned received = signalsReceived.load();
    if (received == 0)
        return started + usual;
    // A second signal: nothing more is waited for.
    if (received > 1)
        return started;
    std::chrono::steady_clock::time_point firstSignalAt { std::chrono::nanoseconds(firstSignalAtNs.load()) };
    return std::min(started + usual, firstSignalAt + exitWaitAfterSignal);
}

TerminationSignals::TerminationSignals(pc::Machine& machine)
    : m_machine(machine)
{
    forgetSignals();
    struct sigaction action { };
    action.sa_handler = recordSignal;
    action.sa_mask = terminationSet();
    action.sa_flags = 0;
    for (std::size_t i = 0; i < terminationSignals.size(); ++i)
        sigaction(terminationSignals[i], &action, &m_previous[i]);
    // A signal that came while start-up held it back is taken now, by the handler. The
    // termination signals are let through even when whoever started the door had them
    // blocked (a BBS that holds them back until the door can take them, or one that left
    // them so by mistake): the door could not be stopped otherwise.
    if (heldAtStart) {
        sigprocmask(SIG_SETMASK, &maskAtStart, nullptr);
        heldAtStart = false;
    }
    sigset_t termination = terminationSet();
    sigprocmask(SIG_UNBLOCK, &termination, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (std::size_t i = 0; i < terminationSignals.size(); ++i)
        sigaction(terminationSignals[i], &m_previous[i], nullptr);
    forgetSignals();
}

void TerminationSignals::pump()
{
    // However many came, they ask for one end, the first signal's; the machine takes a
    // request while it serves one as the same request.
    if (unhandedSignals.exchange(false))
        m_machine.requestBreak(signalExitBase + firstSignal.load());
}

} // namespace host
