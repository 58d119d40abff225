// The transmit side of a UART: the transmit holding register, or the 16550A's 16-byte
// transmit FIFO, and the shift register that puts one character at a time on the line.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/clock.h"
#include "pc/uart_fifo.h"

namespace pc {

// Whether characters leave at the programmed rate or as soon as the far side takes them.
enum class LinePacing { immediate, paced };

class UartTransmitter {
public:
    // Where the shift register's characters go.
    class Sink {
    public:
        // Takes one character; false when the far side cannot take it yet.
        virtual bool take(std::uint8_t byte) = 0;

    protected:
        ~Sink() = default;
    };

    // Switching the FIFOs on or off empties the holding register; the shift register
    // finishes its character.
    void setFifoMode(bool enabled);
    void clearHolding() { m_holding.clear(); }

    // A write of the transmit holding register.
    void write(std::uint8_t byte);

    bool holdingEmpty() const { return m_holding.empty(); }
    // Holding and shift register both empty (TEMT).
    bool idle() const { return m_holding.empty() && !m_shifting; }

    // Sends what is due by `now`.
    void advance(Nanoseconds now, Nanoseconds characterTime, LinePacing pacing, Sink& sink);
    // When a step next has work here: the end of the character in the shift register on
    // a paced line, or at once (`lastStepAt`) when its start is still to be stamped;
    // nothing while the far side holds a character back or nothing is shifting.
    std::optional<Nanoseconds> nextEventAt(LinePacing pacing, Nanoseconds lastStepAt) const;

private:
    void loadShiftRegister();

    UartFifo<std::uint8_t> m_holding;
    bool m_fifoMode = false;
    std::optional<std::uint8_t> m_shifting;
    Nanoseconds m_shiftDoneAt { 0 };
    // The shift register took a character from a write, which carries no time; the next
    // step starts the clock on it.
    bool m_shiftStartPending = false;
    // The far side refused the character: it waits in the shift register.
    bool m_heldBack = false;
};

} // namespace pc
