#include "host/line/uart_tail_flush.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace host {

UartTailFlush::UartTailFlush(pc::Uart& uart, HostLine& line, const pc::Clock& clock, pc::IdleSleeper& sleeper)
    : m_uart(uart)
    , m_line(line)
    , m_clock(clock)
    , m_sleeper(sleeper)
{
}

// The time limit is the host's own clock: the machine's may be a test's, which moves only
// when the sleeper moves it.
void UartTailFlush::atExit()
{
    auto giveUpAt = std::chrono::steady_clock::now() + uartTailTimeout;
    for (;;) {
        pc::Nanoseconds now = m_clock.monotonic();
        m_uart.step(now);
        if (!m_uart.transmitting() || !m_line.modemInputs().dcd || std::chrono::steady_clock::now() >= giveUpAt)
            return;
        // What left the UART goes on toward the caller, which makes room for the rest; the
        // line's own flush takes the last of it.
        m_line.exchangeNow();
        pc::Nanoseconds wait = heldBackRetryInterval;
        if (std::optional<pc::Nanoseconds> next = m_uart.nextDeadline())
            wait = std::clamp(*next - now, pc::Nanoseconds { 0 }, pc::Nanoseconds { uartTailTimeout });
        std::vector<pollfd> requests = m_line.pollRequests();
        m_sleeper.sleep(requests, wait);
    }
}

} // namespace host
