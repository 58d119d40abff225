#include "host/line/com_cards.h"

#include "host/line/line_back_end.h"
#include "host/line/line_open.h"
#include "pc/uart_registers.h"

namespace host {

namespace {

// 8 data bits (both word length bits: 5 + 3), no parity, one stop bit, DLAB clear.
constexpr std::uint8_t framingAsTheBbsLeftIt = pc::lcrWordLengthBits;

std::string cardName(int comNumber)
{
    return "TALVERIN_COM" + std::to_string(comNumber);
}

} // namespace

Outcome<void> checkLinesBeforeStart(const std::vector<ComSettings>& ports)
{
    std::string failures;
    for (const ComSettings& port : ports) {
        const LineBackEnd* backEnd = findLineBackEnd(port.line);
        if (backEnd == nullptr || backEnd->checkBeforeStart == nullptr)
            continue;
        if (auto checked = backEnd->checkBeforeStart(port); !checked.ok())
            failures += (failures.empty() ? "" : "\n") + cardName(port.comNumber) + ": " + checked.failure().text;
    }
    if (!failures.empty())
        return Failure { failures };
    return {};
}

std::vector<int> handedOverDescriptors(const std::vector<ComSettings>& ports)
{
    std::vector<int> descriptors;
    for (const ComSettings& port : ports) {
        const LineBackEnd* backEnd = findLineBackEnd(port.line);
        if (backEnd != nullptr && backEnd->handedOverDescriptors != nullptr) {
            std::vector<int> handed = backEnd->handedOverDescriptors(port);
            descriptors.insert(descriptors.end(), handed.begin(), handed.end());
        }
    }
    return descriptors;
}

// The UART itself powers up with every output off; but the emulated PC starts in the
// middle of a session, and a program's first MCR write must not drop the DTR that keeps
// the caller on the line.
void setUpAsTheBbsLeftIt(pc::Uart& uart, ModemOutputs linePins)
{
    auto modemControl
        = static_cast<std::uint8_t>(pc::mcrOut2 | (linePins.dtr ? pc::mcrDtr : 0) | (linePins.rts ? pc::mcrRts : 0));
    uart.startAsLeftOpen(framingAsTheBbsLeftIt, modemControl);
}

Outcome<std::unique_ptr<ComCards>> ComCards::install(
    pc::Machine& machine, const std::vector<ComSettings>& ports, const FailureLines& failures)
{
    std::unique_ptr<ComCards> cards(new ComCards());
    for (const ComSettings& port : ports) {
        auto opened = openHostLine(port);
        if (!opened.ok())
            return Failure { cardName(port.comNumber) + ": " + opened.failure().text };
        Card card;
        card.line = std::move(opened.value());
        card.uart
            = std::make_unique<pc::Uart>(port.uart, port.address.base, machine.irqLine(port.address.irq), *card.line);
        setUpAsTheBbsLeftIt(*card.uart, card.line->modemOutputs());
        card.callerWait
            = std::make_unique<CallerWaitPort>(machine, *card.line, *card.uart, cardName(port.comNumber), failures);
        card.tailFlush = std::make_unique<UartTailFlush>(*card.uart, *card.line, machine.clock(), cards->m_sleeper);
        cards->m_cards.push_back(std::move(card));
    }
    for (Card& card : cards->m_cards) {
        // The UART's tail reaches the line before the line flushes at exit.
        machine.attach(*card.tailFlush);
        machine.plugSerialCard(*card.uart, { .lineHost = card.line.get(), .portHolder = card.callerWait.get() });
    }
    return cards;
}

} // namespace host
