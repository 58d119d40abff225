// The end of a session on a serial card: the characters the UART still holds when the
// program has gone (the holding register or FIFO, the shift register) go out after it,
// at the rate the line runs, as they do on a real line after the program has closed the
// port. Attached before the card's line, so that the line's own flush at exit takes them
// to the caller.
#pragma once

#include <chrono>

#include "host/line/line_host.h"
#include "pc/attachment.h"
#include "pc/clock.h"
#include "pc/idle_wait.h"
#include "pc/uart.h"

namespace host {

// At most this long, even on the slowest line; 17 characters at 110 baud take 1.6 s.
inline constexpr std::chrono::milliseconds uartTailTimeout { 2000 };
// How soon a transmitter that the line holds back (a slow caller) is tried again.
inline constexpr std::chrono::milliseconds heldBackRetryInterval { 1 };

class UartTailFlush final : public pc::Attachment {
public:
    // Steps the UART on `clock`, the machine's, and waits for its characters in `sleeper`.
    UartTailFlush(pc::Uart& uart, HostLine& line, const pc::Clock& clock, pc::IdleSleeper& sleeper);

    // Until the UART has sent everything, the line has lost its carrier or its caller
    // takes nothing more (the characters then have nobody to go to), or the time is up.
    void atExit() override;

private:
    pc::Uart& m_uart;
    HostLine& m_line;
    const pc::Clock& m_clock;
    pc::IdleSleeper& m_sleeper;
};

} // namespace host
