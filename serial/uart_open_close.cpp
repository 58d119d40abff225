#include "serial/uart_open_close.h"

#include <new>

#include "pc/pc.h"
#include "serial/pic_registers.h"
#include "serial/port_table.h"
#include "serial/uart_access.h"
#include "serial/uart_detect.h"
#include "serial/uart_interrupt.h"
#include "serial/uart_layer.h"
#include "serial/uart_operations.h"

namespace serial {

using namespace uart;

namespace {

inline constexpr std::uint8_t xonDefault = 0x11;
inline constexpr std::uint8_t xoffDefault = 0x13;

// The record and its two buffers, from the heap; nil when an allocation gave nil.
PortRecord* allocatePort(std::uint16_t inSize, std::uint16_t outSize)
{
    void* memory = nullptr;
    if (!tryAlloc(memory, sizeof(PortRecord)))
        return nullptr;
    auto* port = new (memory) PortRecord {};
    void* inMemory = nullptr;
    void* outMemory = nullptr;
    bool buffersAllocated = tryAlloc(inMemory, inSize) && tryAlloc(outMemory, outSize);
    port->inBuf = static_cast<std::uint8_t*>(inMemory);
    port->outBuf = static_cast<std::uint8_t*>(outMemory);
    port->inSize = inSize;
    port->outSize = outSize;
    if (buffersAllocated)
        return port;
    freeAndNil(inMemory, inSize);
    freeAndNil(memory, sizeof(PortRecord));
    return nullptr;
}

// Gives the buffers and the record back to the heap; registry and interrupt entry are the
// caller's business.
void freePort(PortRecord*& port)
{
    void* inMemory = port->inBuf;
    void* outMemory = port->outBuf;
    freeAndNil(inMemory, port->inSize);
    freeAndNil(outMemory, port->outSize);
    void* memory = port;
    freeAndNil(memory, sizeof(PortRecord));
    port = nullptr;
}

// The first free registry entry and the first free interrupt entry; false when either
// runs out. Both are given back together, so the two numbers always agree.
bool registerPort(PortRecord* port)
{
    SerialLibrary& library = serialLibrary();
    UartLayer& layer = uartLayer();
    for (int entry = 1; entry <= registrySize; ++entry) {
        if (library.portRegistry[entry] != nullptr)
            continue;
        for (int interrupt = 1; interrupt <= interruptEntryCount; ++interrupt) {
            if (layer.interruptEntryInUse[interrupt])
                continue;
            layer.interruptEntryInUse[interrupt] = true;
            port->entryNumber = static_cast<std::uint8_t>(interrupt);
            port->registryIndex = static_cast<std::uint8_t>(entry);
            library.portRegistry[entry] = port;
            return true;
        }
        return false;
    }
    return false;
}

void unregisterPort(const PortRecord* port)
{
    uartLayer().interruptEntryInUse[port->entryNumber] = false;
    serialLibrary().portRegistry[port->registryIndex] = nullptr;
}

void initialiseRecord(PortRecord* port, std::uint16_t inSize, std::uint16_t outSize)
{
    port->swFlowOptions = 0;
    port->xoffReceived = false;
    port->xoffSent = false;
    port->hwRxLines = 0;
    port->hwTxMask = 0;
    port->rxThrottled = false;
    port->txBlocked = 0;
    port->xonChar = xonDefault;
    port->xoffChar = xoffDefault;
    port->inSize = inSize;
    port->outSize = outSize;
    port->inCount = 0;
    port->outCount = 0;
    port->overflowCount = 0;
    port->inHead = port->inTail = port->inBuf;
    port->inEnd = port->inBuf + inSize;
    port->outHead = port->outTail = port->outBuf;
    port->outEnd = port->outBuf + outSize;
    port->options = defaultPortOptions;
    port->txIdle = true;
    port->txBuffered = true;
    port->txIntOn = false;
    port->closeProc = closePort;
    port->errorProc = noErrorProc;
    port->errorData = nullptr;
    port->abortFunc = noAbort;
    port->pollModemStatus = pollModemStatus;
    port->plainStatusCodes = false;
}

// Reads the UART's line settings and modem control lines into the new record.
void takeUartSettings(PortRecord* port)
{
    port->is8250B = detectUart(port->base, PresenceCheck::skip) == uart8250B;
    constexpr bool fromHardware = true;
    std::int32_t baud = 0;
    std::uint8_t parity = 0, dataBits = 0, stopBits = 0;
    getLine(port, baud, parity, dataBits, stopBits, fromHardware);
    port->lcr = 0;
    bool dtr = false, rts = false;
    getModemControl(port, dtr, rts);
}

struct LineAndModemStatus {
    std::uint8_t lsr;
    std::uint8_t msr;
};

// Reading these four registers clears what the UART still holds pending.
LineAndModemStatus clearPendingCauses(std::uint16_t base)
{
    LineAndModemStatus status { readUartPaced(base, regLineStatus), readUartPaced(base, regModemStatus) };
    readUartPaced(base, regData);
    readUartPaced(base, regInterruptId);
    return status;
}

void takeStatusClearingCauses(PortRecord* port)
{
    LineAndModemStatus status = clearPendingCauses(port->base);
    port->lsr = status.lsr;
    port->msr = status.msr;
}

struct IrqMaskBit {
    std::uint16_t maskPort;
    std::uint8_t bit;
};

IrqMaskBit maskBitOf(std::uint8_t irq)
{
    if (irq < pic::irqLinesPerController)
        return { pic::masterMaskPort, static_cast<std::uint8_t>(1u << irq) };
    return { pic::slaveMaskPort, static_cast<std::uint8_t>(1u << (irq - pic::irqLinesPerController)) };
}

void unmaskIrq(std::uint8_t irq)
{
    IrqMaskBit mask = maskBitOf(irq);
    writePortPaced(mask.maskPort, static_cast<std::uint8_t>(readPortPaced(mask.maskPort) & ~mask.bit));
    if (irq >= pic::irqLinesPerController) {
        std::uint8_t master = readPortPaced(pic::masterMaskPort);
        writePortPaced(pic::masterMaskPort, static_cast<std::uint8_t>(master & ~pic::cascadeMaskBit));
    }
}

void maskIrq(std::uint8_t irq)
{
    IrqMaskBit mask = maskBitOf(irq);
    writePortPaced(mask.maskPort, static_cast<std::uint8_t>(readPortPaced(mask.maskPort) | mask.bit));
}

bool irqServed(std::uint8_t irq)
{
    return irq <= pic::highestIrq;
}

} // namespace

void openPort(PortRecord*& port, std::int8_t portIndex, std::uint16_t inSize, std::uint16_t outSize)
{
    portStatus() = portStatusCode::success;
    port = nullptr;
    if (!inRange(inSize, smallestBufferBytes, largestBufferBytes)
        || !inRange(outSize, smallestBufferBytes, largestBufferBytes)) {
        portStatus() = portStatusCode::badBufferSize;
        return;
    }
    // No UART can answer for a COM port the tables do not have.
    if (!comIndexValid(portIndex)) {
        portStatus() = portStatusCode::noUart;
        return;
    }
    PortRecord* record = allocatePort(inSize, outSize);
    if (record == nullptr) {
        portStatus() = portStatusCode::allocationFailed;
        return;
    }
    applyCom34Layout(portIndex);
    const UartLayer& layer = uartLayer();
    record->base = layer.comBaseTable[portIndex];
    record->vector = layer.comVectorTable[portIndex];
    record->portIndex = portIndex;
    // An IRQ line that neither 8259 has cannot reach the port's interrupt routine.
    if (!irqServed(layer.comIrqTable[portIndex]) || !uartLooksPresent(record->base) || !ierWritable(record->base)) {
        portStatus() = portStatusCode::noUart;
        freePort(record);
        return;
    }
    saveUartRegisters(record->base, record->savedState);
    if (!registerPort(record)) {
        portStatus() = portStatusCode::noFreePort;
        freePort(record);
        return;
    }
    initialiseRecord(record, inSize, outSize);
    takeUartSettings(record);
    record->irq = layer.comIrqTable[portIndex];
    deactivatePort(record, false);
    activatePort(record, true);
    port = record;
}

void openPortWithLine(PortRecord*& port, std::int8_t portIndex, std::int32_t baud, std::uint8_t parity,
    std::uint8_t dataBits, std::uint8_t stopBits, std::uint16_t inSize, std::uint16_t outSize, std::uint16_t options)
{
    openPort(port, portIndex, inSize, outSize);
    if (portStatus() != portStatusCode::success)
        return;
    setLine(port, baud, parity, dataBits, stopBits);
    if (portStatus() != portStatusCode::success) {
        // The UART's registers stay as setLine left them; only the vector goes back.
        deactivatePort(port, true);
        unregisterPort(port);
        freePort(port);
        return;
    }
    port->options = static_cast<std::uint16_t>(options | (port->options & optSlavePic));
    bool raise = (port->options & optRaiseLinesOnOpen) != 0;
    setModemControl(port, raise, raise);
}

void closePort(PortRecord*& port)
{
    portStatus() = portStatusCode::success;
    if (port == nullptr)
        return;
    PortRecord* record = port;
    deactivatePort(record, false);
    if ((record->options & optRestoreOnClose) != 0) {
        restoreUartRegisters(record->base, record->savedState);
    } else {
        pc::setInterruptVector(record->vector, record->savedState.previousVector);
        record->mcr = static_cast<std::uint8_t>(record->mcr & ~mcrOut2);
        writeUartPaced(record->base, regModemControl, record->mcr);
    }
    if ((record->options & optDropLinesOnClose) != 0)
        writeUartPaced(record->base, regModemControl, 0);
    clearPendingCauses(record->base);
    // The caller's variable may be the registry entry itself.
    port = nullptr;
    unregisterPort(record);
    freePort(record);
}

void activatePort(PortRecord* port, bool installVector)
{
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    port->ierValue = ierActive;
    writeUartPaced(port->base, regInterruptEnable, ierOff);
    writeUartPaced(port->base, regInterruptEnable, port->ierValue);
    takeStatusClearingCauses(port);
    // The table may have been changed since the open; a line no 8259 has keeps the old one.
    std::uint8_t tableIrq = uartLayer().comIrqTable[port->portIndex];
    if (irqServed(tableIrq))
        port->irq = tableIrq;
    if (port->irq < pic::irqLinesPerController)
        port->options = static_cast<std::uint16_t>(port->options & ~optSlavePic);
    else
        port->options = static_cast<std::uint16_t>(port->options | optSlavePic);
    if (installVector)
        pc::setInterruptVector(port->vector, uartLayer().interruptEntries[port->entryNumber]);
    unmaskIrq(port->irq);
    port->mcr = static_cast<std::uint8_t>(readUartPaced(port->base, regModemControl) | mcrOut2);
    writeUartPaced(port->base, regModemControl, port->mcr);
    port->txIdle = true;
    port->txIntOn = false;
    pc::restoreInterrupts(flag);
}

void deactivatePort(PortRecord* port, bool restoreVector)
{
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    port->mcr = static_cast<std::uint8_t>(port->mcr & ~mcrOut2);
    writeUartPaced(port->base, regModemControl, port->mcr);
    writeUartPaced(port->base, regInterruptEnable, ierOff);
    clearPendingCauses(port->base);
    maskIrq(port->irq);
    if (restoreVector)
        pc::setInterruptVector(port->vector, port->savedState.previousVector);
    pc::restoreInterrupts(flag);
}

void savePortState(PortRecord* port, UartSavedState& state)
{
    saveUartRegisters(port->base, state);
}

void restorePortState(PortRecord* port, UartSavedState state)
{
    restoreUartRegisters(port->base, state);
    takeStatusClearingCauses(port);
}

} // namespace serial
