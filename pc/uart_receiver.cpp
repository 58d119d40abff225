// References: National Semiconductor PC16550D datasheet (RBR, FIFO operation, LSR bits,
// FIFO interrupt mode).
#include "pc/uart_receiver.h"

#include "pc/uart_registers.h"

namespace pc {

namespace {
constexpr int timeoutCharacterTimes = 4;
} // namespace

void UartReceiver::setFifoMode(bool enabled)
{
    m_fifoMode = enabled;
    m_buffer.resize(enabled ? uartFifoBytes : 1);
    clear();
}

// Parity, framing and break belong to a character in the FIFO, and go with it; an overrun
// lost a character that was never in it, and stays until LSR is read.
void UartReceiver::clear()
{
    m_buffer.clear();
    m_errors &= lsrOverrun;
    m_fifoError = false;
    m_timeoutPending = false;
}

void UartReceiver::receive(ReceivedCharacter character, Nanoseconds now)
{
    m_lastActivity = now;
    if (m_buffer.full()) {
        m_errors |= lsrOverrun;
        // With FIFOs the new character stays in the shift register and is overwritten by
        // the next one; without, it replaces the unread one in the receive buffer register.
        if (m_fifoMode)
            return;
        m_buffer.overwriteNewest(character);
        showErrorsOfOldest();
        return;
    }
    m_buffer.push(character);
    if (m_buffer.size() == 1)
        showErrorsOfOldest();
    if (m_fifoMode && character.errors != 0)
        m_fifoError = true;
}

std::uint8_t UartReceiver::read()
{
    m_readSinceStep = true;
    m_timeoutPending = false;
    if (m_buffer.empty())
        return m_lastRead;
    m_lastRead = m_buffer.pop().byte;
    if (!m_buffer.empty())
        showErrorsOfOldest();
    return m_lastRead;
}

void UartReceiver::checkTimeout(Nanoseconds now, Nanoseconds characterTime)
{
    if (m_readSinceStep) {
        m_lastActivity = now;
        m_readSinceStep = false;
    }
    if (m_fifoMode && dataReady() && now - m_lastActivity >= timeoutCharacterTimes * characterTime)
        m_timeoutPending = true;
}

std::optional<Nanoseconds> UartReceiver::timeoutAt(Nanoseconds characterTime, Nanoseconds lastStepAt) const
{
    if (!m_fifoMode || !dataReady() || m_timeoutPending)
        return std::nullopt;
    if (m_readSinceStep)
        return lastStepAt;
    return m_lastActivity + timeoutCharacterTimes * characterTime;
}

std::uint8_t UartReceiver::takeLineStatusErrors()
{
    std::uint8_t status = m_errors | (m_fifoError ? lsrFifoError : 0);
    m_errors = 0;
    // The FIFO error bit stays set while a character behind the oldest one carries an error.
    m_fifoError = false;
    for (std::size_t index = 1; index < m_buffer.size(); ++index)
        m_fifoError = m_fifoError || m_buffer.at(index).errors != 0;
    return status;
}

// Parity, framing and break belong to their character and show in the line status register
// once it is the next one the receive buffer register gives.
void UartReceiver::showErrorsOfOldest()
{
    m_errors |= m_buffer.oldest().errors;
}

} // namespace pc
