#include "host/termination_signals.h"

namespace host {
namespace {

constexpr int signalExitBase = 128;

volatile std::sig_atomic_t receivedSignal = 0;

void recordSignal(int number)
{
    receivedSignal = number;
}

} // namespace

TerminationSignals::TerminationSignals(pc::Machine& machine)
    : m_machine(machine)
{
    struct sigaction action { };
    action.sa_handler = recordSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep file reads and writes from failing with EINTR; poll() is
    // never restarted, so an idle wait still wakes at once.
    action.sa_flags = SA_RESTART;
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
    int number = receivedSignal;
    if (number == 0)
        return;
    receivedSignal = 0;
    m_machine.end(signalExitBase + number);
}

} // namespace host
