#include "serial/uart_detect.h"

#include <array>

#include "pc/pc.h"
#include "serial/uart_access.h"
#include "serial/uart_layer.h"

namespace serial {

using namespace uart;

namespace {

// Receive trigger levels of the FIFO control values.
inline constexpr std::uint8_t fourBytes = 4;
inline constexpr std::uint8_t eightBytes = 8;
inline constexpr std::uint8_t fourteenBytes = 14;
// A FIFO that was on comes back with this trigger, not necessarily the one it had.
inline constexpr std::uint8_t restoredTriggerBytes = eightBytes;
inline constexpr std::uint8_t noTrigger = 0;

inline constexpr std::array<std::string_view, uart16550A + 1> uartTypeNames { "No UART", "8250B", "8250A/16450",
    "16550", "16550A" };

// Bits 7-6 of IIR after FIFO control C1h. The 16550 family never reads 01 there; it is
// taken for a 16550, whose FIFO the port does not rely on.
UartType typeByFifoBits(std::uint8_t iir)
{
    switch (iir & iirFifoMask) {
    case iirNoFifo:
        return uart16450;
    case iirFifo16550A:
        return uart16550A;
    default:
        return uart16550;
    }
}

bool hasScratchRegister(std::uint16_t base)
{
    std::uint8_t saved = readUartPaced(base, regScratch);
    writeUartPaced(base, regScratch, scratchTestValue);
    if (readUartPaced(base, regScratch) != scratchTestValue)
        return false;
    writeUartPaced(base, regScratch, saved);
    return true;
}

void saveDivisor(std::uint16_t base, UartSavedState& state)
{
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    writeUartPaced(base, regLineControl, static_cast<std::uint8_t>(state.lcr | lcrDivisorLatch));
    state.divisorLow = readUartPaced(base, regDivisorLow);
    state.divisorHigh = readUartPaced(base, regDivisorHigh);
    writeUartPaced(base, regLineControl, state.lcr);
    pc::restoreInterrupts(flag);
}

void restoreDivisor(std::uint16_t base, const UartSavedState& state)
{
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    writeUartPaced(base, regLineControl, static_cast<std::uint8_t>(state.lcr | lcrDivisorLatch));
    writeUartPaced(base, regDivisorLow, state.divisorLow);
    writeUartPaced(base, regDivisorHigh, state.divisorHigh);
    writeUartPaced(base, regLineControl, state.lcr);
    pc::restoreInterrupts(flag);
}

} // namespace

std::string_view uartTypeName(UartType type)
{
    return type < uartTypeNames.size() ? uartTypeNames[type] : uartTypeNames[uartNone];
}

bool uartLooksPresent(std::uint16_t base)
{
    return (readUartPaced(base, regInterruptEnable) & ierAlwaysZero) == 0
        && (readUartPaced(base, regInterruptId) & iirAlwaysZero) == 0
        && (readUartPaced(base, regModemControl) & mcrAlwaysZero) == 0;
}

bool ierWritable(std::uint16_t base)
{
    std::uint8_t saved = readUartPaced(base, regInterruptEnable);
    writeUartPaced(base, regInterruptEnable, ierOff);
    std::uint8_t readBack = readUartPaced(base, regInterruptEnable);
    writeUartPaced(base, regInterruptEnable, saved);
    return readBack == ierOff;
}

UartType detectUart(std::uint16_t base, PresenceCheck presence)
{
    if (presence == PresenceCheck::check && !(uartLooksPresent(base) && ierWritable(base)))
        return uartNone;
    if (!hasScratchRegister(base))
        return uart8250B;
    std::uint8_t before = readUartPaced(base, regInterruptId);
    writeUartPaced(base, regFifoControl, fcrEnable | fcrTrigger14);
    std::uint8_t after = readUartPaced(base, regInterruptId);
    if ((before & iirFifoMask) != iirFifo16550A) {
        // The FIFOs were off: leave them off.
        writeUartPaced(base, regFifoControl, fcrEnable);
        writeUartPaced(base, regFifoControl, fcrOff);
    }
    return typeByFifoBits(after);
}

void setFifo(std::uint16_t base, FifoMode mode, std::uint8_t triggerBytes)
{
    std::uint8_t control = fcrOff;
    if (mode == FifoMode::on) {
        if (triggerBytes < fourBytes)
            control = fcrEnable | fcrTrigger1;
        else if (triggerBytes < eightBytes)
            control = fcrEnable | fcrTrigger4;
        else if (triggerBytes < fourteenBytes)
            control = fcrEnable | fcrTrigger8;
        else
            control = fcrEnable | fcrTrigger14;
    }
    writeUartPaced(base, regFifoControl, fcrEnable);
    writeUartPaced(base, regFifoControl, control);
}

void saveUartRegisters(std::uint16_t base, UartSavedState& state)
{
    state.ier = readUartPaced(base, regInterruptEnable);
    state.mcr = readUartPaced(base, regModemControl);
    state.lcr = readUartPaced(base, regLineControl);
    saveDivisor(base, state);
    if (detectUart(base, PresenceCheck::skip) == uart16550A)
        state.fifoStatus = readUartPaced(base, regInterruptId);
    const UartLayer& layer = uartLayer();
    for (int index = 0; index < comPortCount; ++index) {
        if (layer.comBaseTable[index] == base) {
            state.previousVector = pc::getInterruptVector(layer.comVectorTable[index]);
            break;
        }
    }
}

void restoreUartRegisters(std::uint16_t base, const UartSavedState& state)
{
    writeUartPaced(base, regInterruptEnable, state.ier);
    writeUartPaced(base, regModemControl, state.mcr);
    restoreDivisor(base, state);
    if (detectUart(base, PresenceCheck::skip) == uart16550A) {
        if ((state.fifoStatus & iirFifoMask) == iirFifo16550A)
            setFifo(base, FifoMode::on, restoredTriggerBytes);
        else
            setFifo(base, FifoMode::off, noTrigger);
    }
    const UartLayer& layer = uartLayer();
    for (int index = 0; index < comPortCount; ++index) {
        if (layer.comBaseTable[index] == base)
            pc::setInterruptVector(layer.comVectorTable[index], state.previousVector);
    }
}

} // namespace serial
