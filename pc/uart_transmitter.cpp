// References: National Semiconductor PC16550D datasheet (THR, TSR, FIFO operation, LSR
// bits 5 and 6).
#include "pc/uart_transmitter.h"

namespace pc {

void UartTransmitter::setFifoMode(bool enabled)
{
    m_fifoMode = enabled;
    m_holding.resize(enabled ? uartFifoBytes : 1);
}

void UartTransmitter::write(std::uint8_t byte)
{
    if (!m_holding.full())
        m_holding.push(byte);
    else if (!m_fifoMode)
        m_holding.overwriteNewest(byte);
    // A byte written to a full transmit FIFO is lost, as on the chip.
    if (!m_shifting)
        loadShiftRegister();
}

// The shift register takes the next character as soon as it is free; on the chip this
// takes at most a bit time, here no time at all, so THRE comes back at once after a
// single byte is written to an idle transmitter.
void UartTransmitter::loadShiftRegister()
{
    m_shifting = m_holding.pop();
    m_shiftStartPending = true;
}

void UartTransmitter::advance(Nanoseconds now, Nanoseconds characterTime, LinePacing pacing, Sink& sink)
{
    if (m_shiftStartPending) {
        m_shiftDoneAt = now + characterTime;
        m_shiftStartPending = false;
    }
    while (m_shifting) {
        if (pacing == LinePacing::paced && m_shiftDoneAt > now)
            return;
        if (!sink.take(*m_shifting)) {
            m_heldBack = true;
            return;
        }
        Nanoseconds finishedAt = m_heldBack ? now : m_shiftDoneAt;
        m_heldBack = false;
        m_shifting.reset();
        if (m_holding.empty())
            return;
        // The next character follows straight on, so a paced line keeps its exact rate
        // even when steps come less often than characters.
        m_shifting = m_holding.pop();
        m_shiftDoneAt = finishedAt + characterTime;
    }
}

std::optional<Nanoseconds> UartTransmitter::nextEventAt(LinePacing pacing, Nanoseconds lastStepAt) const
{
    if (!m_shifting || m_heldBack || pacing != LinePacing::paced)
        return std::nullopt;
    return m_shiftStartPending ? lastStepAt : m_shiftDoneAt;
}

} // namespace pc
