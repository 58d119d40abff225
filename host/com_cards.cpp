#include "host/com_cards.h"

#include <variant>

#include "host/line_open.h"
#include "pc/uart_registers.h"

namespace host {

namespace {

// The BBS hands the door a port it had open: 8 data bits, no parity, one stop bit, with
// DTR, RTS and the interrupt line (OUT2) on. The UART itself powers up with all of them
// off, so the card is set up the way the BBS left it before the door starts.
constexpr std::uint8_t framingAsTheBbsLeftIt = 0x03;
constexpr std::uint8_t modemControlAsTheBbsLeftIt = 0x0B;

void setUpAsTheBbsLeftIt(pc::Machine& machine, std::uint16_t base)
{
    machine.io().write(static_cast<std::uint16_t>(base + 3), framingAsTheBbsLeftIt);
    machine.io().write(static_cast<std::uint16_t>(base + 4), modemControlAsTheBbsLeftIt);
}

} // namespace

std::unique_ptr<ComCards> ComCards::install(
    pc::Machine& machine, const std::vector<ComSettings>& ports, std::string& error)
{
    std::unique_ptr<ComCards> cards(new ComCards());
    for (const ComSettings& port : ports) {
        auto opened = openHostLine(port);
        if (auto* failure = std::get_if<LineOpenError>(&opened)) {
            error = "TALVERIN_COM" + std::to_string(port.comNumber) + ": " + failure->text;
            return nullptr;
        }
        Card card { port.comNumber, std::move(std::get<std::unique_ptr<HostLine>>(opened)), nullptr };
        card.uart
            = std::make_unique<pc::Uart>(port.uart, port.address.base, machine.irqLine(port.address.irq), *card.line);
        cards->m_cards.push_back(std::move(card));
    }
    for (Card& card : cards->m_cards) {
        card.uart->attachTo(machine.io());
        machine.addDevice(*card.uart);
        machine.attach(*card.line);
        setUpAsTheBbsLeftIt(machine, card.uart->base());
    }
    return cards;
}

bool ComCards::waitForCallers(pc::Machine& machine, std::string& error)
{
    for (Card& card : m_cards) {
        for (;;) {
            CallerWait wait = card.line->waitForCaller();
            if (wait.status == CallerWaitStatus::connected)
                break;
            if (wait.status == CallerWaitStatus::failed) {
                error = "TALVERIN_COM" + std::to_string(card.comNumber) + ": " + wait.errorText;
                return false;
            }
            machine.interruptWindow();
        }
    }
    return true;
}

} // namespace host
