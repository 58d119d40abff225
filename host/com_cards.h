// The serial cards of the machine: for each TALVERIN_COMn that is set, a UART of the
// chosen model on the I/O bus, wired to its IRQ line, with its host line behind it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/com_settings.h"
#include "host/line_host.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace host {

class ComCards {
public:
    // Opens every card's line and puts the cards into the machine; on failure `error`
    // names the card and what went wrong, and no card is left in.
    static std::unique_ptr<ComCards> install(
        pc::Machine& machine, const std::vector<ComSettings>& ports, std::string& error);
    ComCards(const ComCards&) = delete;
    ComCards& operator=(const ComCards&) = delete;

    // Waits for the callers of the lines that wait for one (listen, pty), in port order;
    // a signal that comes first is handed to the machine, which may end the program.
    bool waitForCallers(pc::Machine& machine, std::string& error);

private:
    struct Card {
        int comNumber;
        std::unique_ptr<HostLine> line;
        std::unique_ptr<pc::Uart> uart;
    };
    ComCards() = default;

    std::vector<Card> m_cards;
};

} // namespace host
