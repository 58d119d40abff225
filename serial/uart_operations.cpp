#include "serial/uart_operations.h"

#include <array>

#include "pc/pc.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"
#include "serial/tick_timer.h"
#include "serial/uart_access.h"
#include "serial/uart_flow.h"
#include "serial/uart_interrupt.h"

namespace serial {

using namespace uart;

namespace {

inline constexpr std::array<std::uint8_t, 5> parityBits { 0x00, lcrParityOdd, lcrParityEven, lcrParityMark,
    lcrParitySpace };
inline constexpr std::uint8_t lowestDataBits = 5;
inline constexpr std::uint8_t oneStopBit = 1;
inline constexpr std::uint8_t twoStopBits = 2;
inline constexpr int transmitterEmptyPolls = 30000;
inline constexpr std::uint8_t noCharacterValue = 255;
inline constexpr std::uint8_t breakCharacter = 0x00;
inline constexpr std::uint8_t byteBits = 8;
// What may stand in the UART before a break's NUL has gone out: a full transmit FIFO, the
// shift register, and the NUL itself.
inline constexpr std::uint32_t breakCharacters = 16 + 1 + 1;
// A timer counts whole ticks, so the wait gets one more either side.
inline constexpr std::int32_t breakMarginTicks = 2;

std::uint16_t reported(std::uint16_t baseCode)
{
    return static_cast<std::uint16_t>(baseCode + portStatusCode::reportedOffset);
}

void advance(std::uint8_t*& position, std::uint8_t* start, const std::uint8_t* end)
{
    if (++position == end)
        position = start;
}

// False when the timer ran out first.
bool waitForLineStatus(std::uint16_t base, std::uint8_t bit, TickTimer timer)
{
    while ((readUart(base, regLineStatus) & bit) == 0) {
        if (timerExpired(timer))
            return false;
    }
    return true;
}

// Codes outside their ranges are not refused, but they must not reach the divisor latch
// or break bits: a parity code with no entry means none, and the data bits keep to their
// two bits.
std::uint8_t lineControlOf(std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits)
{
    std::uint8_t parityPart = parity < parityBits.size() ? parityBits[parity] : parityBits[0];
    auto dataPart = static_cast<std::uint8_t>((dataBits - lowestDataBits) & lcrWordLengthBits);
    auto bits = static_cast<std::uint8_t>(parityPart | dataPart);
    if (stopBits == twoStopBits)
        bits |= lcrTwoStopBits;
    return bits;
}

std::uint8_t parityOf(std::uint8_t lineControl)
{
    if ((lineControl & lcrParityEnable) == 0)
        return 0;
    for (std::uint8_t code = 1; code < parityBits.size(); ++code) {
        if ((lineControl & lcrParityMask) == parityBits[code])
            return code;
    }
    return 0;
}

void writeDivisor(std::uint16_t base, std::uint16_t divisor, std::uint8_t lineControl)
{
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    writeUart(base, regLineControl, lcrDivisorLatch);
    writeUart(base, regDivisorLow, static_cast<std::uint8_t>(divisor));
    writeUart(base, regDivisorHigh, static_cast<std::uint8_t>(divisor >> byteBits));
    writeUart(base, regLineControl, lineControl);
    pc::restoreInterrupts(flag);
}

struct HardwareLine {
    std::uint16_t divisor;
    std::uint8_t lineControl;
};

HardwareLine readHardwareLine(std::uint16_t base)
{
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    // The divisor latch must not be opened under a character still being shifted out.
    for (int poll = 0; poll < transmitterEmptyPolls; ++poll) {
        if ((readUart(base, regLineStatus) & lsrTransmitterEmpty) != 0)
            break;
    }
    HardwareLine line { 0, readUart(base, regLineControl) };
    writeUart(base, regLineControl, lcrDivisorLatch);
    std::uint8_t low = readUart(base, regDivisorLow);
    std::uint8_t high = readUart(base, regDivisorHigh);
    line.divisor = static_cast<std::uint16_t>(high << byteBits | low);
    writeUart(base, regLineControl, line.lineControl);
    pc::restoreInterrupts(flag);
    return line;
}

// The line error the next getChar reports, cleared as it is taken, else a receive
// overflow; 0 when there is nothing to report.
std::uint16_t takeReceiveCondition(PortRecord* port)
{
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    std::uint16_t condition = portStatusCode::success;
    if ((port->lsr & lsrOverrun) != 0)
        condition = portStatusCode::receiverOverrun;
    else if ((port->lsr & lsrParityError) != 0)
        condition = portStatusCode::parityError;
    else if ((port->lsr & lsrFramingError) != 0)
        condition = portStatusCode::framingError;
    if (condition != portStatusCode::success) {
        port->lsr = static_cast<std::uint8_t>(port->lsr & ~lsrLineErrors);
    } else if (port->overflowCount > 0) {
        condition = portStatusCode::bufferOverflow;
        port->overflowCount = 0;
    }
    pc::restoreInterrupts(flag);
    return condition;
}

// Once getChar has made room, the remote side may send again.
void releaseReceiving(PortRecord* port)
{
    if (port->hwRxLines != 0 && port->rxThrottled && port->inCount < port->hwOnThreshold) {
        port->mcr ^= port->hwRxLines;
        writeUart(port->base, regModemControl, port->mcr);
        port->rxThrottled = false;
    }
    if (port->swFlowOptions != 0 && port->xoffSent && port->inCount < port->xonThreshold) {
        port->xoffSent = false;
        // The interrupt routine must not write the transmitter between the test and the write.
        pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
        sendByteNow(port, port->xonChar);
        pc::restoreInterrupts(flag);
    }
}

void reportNoCharacter(PortRecord* port, std::uint8_t& ch)
{
    ch = noCharacterValue;
    portTable().reportPortError(port, reported(portStatusCode::noCharacter));
    portStatus() = portStatusCode::noCharacter;
}

// Each flow line goes back to its ready level; the other line keeps its state.
void raiseThrottledLines(PortRecord* port)
{
    bool dtr = (port->mcr & mcrDtr) != 0;
    bool rts = (port->mcr & mcrRts) != 0;
    if ((port->hwRxLines & mcrDtr) != 0) {
        dtr = (port->hwRxReadyLevels & mcrDtr) != 0;
        setModemControl(port, dtr, rts);
    }
    if ((port->hwRxLines & mcrRts) != 0) {
        rts = (port->hwRxReadyLevels & mcrRts) != 0;
        setModemControl(port, dtr, rts);
    }
}

} // namespace

void setLine(PortRecord* port, std::int32_t baud, std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits)
{
    portStatus() = portStatusCode::success;
    if (baud != 0) {
        if (baud < lowestBaud || baud > highestBaud) {
            portTable().reportPortError(port, portStatusCode::badBaudRate);
            return;
        }
        writeDivisor(port->base, static_cast<std::uint16_t>(divisorClockBaud / baud), port->lcr);
        port->baud = baud;
    }
    port->lcr = lineControlOf(parity, dataBits, stopBits);
    writeUart(port->base, regLineControl, port->lcr);
    port->parity = parity;
    port->dataBits = dataBits;
    port->stopBits = stopBits;
    if (baud != 0) {
        port->lsr = readUart(port->base, regLineStatus);
        port->msr = readUart(port->base, regModemStatus);
        readUart(port->base, regData);
        readUart(port->base, regInterruptId);
    }
}

void getLine(PortRecord* port, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& dataBits, std::uint8_t& stopBits,
    bool fromHardware)
{
    portStatus() = portStatusCode::success;
    if (fromHardware) {
        HardwareLine line = readHardwareLine(port->base);
        port->baud = line.divisor == 0 ? divisorClockBaud : divisorClockBaud / line.divisor;
        port->dataBits = static_cast<std::uint8_t>((line.lineControl & lcrWordLengthBits) + lowestDataBits);
        port->stopBits = (line.lineControl & lcrTwoStopBits) != 0 ? twoStopBits : oneStopBit;
        port->parity = parityOf(line.lineControl);
    }
    baud = port->baud;
    parity = port->parity;
    dataBits = port->dataBits;
    stopBits = port->stopBits;
}

void setModemControl(PortRecord* port, bool dtr, bool rts)
{
    portStatus() = portStatusCode::success;
    port->mcr = static_cast<std::uint8_t>(mcrOut2 | (dtr ? mcrDtr : 0) | (rts ? mcrRts : 0));
    writeUart(port->base, regModemControl, port->mcr);
}

void getModemControl(PortRecord* port, bool& dtr, bool& rts)
{
    portStatus() = portStatusCode::success;
    port->mcr = readUart(port->base, regModemControl);
    dtr = (port->mcr & mcrDtr) != 0;
    rts = (port->mcr & mcrRts) != 0;
}

void getChar(PortRecord* port, std::uint8_t& ch)
{
    portStatus() = portStatusCode::success;
    if (port->inCount == 0) {
        reportNoCharacter(port, ch);
        return;
    }
    ch = *port->inTail;
    advance(port->inTail, port->inBuf, port->inEnd);
    // One indivisible decrement: the interrupt routine only ever increments it.
    --port->inCount;
    portStatus() = takeReceiveCondition(port);
    if (portStatus() != portStatusCode::success)
        portTable().reportPortError(port, reported(portStatus()));
    releaseReceiving(port);
}

void peekChar(PortRecord* port, std::uint8_t& ch, std::uint16_t position)
{
    portStatus() = portStatusCode::success;
    // Positions count from 1; 0 names no character.
    if (position == 0 || port->inCount < position) {
        reportNoCharacter(port, ch);
        return;
    }
    std::size_t offset = static_cast<std::size_t>(port->inTail - port->inBuf) + position - 1;
    if (offset >= port->inSize)
        offset -= port->inSize;
    ch = port->inBuf[offset];
}

void putChar(PortRecord* port, std::uint8_t ch)
{
    portStatus() = portStatusCode::success;
    if (!port->txBuffered) {
        if ((readUart(port->base, regLineStatus) & lsrTransmitHoldingEmpty) != 0)
            writeUart(port->base, regData, ch);
        else
            portTable().reportPortError(port, reported(portStatusCode::bufferOverflow));
        return;
    }
    if (port->outCount >= port->outSize) {
        portTable().reportPortError(port, reported(portStatusCode::bufferOverflow));
        return;
    }
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    *port->outHead = ch;
    ++port->outCount;
    advance(port->outHead, port->outBuf, port->outEnd);
    startTransmit(port);
    pc::restoreInterrupts(flag);
}

bool charReady(PortRecord* port)
{
    return port->inCount > 0;
}

bool transmitReady(PortRecord* port)
{
    if (port->txBuffered)
        return port->outCount < port->outSize;
    return (readUart(port->base, regLineStatus) & lsrTransmitHoldingEmpty) != 0;
}

// A transmitter that never empties (a line that takes nothing, a UART that is not there)
// must not hold the program with interrupts off: the waits get as long as the UART could
// need at the port's rate, and when that runs out the break is given up, LCR put back
// and the time-out reported.
void sendBreak(PortRecord* port)
{
    portStatus() = portStatusCode::success;
    TickTimer timer;
    setTimer(timer, ticksToSend(port, breakCharacters) + breakMarginTicks);
    std::uint8_t lineControl = readUart(port->base, regLineControl);
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    // The break lasts as long as the UART takes to shift out one NUL.
    bool sent = waitForLineStatus(port->base, lsrTransmitHoldingEmpty, timer);
    if (sent) {
        writeUart(port->base, regData, breakCharacter);
        sent = waitForLineStatus(port->base, lsrTransmitHoldingEmpty, timer);
    }
    if (sent) {
        writeUart(port->base, regLineControl, static_cast<std::uint8_t>(lineControl | lcrBreak));
        sent = waitForLineStatus(port->base, lsrTransmitterEmpty, timer);
    }
    writeUart(port->base, regLineControl, lineControl);
    pc::restoreInterrupts(flag);
    if (!sent)
        portTable().reportPortError(port, reported(portStatusCode::waitTimedOut));
}

std::uint8_t readLineStatus(PortRecord* port)
{
    port->lsr = readUart(port->base, regLineStatus);
    return port->lsr;
}

std::uint8_t getModemStatus(PortRecord* port)
{
    return port->msr;
}

void bufferCounts(
    PortRecord* port, std::uint16_t& inFree, std::uint16_t& outFree, std::uint16_t& inUsed, std::uint16_t& outUsed)
{
    inFree = static_cast<std::uint16_t>(port->inSize - port->inCount);
    outFree = static_cast<std::uint16_t>(port->outSize - port->outCount);
    inUsed = port->inCount;
    outUsed = port->outCount;
}

void flushBuffers(PortRecord* port, bool flushInput, bool flushOutput)
{
    if (flushInput) {
        pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
        port->inTail = port->inHead;
        port->inCount = 0;
        pc::restoreInterrupts(flag);
        if (port->rxThrottled) {
            port->rxThrottled = false;
            raiseThrottledLines(port);
        }
        if (port->swFlowOptions != 0 && port->xoffSent) {
            port->xoffSent = false;
            putChar(port, port->xonChar);
        }
    }
    if (flushOutput) {
        pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
        port->outTail = port->outHead;
        port->outCount = 0;
        pc::restoreInterrupts(flag);
    }
}

} // namespace serial
