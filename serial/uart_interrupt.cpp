#include "serial/uart_interrupt.h"

#include "pc/pc.h"
#include "serial/pic_registers.h"
#include "serial/port_table.h"
#include "serial/uart_access.h"
#include "serial/uart_flow.h"

namespace serial {

using namespace uart;

namespace {

void serveEntry(int entry)
{
    uartInterrupt(serialLibrary().portRegistry[entry]);
}

void serveModemStatus(PortRecord* port)
{
    // The change bits stay set until a reader clears them.
    port->msr = static_cast<std::uint8_t>(readUart(port->base, regModemStatus) | (port->msr & msrStickyChanges));
    // A line that held sending may have come back. A transmitter still busy gets its next
    // character from its own interrupt: feeding it from here would wait for it with
    // interrupts off, for ever on a line that takes nothing.
    if (port->outCount > 0 && port->txIdle)
        transmitNext(port);
}

void serveTransmitEmpty(PortRecord* port)
{
    port->txIdle = true;
    port->lsr |= readUart(port->base, regLineStatus);
    if (port->outCount > 0 && port->txBlocked == txNotBlocked) {
        transmitNext(port);
        return;
    }
    writeUart(port->base, regInterruptEnable, ierActive);
    port->txIntOn = false;
}

// Obeys XON and XOFF from the remote side; true when ch was one of them.
bool tookFlowCharacter(PortRecord* port, std::uint8_t ch)
{
    if ((port->swFlowOptions & swFlowObeyXoff) == 0)
        return false;
    if (ch == port->xoffChar) {
        port->xoffReceived = true;
        return true;
    }
    if (ch == port->xonChar) {
        port->xoffReceived = false;
        if (port->outCount > 0)
            transmitNext(port);
        return true;
    }
    return false;
}

// Asks the remote side to stop before the receive buffer fills: XOFF, and the receive
// flow lines leave their ready level. Both are compared before the character is stored.
void throttleReceiving(PortRecord* port)
{
    if ((port->swFlowOptions & swFlowSendXoff) != 0 && port->inCount >= port->xoffThreshold && !port->xoffSent) {
        port->xoffSent = true;
        sendByteNow(port, port->xoffChar);
    }
    if (port->hwRxLines != 0 && port->inCount >= port->hwOffThreshold && !port->rxThrottled) {
        port->mcr ^= port->hwRxLines;
        port->rxThrottled = true;
        writeUart(port->base, regModemControl, port->mcr);
    }
}

// False when the buffer was full and the character was dropped.
bool storeReceived(PortRecord* port, std::uint8_t ch)
{
    if (port->inCount >= port->inSize) {
        ++port->overflowCount;
        return false;
    }
    *port->inHead = ch;
    ++port->inCount;
    if (++port->inHead == port->inEnd)
        port->inHead = port->inBuf;
    return true;
}

void serveReceivedData(PortRecord* port, std::uint8_t iir)
{
    bool fifoMode = (iir & iirFifoMask) != 0;
    for (;;) {
        std::uint8_t ch = readUart(port->base, regData);
        if (!tookFlowCharacter(port, ch)) {
            throttleReceiving(port);
            if (!storeReceived(port, ch))
                return;
        }
        if (!fifoMode)
            return;
        // In FIFO mode the rest of the FIFO comes in the same round.
        std::uint8_t lineStatus = readUart(port->base, regLineStatus);
        port->lsr |= lineStatus;
        if ((lineStatus & lsrDataReady) == 0)
            return;
    }
}

void serveCause(PortRecord* port, std::uint8_t iir)
{
    switch (iir & iirCauseMask) {
    case iirModemStatus:
        serveModemStatus(port);
        break;
    case iirTransmitEmpty:
        serveTransmitEmpty(port);
        break;
    case iirReceivedData:
        serveReceivedData(port, iir);
        break;
    case iirLineStatus:
        port->lsr |= readUart(port->base, regLineStatus);
        break;
    }
}

void endOfInterrupt(const PortRecord* port)
{
    if ((port->options & optSlavePic) != 0)
        pc::outPort(pic::slaveCommandPort, pic::nonSpecificEndOfInterrupt);
    pc::outPort(pic::masterCommandPort, pic::nonSpecificEndOfInterrupt);
}

} // namespace

void interruptEntry1()
{
    serveEntry(1);
}

void interruptEntry2()
{
    serveEntry(2);
}

void interruptEntry3()
{
    serveEntry(3);
}

void interruptEntry4()
{
    serveEntry(4);
}

void uartInterrupt(PortRecord* port)
{
    ++port->interruptsServed;
    // The UART's line is a level and the 8259 latches its rising edge: every cause must be
    // served before the end of interrupt, or the line stays high and no edge comes again.
    for (std::uint8_t iir = readUart(port->base, regInterruptId); (iir & iirNoInterrupt) == 0;
         iir = readUart(port->base, regInterruptId))
        serveCause(port, iir);
    endOfInterrupt(port);
    // Taking IER through 0 drops the line and raises it again for a cause that came in
    // since the last IIR read, so the 8259 sees a new edge (not done on an 8250B).
    if (!port->is8250B) {
        std::uint8_t enabled = readUart(port->base, regInterruptEnable);
        writeUart(port->base, regInterruptEnable, ierOff);
        writeUart(port->base, regInterruptEnable, enabled);
    }
}

void pollModemStatus(PortRecord* port)
{
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    serveModemStatus(port);
    pc::restoreInterrupts(flag);
}

void startTransmit(PortRecord* port)
{
    if (port->txIdle)
        transmitNext(port);
}

void transmitNext(PortRecord* port)
{
    if (((port->msr ^ port->hwTxLevels) & port->hwTxMask) != 0) {
        port->txBlocked = txBlockedByLines;
        return;
    }
    if ((port->swFlowOptions & swFlowObeyXoff) != 0) {
        port->txBlocked = txBlockedByXoff;
        if (port->xoffReceived)
            return;
    }
    writeUart(port->base, regInterruptEnable, ierActiveSending);
    port->txIntOn = true;
    sendByteNow(port, *port->outTail);
    port->txBlocked = txNotBlocked;
    --port->outCount;
    if (++port->outTail == port->outEnd)
        port->outTail = port->outBuf;
}

void sendByteNow(PortRecord* port, std::uint8_t byte)
{
    if (port->txIntOn)
        port->txIdle = false;
    for (;;) {
        // Each read of LSR clears its error bits; they are kept for getChar here as well,
        // as at every other read of it.
        std::uint8_t lineStatus = readUart(port->base, regLineStatus);
        port->lsr |= lineStatus;
        if ((lineStatus & lsrTransmitHoldingEmpty) != 0)
            break;
    }
    writeUart(port->base, regData, byte);
}

} // namespace serial
