// The receive side of a UART: the receive buffer register, or the 16550A's 16-byte receive
// FIFO with its trigger level and character time-out, and the error bits of the line status
// register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pc/clock.h"
#include "pc/uart_fifo.h"

namespace pc {

struct ReceivedCharacter {
    std::uint8_t byte = 0;
    // The line status errors that came with it: parity, framing, break.
    std::uint8_t errors = 0;
};

class UartReceiver {
public:
    // Switching the FIFOs on or off empties the receive buffer.
    void setFifoMode(bool enabled);
    void setTriggerLevel(std::size_t bytes) { m_triggerBytes = bytes; }
    void clear();

    bool hasRoom() const { return !m_buffer.full(); }
    // A character has come in at `now`.
    void receive(ReceivedCharacter character, Nanoseconds now);
    // A read of the receive buffer register.
    std::uint8_t read();

    bool dataReady() const { return !m_buffer.empty(); }
    // The received-data interrupt cause: data at all without FIFOs, the trigger level with.
    bool reachedTriggerLevel() const { return m_fifoMode ? m_buffer.size() >= m_triggerBytes : dataReady(); }
    bool timeoutPending() const { return m_timeoutPending; }
    // Sets the time-out once characters have lain in the FIFO for four character times
    // with no character received and none read.
    void checkTimeout(Nanoseconds now, Nanoseconds characterTime);
    // When the time-out falls due, while it may: characters wait in the FIFO and it is not
    // set yet. At once (`lastStepAt`) when a read is still to be stamped by a step.
    std::optional<Nanoseconds> timeoutAt(Nanoseconds characterTime, Nanoseconds lastStepAt) const;

    bool lineErrorPending() const { return m_errors != 0; }
    // Overrun, parity, framing and break, plus the FIFO error bit, as a read of the line
    // status register shows them; the read clears them.
    std::uint8_t takeLineStatusErrors();

private:
    void showErrorsOfOldest();

    UartFifo<ReceivedCharacter> m_buffer;
    bool m_fifoMode = false;
    std::size_t m_triggerBytes = 1;
    std::uint8_t m_lastRead = 0;
    std::uint8_t m_errors = 0;
    bool m_fifoError = false;
    bool m_timeoutPending = false;
    Nanoseconds m_lastActivity { 0 };
    // A read comes through the I/O bus, which carries no time; the next step stamps it.
    bool m_readSinceStep = false;
};

} // namespace pc
