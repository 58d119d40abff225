#include "host/line/uart_tail_flush.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "host/termination_signals.h"

namespace host {

UartTailFlush::UartTailFlush(pc::Uart& uart, HostLine& line, const pc::Clock& clock, pc::IdleSleeper& sleeper)
    : m_uart(uart)
    , m_line(line)
    , m_clock(clock)
    , m_sleeper(sleeper)
{
}

// The time limit is the host's own clock: the machine's may be a test's, which moves only
// when the sleeper moves it. It is asked for again after every wake-up, since a signal
// meanwhile cuts it short.
void UartTailFlush::atExit()
{
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        pc::Nanoseconds now = m_clock.monotonic();
        m_uart.step(now);
        auto giveUpAt = exitWaitDeadline(started, uartTailTimeout);
        auto left = giveUpAt - std::chrono::steady_clock::now();
        if (!m_uart.transmitting() || !m_line.modemInputs().dcd || m_line.callerTakesNoOutput() || left <= left.zero())
            return;
        // What left the UART goes on toward the caller, which makes room for the rest; the
        // line's own flush takes the last of it.
        m_line.exchangeNow();
        pc::Nanoseconds wait = heldBackRetryInterval;
        if (std::optional<pc::Nanoseconds> next = m_uart.nextDeadline())
            wait = std::clamp(*next - now, pc::Nanoseconds { 0 }, pc::Nanoseconds { uartTailTimeout });
        wait = std::min(wait, std::chrono::duration_cast<pc::Nanoseconds>(left));
        std::vector<pollfd> requests = m_line.pollRequests();
        m_sleeper.sleep(requests, wait);
    }
}

} // namespace host
