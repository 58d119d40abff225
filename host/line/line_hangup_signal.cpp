#include "host/line/line_hangup_signal.h"

#include <atomic>
#include <csignal>

namespace host {
namespace {

std::atomic<std::uint32_t> g_hangupCount { 0 };
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

void countHangup(int)
{
    g_hangupCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void installHangupSignal()
{
    static bool installed = false;
    if (installed)
        return;
    struct sigaction action { };
    action.sa_handler = countHangup;
    sigemptyset(&action.sa_mask);
    // As with the termination signals: no interrupted call is restarted, so an idle wait
    // wakes at once to see the lost carrier and nothing goes on blocking.
    action.sa_flags = 0;
    sigaction(SIGHUP, &action, nullptr);
    installed = true;
}

std::uint32_t hangupSignalsReceived()
{
    return g_hangupCount.load(std::memory_order_relaxed);
}

} // namespace host
