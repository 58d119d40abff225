#include "serial/uart_flow.h"

#include "pc/pc.h"
#include "serial/port_table.h"
#include "serial/uart_interrupt.h"
#include "serial/uart_registers.h"

namespace serial {

using namespace uart;

namespace {

inline constexpr std::uint16_t lowestFlowThreshold = 10;

bool thresholdsValid(const PortRecord* port, std::uint16_t offThreshold, std::uint16_t onThreshold)
{
    return inRange(offThreshold, lowestFlowThreshold, port->inSize)
        && inRange(onThreshold, lowestFlowThreshold, offThreshold);
}

// Which of CTS and DSR gate sending, and the level each must have.
void setSendingGates(PortRecord* port, std::uint16_t options)
{
    port->hwTxLevels = 0;
    port->hwTxMask = 0;
    if ((options & hwFlowDsrGates) != 0) {
        port->hwTxMask |= msrDsr;
        if ((options & hwFlowDsrReadyLow) == 0)
            port->hwTxLevels |= msrDsr;
    }
    if ((options & hwFlowCtsGates) != 0) {
        port->hwTxMask |= msrCts;
        if ((options & hwFlowCtsReadyLow) == 0)
            port->hwTxLevels |= msrCts;
    }
}

// Which of DTR and RTS throttle receiving, and the level at which each says "ready".
void setThrottleLines(PortRecord* port, std::uint16_t options)
{
    port->hwRxReadyLevels = 0;
    port->hwRxLines = 0;
    if ((options & hwFlowDtrThrottles) != 0) {
        port->hwRxLines |= mcrDtr;
        if ((options & hwFlowDtrReadyLow) == 0)
            port->hwRxReadyLevels |= mcrDtr;
    }
    if ((options & hwFlowRtsThrottles) != 0) {
        port->hwRxLines |= mcrRts;
        if ((options & hwFlowRtsReadyLow) == 0)
            port->hwRxReadyLevels |= mcrRts;
    }
}

FlowState combinedState(bool sendingHeld, bool receivingThrottled)
{
    if (sendingHeld && receivingThrottled)
        return flowBothHeld;
    if (sendingHeld)
        return flowSendingHeld;
    if (receivingThrottled)
        return flowReceivingThrottled;
    return flowNothingHeld;
}

} // namespace

void setHardwareFlow(
    PortRecord* port, bool enable, std::uint16_t offThreshold, std::uint16_t onThreshold, std::uint16_t options)
{
    portStatus() = portStatusCode::success;
    if (!enable) {
        // The lines stay as they are; nothing raises them again.
        port->hwRxLines = 0;
        port->hwTxMask = 0;
        return;
    }
    if (options == 0) {
        portTable().reportPortError(port, portStatusCode::flowWithoutOption);
        return;
    }
    if (!thresholdsValid(port, offThreshold, onThreshold)) {
        portTable().reportPortError(port, portStatusCode::badFlowThreshold);
        return;
    }
    setSendingGates(port, options);
    setThrottleLines(port, options);
    port->hwOffThreshold = offThreshold;
    port->hwOnThreshold = onThreshold;
}

std::uint8_t hardwareFlowState(PortRecord* port)
{
    if (port->hwRxLines == 0 && port->hwTxMask == 0)
        return flowOff;
    return combinedState(port->txBlocked == txBlockedByLines, port->rxThrottled);
}

void setSoftwareFlow(
    PortRecord* port, bool enable, std::uint16_t xoffThreshold, std::uint16_t xonThreshold, std::uint8_t options)
{
    portStatus() = portStatusCode::success;
    if (!enable) {
        port->swFlowOptions = 0;
        return;
    }
    if ((options & swFlowSendXoff) != 0 && !thresholdsValid(port, xoffThreshold, xonThreshold)) {
        portTable().reportPortError(port, portStatusCode::badFlowThreshold);
        return;
    }
    port->swFlowOptions = options;
    port->xoffThreshold = xoffThreshold;
    port->xonThreshold = xonThreshold;
    port->xoffReceived = false;
    port->xoffSent = false;
}

std::uint8_t softwareFlowState(PortRecord* port)
{
    if (port->swFlowOptions == 0)
        return flowOff;
    return combinedState(port->xoffReceived, port->xoffSent);
}

void setFlowChars(PortRecord* port, std::uint8_t xonChar, std::uint8_t xoffChar, bool resume)
{
    if (resume && port->xoffReceived) {
        port->xoffReceived = false;
        if (port->outCount > 0) {
            pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
            startTransmit(port);
            pc::restoreInterrupts(flag);
        }
    }
    if (xonChar != xoffChar) {
        port->xonChar = xonChar;
        port->xoffChar = xoffChar;
    }
}

} // namespace serial
