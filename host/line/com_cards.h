// The serial cards of the machine: for each TALVERIN_COMn that is set, a UART of the
// chosen model on the I/O bus, wired to its IRQ line, with its host line behind it. A line
// that waits for its caller waits when the program first opens the port (CallerWaitPort),
// and what the UART still holds at the end goes out after the program (UartTailFlush).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/line/caller_wait_port.h"
#include "host/line/com_card_settings.h"
#include "host/line/line_host.h"
#include "host/line/uart_tail_flush.h"
#include "host/log/failure_lines.h"
#include "host/outcome.h"
#include "pc/idle_wait.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace host {

class ComCards {
public:
    // Opens every card's line and puts the cards into the machine; a failure names the
    // card and what went wrong, and no card is left in. A line that cannot get its caller
    // later says so through `failures`.
    static Outcome<std::unique_ptr<ComCards>> install(
        pc::Machine& machine, const std::vector<ComSettings>& ports, const FailureLines& failures);
    ComCards(const ComCards&) = delete;
    ComCards& operator=(const ComCards&) = delete;

private:
    struct Card {
        std::unique_ptr<HostLine> line;
        std::unique_ptr<pc::Uart> uart;
        std::unique_ptr<CallerWaitPort> callerWait;
        std::unique_ptr<UartTailFlush> tailFlush;
    };
    ComCards() = default;

    pc::PollSleeper m_sleeper;
    std::vector<Card> m_cards;
};

// Every card's line checked as far as it can be before the door opens anything (an fd:N
// must be a socket, terminal or pipe that is open); the failure names each card.
Outcome<void> checkLinesBeforeStart(const std::vector<ComSettings>& ports);

// The descriptors of the caller's lines that the BBS handed the door, for every card.
std::vector<int> handedOverDescriptors(const std::vector<ComSettings>& ports);

// How the card is found when the door starts: as the BBS left the port, 8 data bits, no
// parity, one stop bit, the interrupt line (OUT2) on, and DTR and RTS as the line has them.
void setUpAsTheBbsLeftIt(pc::Uart& uart, ModemOutputs linePins);

} // namespace host
