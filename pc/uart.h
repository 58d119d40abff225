// A serial card's UART of the 8250 family, register for register: the program drives it
// through the I/O bus, its interrupt output goes to an IRQ line, and its line side talks to
// a host back end.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/io_bus.h"
#include "pc/irq_line.h"
#include "pc/serial_line.h"
#include "pc/steppable.h"
#include "pc/uart_receiver.h"
#include "pc/uart_registers.h"
#include "pc/uart_transmitter.h"

namespace pc {

enum class UartModel {
    uart8250B, // no scratch register, no FIFO
    uart16450, // also the 8250A: scratch register, no FIFO
    uart16550, // FIFO control accepted, IIR bits 7-6 read 10
    uart16550A, // 16-byte FIFOs, IIR bits 7-6 read 11
};

// DTR and RTS as the line sees them.
struct UartModemOutputs {
    bool dtr = false;
    bool rts = false;
    bool operator==(const UartModemOutputs&) const = default;
};

class Uart final : public IoDevice, public Steppable {
public:
    Uart(UartModel model, std::uint16_t base, IrqLine& irq, SerialLine& line);
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    // Claims the eight ports from the base address.
    void attachTo(IoBus& bus) { bus.claim(m_base, uartPortCount, *this); }

    UartModel model() const { return m_model; }
    std::uint16_t base() const { return m_base; }

    // A port that another program had open before the emulated PC started holds what
    // that program left in its line control and modem control registers, and the line's
    // pins already are as that MCR drives them: the line hears only of what the program
    // changes from then on. Only before the program runs.
    void startAsLeftOpen(std::uint8_t lineControl, std::uint8_t modemControl);
    // Characters written and not yet on the line: in the holding register or FIFO, or
    // in the shift register.
    bool transmitting() const { return !m_transmitter.idle(); }

    std::uint8_t ioRead(std::uint16_t port) override;
    void ioWrite(std::uint16_t port, std::uint8_t value) override;
    // Moves characters between the line and the UART, takes in the modem inputs and runs
    // the character time-out.
    void step(Nanoseconds now) override;
    // The end of the character being shifted out on a paced line, the moment a paced line
    // may bring the next character, the character time-out.
    std::optional<Nanoseconds> nextDeadline() const override;
    void setInterruptRoutineRunning(bool running) override { m_interruptRoutineRunning = running; }

private:
    class ShiftedOut;

    std::uint8_t readRegister(UartRegister reg);
    void writeRegister(UartRegister reg, std::uint8_t value);
    std::uint8_t readInterruptId();
    std::uint8_t readLineStatus();
    std::uint8_t readModemStatus();
    void writeTransmitHolding(std::uint8_t value);
    void writeInterruptEnable(std::uint8_t value);
    void writeFifoControl(std::uint8_t value);
    void writeLineControl(std::uint8_t value);
    void writeModemControl(std::uint8_t value);
    void setDivisorByte(int shift, std::uint8_t value);

    // The one place that decides the pending interrupt and drives the IRQ line.
    std::uint8_t pendingInterrupt() const;
    void updateInterrupt();
    bool interruptOutputConnected() const;

    bool divisorLatchSelected() const { return (m_lineControl & lcrDivisorLatch) != 0; }
    bool loopback() const { return (m_modemControl & mcrLoopback) != 0; }
    bool fifosWorking() const;
    std::uint8_t fifoStateBits() const;
    Nanoseconds characterTime() const { return m_characterTime; }
    void updateCharacterTime();
    LinePacing pacing() const { return m_line.paced() ? LinePacing::paced : LinePacing::immediate; }

    void setModemInputs(ModemInputs inputs);
    ModemInputs loopbackInputs() const;
    UartModemOutputs modemOutputs() const;
    void sendModemOutputs();
    void sendBreak();
    void sendLineSettings();

    void receiveFromLine(Nanoseconds now, Nanoseconds previousStepAt);
    void timeHeldSpace(Nanoseconds now);
    std::optional<ReceivedCharacter> nextFromLine();
    void discardLineInput();
    void advanceTransmitter(Nanoseconds now);
    void noteHoldingEmptied(bool wasEmpty);

    UartModel m_model;
    std::uint16_t m_base;
    IrqLine& m_irq;
    SerialLine& m_line;

    std::uint8_t m_interruptEnable = 0;
    std::uint8_t m_lineControl = 0;
    std::uint8_t m_modemControl = 0;
    std::uint8_t m_scratch = 0;
    std::uint16_t m_divisor;
    Nanoseconds m_characterTime { 0 };
    bool m_fifosEnabled = false;

    UartReceiver m_receiver;
    UartTransmitter m_transmitter;
    // Set when the holding register empties or the THRE interrupt is enabled while it is
    // empty; cleared by writing THR, or by reading IIR when IIR reports it.
    bool m_holdingEmptyInterrupt = false;

    ModemInputs m_modemInputs;
    std::uint8_t m_modemDeltas = 0;

    // What the line was last told, so that it hears only of changes.
    std::optional<UartModemOutputs> m_sentModemOutputs;
    bool m_sentBreak = false;
    std::optional<LineSettings> m_sentLineSettings;

    bool m_interruptRoutineRunning = false;
    // Since when the line has been held at space, and whether that has been taken in as a
    // break already.
    std::optional<Nanoseconds> m_spaceSince;
    bool m_spaceTakenAsBreak = false;
    Nanoseconds m_receiverFreeAt { 0 };
    Nanoseconds m_lastStepAt { 0 };
    bool m_irqLevel = false;
};

} // namespace pc
