#include "serial/port_operations.h"

#include <algorithm>

#include "pc/pc.h"
#include "serial/port_table.h"
#include "serial/uart_registers.h"

namespace serial {

namespace {
inline constexpr std::uint8_t keepAllModemBits = 0xFF;
inline constexpr std::int64_t secondsPerDay = 86400;
inline constexpr std::uint32_t startBits = 1;

bool isWaitEnding(std::uint16_t status)
{
    std::uint16_t base = status % portStatusCode::reportedOffset;
    return base == portStatusCode::waitTimedOut || base == portStatusCode::waitAborted;
}
} // namespace

bool timedOutOrAborted(PortRecord* port, TickTimer timer)
{
    if (timerExpired(timer)) {
        portStatus() = portStatusCode::waitTimedOut;
        return true;
    }
    if (port->abortFunc != nullptr && port->abortFunc()) {
        portStatus() = portStatusCode::waitAborted;
        return true;
    }
    return false;
}

void waitForDrain(PortRecord* port, std::uint16_t ticks)
{
    portStatus() = portStatusCode::success;
    TickTimer timer;
    setTimer(timer, ticks);
    // Each tick read is an interrupt window, so the interrupt routine empties the buffer
    // while this loop watches it.
    while (portStatus() == portStatusCode::success && port->outCount != 0 && !timedOutOrAborted(port, timer)) { }
    if (isWaitEnding(portStatus())) {
        auto base = static_cast<std::uint16_t>(portStatus() % portStatusCode::reportedOffset);
        portTable().reportPortError(port, static_cast<std::uint16_t>(base + portStatusCode::reportedOffset));
    }
}

std::uint16_t outputFree(PortRecord* port)
{
    std::uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    portTable().bufferCounts(port, inFree, outFree, inUsed, outUsed);
    return outFree;
}

std::uint16_t outputQueued(PortRecord* port)
{
    std::uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    portTable().bufferCounts(port, inFree, outFree, inUsed, outUsed);
    return outUsed;
}

// The tick rate is a day's ticks over a day's seconds (about 18.2065 a second).
std::int32_t ticksToSend(PortRecord* port, std::uint32_t characters)
{
    if (port->baud <= 0)
        return 0;
    std::uint32_t bits = startBits + port->dataBits + (port->parity != 0 ? 1U : 0U) + port->stopBits;
    std::int64_t lineBits = std::int64_t { characters } * bits;
    std::int64_t perTick = std::int64_t { port->baud } * secondsPerDay;
    std::int64_t ticks = (lineBits * ticksPerDay + perTick - 1) / perTick;
    return static_cast<std::int32_t>(std::min<std::int64_t>(ticks, ticksPerDay));
}

bool transmitInterruptMissing(PortRecord* port)
{
    if (outputQueued(port) == 0 || port->txBlocked != 0)
        return false;
    return (portTable().readLineStatus(port) & uart::lsrTransmitHoldingEmpty) != 0;
}

void setDtr(PortRecord* port, bool state)
{
    portTable().setModemControl(port, state, (port->mcr & uart::mcrRts) != 0);
}

void setRts(PortRecord* port, bool state)
{
    portTable().setModemControl(port, (port->mcr & uart::mcrDtr) != 0, state);
}

std::uint8_t readModemStatus(PortRecord* port, std::uint8_t keepMask)
{
    // The interrupt routine stores msr; each step is kept whole against it.
    pc::InterruptFlag saved = pc::saveAndDisableInterrupts();
    port->msr = portTable().getModemStatus(port);
    pc::restoreInterrupts(saved);
    std::uint8_t result = port->msr;
    saved = pc::saveAndDisableInterrupts();
    port->msr &= keepMask;
    pc::restoreInterrupts(saved);
    return result;
}

bool carrierDetect(PortRecord* port)
{
    return (readModemStatus(port, keepAllModemBits) & uart::msrDcd) != 0;
}

bool carrierDetectNow(PortRecord* port)
{
    // The count is the interrupt routine's, a word read whole.
    std::uint16_t served = port->interruptsServed;
    if (served == port->interruptsSeenByWatch && port->pollModemStatus != nullptr)
        port->pollModemStatus(port);
    port->interruptsSeenByWatch = served;
    return carrierDetect(port);
}

void clearPortOptions(PortRecord* port, std::uint16_t bits)
{
    port->options &= static_cast<std::uint16_t>(~(bits & ~optSlavePic));
}

} // namespace serial
