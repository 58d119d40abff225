// References: National Semiconductor PC16550D "UART with FIFOs" datasheet (register
// summary, IIR priority table, FIFO interrupt mode, loopback, the LSR and MSR bits) and the
// INS8250A/NS16450 datasheet for the parts without FIFOs. Compared with the public models in
// QEMU hw/char/serial.c and the DOSBox serial port code; where this model differs from them
// (the THRE rule, the 16550's IIR bits, OUT2 and loopback), the datasheet decides.
#include "pc/uart.h"

#include <cstddef>

#include "pc/uart_timing.h"

namespace pc {

namespace {
// A read of a register the part lacks finds nothing driving the data bus.
constexpr std::uint8_t floatingBus = 0xFF;
constexpr std::uint16_t registerOffsetMask = uartPortCount - 1;
// The divisor latch is undefined after reset; 0Ch (9600 baud) lets a port the program has
// not programmed run at a common rate.
constexpr std::uint16_t initialDivisor = 0x000C;
constexpr std::size_t triggerLevelBytes[] = { 1, 4, 8, 14 };
constexpr int lowByteShift = 0;
constexpr int highByteShift = 8;
constexpr std::uint16_t byteMask = 0xFF;

enum class FifoKind { none, reportedOnly, working };

FifoKind fifoKind(UartModel model)
{
    switch (model) {
    case UartModel::uart8250B:
    case UartModel::uart16450:
        return FifoKind::none;
    case UartModel::uart16550:
        return FifoKind::reportedOnly;
    case UartModel::uart16550A:
        break;
    }
    return FifoKind::working;
}

bool hasScratchRegister(UartModel model)
{
    return model != UartModel::uart8250B;
}

std::uint8_t modemInputBits(ModemInputs inputs)
{
    return static_cast<std::uint8_t>(
        (inputs.cts ? msrCts : 0) | (inputs.dsr ? msrDsr : 0) | (inputs.ri ? msrRi : 0) | (inputs.dcd ? msrDcd : 0));
}
} // namespace

// The output pins stay as the line has them until the program writes MCR and LCR. The
// emulated PC starts in the middle of a session, and the reset state of the pins (DTR and
// RTS off) would hang up the caller whom the BBS handed over with DTR raised.
Uart::Uart(UartModel model, std::uint16_t base, IrqLine& irq, SerialLine& line)
    : m_model(model)
    , m_base(base)
    , m_irq(irq)
    , m_line(line)
    , m_divisor(initialDivisor)
    , m_modemInputs(line.modemInputs())
{
    updateCharacterTime();
}

void Uart::startAsLeftOpen(std::uint8_t lineControl, std::uint8_t modemControl)
{
    m_lineControl = lineControl;
    updateCharacterTime();
    m_modemControl = modemControl & mcrWritableBits;
    if (loopback())
        setModemInputs(loopbackInputs());
    m_sentModemOutputs = modemOutputs();
}

// Every register access comes through these two, several times a character, and so the
// register dispatch and the reads with side effects are inline.
std::uint8_t Uart::ioRead(std::uint16_t port)
{
    std::uint8_t value = readRegister(static_cast<UartRegister>((port - m_base) & registerOffsetMask));
    updateInterrupt();
    return value;
}

void Uart::ioWrite(std::uint16_t port, std::uint8_t value)
{
    writeRegister(static_cast<UartRegister>((port - m_base) & registerOffsetMask), value);
    updateInterrupt();
}

inline std::uint8_t Uart::readRegister(UartRegister reg)
{
    switch (reg) {
    case UartRegister::data:
        return divisorLatchSelected() ? static_cast<std::uint8_t>(m_divisor) : m_receiver.read();
    case UartRegister::interruptEnable:
        return divisorLatchSelected() ? static_cast<std::uint8_t>(m_divisor >> highByteShift) : m_interruptEnable;
    case UartRegister::interruptId:
        return readInterruptId();
    case UartRegister::lineControl:
        return m_lineControl;
    case UartRegister::modemControl:
        return m_modemControl;
    case UartRegister::lineStatus:
        return readLineStatus();
    case UartRegister::modemStatus:
        return readModemStatus();
    case UartRegister::scratch:
        break;
    }
    return hasScratchRegister(m_model) ? m_scratch : floatingBus;
}

inline void Uart::writeRegister(UartRegister reg, std::uint8_t value)
{
    switch (reg) {
    case UartRegister::data:
        if (divisorLatchSelected())
            setDivisorByte(lowByteShift, value);
        else
            writeTransmitHolding(value);
        return;
    case UartRegister::interruptEnable:
        if (divisorLatchSelected())
            setDivisorByte(highByteShift, value);
        else
            writeInterruptEnable(value);
        return;
    case UartRegister::interruptId:
        writeFifoControl(value);
        return;
    case UartRegister::lineControl:
        writeLineControl(value);
        return;
    case UartRegister::modemControl:
        writeModemControl(value);
        return;
    case UartRegister::lineStatus:
    case UartRegister::modemStatus:
        // Read-only to a program: the datasheet reserves writes to them for factory tests.
        return;
    case UartRegister::scratch:
        if (hasScratchRegister(m_model))
            m_scratch = value;
        return;
    }
}

inline std::uint8_t Uart::readInterruptId()
{
    std::uint8_t cause = pendingInterrupt();
    // Reading IIR ends a THRE cause only when IIR reports it; behind a cause of higher
    // priority it stays pending, or the transmit interrupt would be lost.
    if (cause == iirTransmitEmpty)
        m_holdingEmptyInterrupt = false;
    return cause | fifoStateBits();
}

inline std::uint8_t Uart::readLineStatus()
{
    std::uint8_t status = m_receiver.takeLineStatusErrors();
    if (m_receiver.dataReady())
        status |= lsrDataReady;
    if (m_transmitter.holdingEmpty())
        status |= lsrTransmitHoldingEmpty;
    if (m_transmitter.idle())
        status |= lsrTransmitterEmpty;
    return status;
}

std::uint8_t Uart::readModemStatus()
{
    std::uint8_t status = m_modemDeltas | modemInputBits(m_modemInputs);
    m_modemDeltas = 0;
    return status;
}

void Uart::writeTransmitHolding(std::uint8_t value)
{
    m_holdingEmptyInterrupt = false;
    // A line that is not paced takes the character as soon as it is written, so that
    // sending costs the program no more than its own register accesses. Into an idle
    // transmitter it goes straight through holding and shift register to the line, and
    // the holding register is empty again at once.
    bool immediate = pacing() == LinePacing::immediate;
    if (immediate && m_transmitter.idle() && !loopback() && m_line.transmitByte(value)) {
        m_holdingEmptyInterrupt = true;
        return;
    }
    m_transmitter.write(value);
    noteHoldingEmptied(false);
    if (immediate)
        advanceTransmitter(m_lastStepAt);
}

void Uart::writeInterruptEnable(std::uint8_t value)
{
    bool holdingInterruptWasEnabled = (m_interruptEnable & ierTransmitEmpty) != 0;
    m_interruptEnable = value & ierWritableBits;
    // Enabling the THRE interrupt while the holding register is empty raises it at once:
    // drivers start sending that way, and an interrupt routine's IER rewrite re-arms it.
    if (!holdingInterruptWasEnabled && (m_interruptEnable & ierTransmitEmpty) && m_transmitter.holdingEmpty())
        m_holdingEmptyInterrupt = true;
}

void Uart::writeFifoControl(std::uint8_t value)
{
    FifoKind kind = fifoKind(m_model);
    // The 8250 and the 16450 have no FIFO control register: port 2 only reads as IIR.
    if (kind == FifoKind::none)
        return;
    bool enable = (value & fcrEnable) != 0;
    if (kind == FifoKind::reportedOnly) {
        // The 16550's FIFOs do not work reliably (the 16550A was made to mend them), and a
        // driver that reads 10 in IIR bits 7-6 leaves them off; this model shows the enable
        // bit and goes on byte by byte.
        m_fifosEnabled = enable;
        return;
    }
    if (enable != m_fifosEnabled) {
        bool holdingWasEmpty = m_transmitter.holdingEmpty();
        m_fifosEnabled = enable;
        m_receiver.setFifoMode(enable);
        m_transmitter.setFifoMode(enable);
        noteHoldingEmptied(holdingWasEmpty);
    }
    // The other bits are programmed only together with bit 0. Bits 1 and 2 clear
    // themselves; bit 3 (DMA mode) only changes the RXRDY and TXRDY pins, which a PC serial
    // card leaves unconnected.
    if (!enable)
        return;
    m_receiver.setTriggerLevel(triggerLevelBytes[value >> fcrTriggerShift]);
    if (value & fcrClearReceive)
        m_receiver.clear();
    if (value & fcrClearTransmit) {
        bool holdingWasEmpty = m_transmitter.holdingEmpty();
        m_transmitter.clearHolding();
        noteHoldingEmptied(holdingWasEmpty);
    }
}

void Uart::writeLineControl(std::uint8_t value)
{
    m_lineControl = value;
    updateCharacterTime();
    sendBreak();
    // The line hears of rate and framing once the program leaves the divisor latch, not of
    // the half-written divisor in between; the UART's own timing follows the latch at once.
    if (!divisorLatchSelected())
        sendLineSettings();
}

void Uart::writeModemControl(std::uint8_t value)
{
    bool wasLoopback = loopback();
    m_modemControl = value & mcrWritableBits;
    if (loopback())
        setModemInputs(loopbackInputs());
    else if (wasLoopback)
        setModemInputs(m_line.modemInputs());
    sendModemOutputs();
    sendBreak();
}

void Uart::setDivisorByte(int shift, std::uint8_t value)
{
    auto keptBits = static_cast<std::uint16_t>(m_divisor & ~(byteMask << shift));
    m_divisor = static_cast<std::uint16_t>(keptBits | value << shift);
    updateCharacterTime();
}

// This and updateInterrupt run at every register access, so they are inline.
inline std::uint8_t Uart::pendingInterrupt() const
{
    std::uint8_t enabled = m_interruptEnable;
    if ((enabled & ierLineStatus) && m_receiver.lineErrorPending())
        return iirLineStatus;
    if (enabled & ierReceivedData) {
        if (m_receiver.timeoutPending())
            return iirCharacterTimeout;
        if (m_receiver.reachedTriggerLevel())
            return iirReceivedData;
    }
    if ((enabled & ierTransmitEmpty) && m_holdingEmptyInterrupt)
        return iirTransmitEmpty;
    if ((enabled & ierModemStatus) && m_modemDeltas != 0)
        return iirModemStatus;
    return iirNoInterrupt;
}

// The interrupt output is a level, high while an enabled cause is pending; the 8259 takes
// its rising edge. The line hears only of changes, so a UART whose output is switched off
// leaves a shared IRQ line to the card that drives it, as on the bus.
inline void Uart::updateInterrupt()
{
    bool level = pendingInterrupt() != iirNoInterrupt && interruptOutputConnected();
    if (level == m_irqLevel)
        return;
    m_irqLevel = level;
    m_irq.setLevel(level);
}

// On a PC serial card the OUT2 pin switches the UART's interrupt output onto the bus. In
// loopback the chip holds its modem control pins inactive, OUT2 among them, so no interrupt
// reaches the bus then, although IIR still reports the causes.
bool Uart::interruptOutputConnected() const
{
    return (m_modemControl & mcrOut2) && !loopback();
}

bool Uart::fifosWorking() const
{
    return m_fifosEnabled && fifoKind(m_model) == FifoKind::working;
}

std::uint8_t Uart::fifoStateBits() const
{
    if (!m_fifosEnabled)
        return 0;
    return fifosWorking() ? iirFifo16550A : iirFifo16550;
}

// Worked out again at every change of the divisor or the framing, not at every step.
void Uart::updateCharacterTime()
{
    m_characterTime = uartCharacterTime(m_divisor, m_lineControl);
}

void Uart::setModemInputs(ModemInputs inputs)
{
    if (inputs.cts != m_modemInputs.cts)
        m_modemDeltas |= msrDeltaCts;
    if (inputs.dsr != m_modemInputs.dsr)
        m_modemDeltas |= msrDeltaDsr;
    if (inputs.dcd != m_modemInputs.dcd)
        m_modemDeltas |= msrDeltaDcd;
    if (m_modemInputs.ri && !inputs.ri)
        m_modemDeltas |= msrTrailingEdgeRi;
    m_modemInputs = inputs;
}

ModemInputs Uart::loopbackInputs() const
{
    ModemInputs inputs;
    inputs.cts = (m_modemControl & mcrRts) != 0;
    inputs.dsr = (m_modemControl & mcrDtr) != 0;
    inputs.ri = (m_modemControl & mcrOut1) != 0;
    inputs.dcd = (m_modemControl & mcrOut2) != 0;
    return inputs;
}

// In loopback the chip holds its output pins inactive and its serial output at mark: the
// line sees DTR and RTS off and no break.
UartModemOutputs Uart::modemOutputs() const
{
    UartModemOutputs outputs;
    outputs.dtr = !loopback() && (m_modemControl & mcrDtr);
    outputs.rts = !loopback() && (m_modemControl & mcrRts);
    return outputs;
}

void Uart::sendModemOutputs()
{
    UartModemOutputs outputs = modemOutputs();
    if (m_sentModemOutputs == outputs)
        return;
    m_sentModemOutputs = outputs;
    m_line.setModemOutputs(outputs.dtr, outputs.rts);
}

void Uart::sendBreak()
{
    bool breakOn = !loopback() && (m_lineControl & lcrBreak);
    if (breakOn == m_sentBreak)
        return;
    m_sentBreak = breakOn;
    m_line.setBreak(breakOn);
}

void Uart::sendLineSettings()
{
    LineSettings settings;
    settings.divisor = m_divisor;
    settings.lineControl = m_lineControl & lcrFramingBits;
    if (m_sentLineSettings && m_sentLineSettings->divisor == settings.divisor
        && m_sentLineSettings->lineControl == settings.lineControl)
        return;
    m_sentLineSettings = settings;
    m_line.setLineSettings(settings);
}

void Uart::step(Nanoseconds now)
{
    Nanoseconds previousStepAt = m_lastStepAt;
    m_lastStepAt = now;
    if (!loopback())
        setModemInputs(m_line.modemInputs());
    receiveFromLine(now, previousStepAt);
    advanceTransmitter(now);
    m_receiver.checkTimeout(now, characterTime());
    updateInterrupt();
}

std::optional<Nanoseconds> Uart::nextDeadline() const
{
    std::optional<Nanoseconds> deadline = m_transmitter.nextEventAt(pacing(), m_lastStepAt);
    auto consider = [&deadline](std::optional<Nanoseconds> moment) {
        if (moment && (!deadline || *moment < *deadline))
            deadline = moment;
    };
    // Whether the line has a character ready is the line's to know; waking once for
    // nothing after the last one costs less than asking it.
    if (pacing() == LinePacing::paced && !loopback() && m_receiverFreeAt > m_lastStepAt)
        consider(m_receiverFreeAt);
    consider(m_receiver.timeoutAt(characterTime(), m_lastStepAt));
    if (m_spaceSince && !m_spaceTakenAsBreak)
        consider(*m_spaceSince + characterTime());
    return deadline;
}

void Uart::receiveFromLine(Nanoseconds now, Nanoseconds previousStepAt)
{
    if (loopback()) {
        discardLineInput();
        m_spaceSince.reset();
        m_spaceTakenAsBreak = false;
        return;
    }
    timeHeldSpace(now);
    if (pacing() == LinePacing::paced) {
        // A paced line brings a character every character time whether or not the last
        // one was read, which is where overruns come from. It brings at most one per step
        // as well: steps are the only moments at which the program can read, and two
        // characters in one step would overrun where the real machine had served an
        // interrupt between them.
        if (m_receiverFreeAt > now)
            return;
        if (std::optional<ReceivedCharacter> character = nextFromLine()) {
            // A receiver that was still busy at the last step takes the next character
            // of a stream straight after the last one, however late this step comes; one
            // that had been idle since takes it as it arrives.
            Nanoseconds arrivedAt = m_receiverFreeAt > previousStepAt ? m_receiverFreeAt : now;
            m_receiver.receive(*character, arrivedAt);
            m_receiverFreeAt = arrivedAt + characterTime();
        }
        return;
    }
    // On a real line a character arrives whether or not there is room for it. The host
    // line can wait, so an unpaced line gives only what there is room for, and a program
    // slower than the real machine loses nothing. On a real line the next FIFO-full takes
    // as many character times as it has characters, and the program runs meanwhile; an
    // unpaced line has no character time, so it brings nothing while an interrupt routine
    // runs. The routine takes what the receiver holds and returns, and the program's own
    // code runs between two FIFO-fulls of a flood, as on a real port.
    if (m_interruptRoutineRunning)
        return;
    while (m_receiver.hasRoom()) {
        std::optional<ReceivedCharacter> character = nextFromLine();
        if (!character)
            return;
        m_receiver.receive(*character, now);
    }
}

// The receiver sees a break only when its input has stayed at space for a whole character
// time, start bit to stop bits; a shorter space (a driver's probe that sets LCR's break
// bit for a moment) leaves no trace. The space is taken in once, however long it lasts, as
// the one zero character with BI that the chip loads. A step stamps the moment it first
// sees the space, as it stamps every other change the line brings.
void Uart::timeHeldSpace(Nanoseconds now)
{
    if (!m_line.heldAtSpace()) {
        m_spaceSince.reset();
        m_spaceTakenAsBreak = false;
        return;
    }
    if (!m_spaceSince)
        m_spaceSince = now;
    if (m_spaceTakenAsBreak || now - *m_spaceSince < characterTime())
        return;
    m_receiver.receive(ReceivedCharacter { 0, lsrBreak }, now);
    m_spaceTakenAsBreak = true;
}

// A break comes in as the receiver assembles it: a zero character with BI.
std::optional<ReceivedCharacter> Uart::nextFromLine()
{
    if (m_line.takeBreak())
        return ReceivedCharacter { 0, lsrBreak };
    if (std::optional<std::uint8_t> byte = m_line.receiveByte())
        return ReceivedCharacter { *byte, 0 };
    return std::nullopt;
}

// In loopback the receiver's input is cut off from the line: what the far side sends
// meanwhile is lost, as on the chip.
void Uart::discardLineInput()
{
    while (m_line.receiveByte().has_value()) { }
    while (m_line.takeBreak()) { }
}

// The far end of the shift register: the line, or in loopback the chip's own receiver.
class Uart::ShiftedOut final : public UartTransmitter::Sink {
public:
    ShiftedOut(Uart& uart, Nanoseconds now)
        : m_uart(uart)
        , m_now(now)
    {
    }
    bool take(std::uint8_t byte) override
    {
        if (!m_uart.loopback())
            return m_uart.m_line.transmitByte(byte);
        m_uart.m_receiver.receive(ReceivedCharacter { byte, 0 }, m_now);
        return true;
    }

private:
    Uart& m_uart;
    Nanoseconds m_now;
};

void Uart::advanceTransmitter(Nanoseconds now)
{
    bool holdingWasEmpty = m_transmitter.holdingEmpty();
    ShiftedOut sink(*this, now);
    m_transmitter.advance(now, characterTime(), pacing(), sink);
    noteHoldingEmptied(holdingWasEmpty);
}

void Uart::noteHoldingEmptied(bool wasEmpty)
{
    if (!wasEmpty && m_transmitter.holdingEmpty())
        m_holdingEmptyInterrupt = true;
}

} // namespace pc
