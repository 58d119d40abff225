#include "serial/uart_layer.h"

#include "pc/pc.h"
#include "pc/registers.h"
#include "serial/port_table.h"
#include "serial/uart_flow.h"
#include "serial/uart_interrupt.h"
#include "serial/uart_open_close.h"
#include "serial/uart_operations.h"

namespace serial {

namespace {

inline constexpr std::int8_t com3Index = 2;
inline constexpr std::int8_t com4Index = 3;

struct ComLayout {
    std::uint16_t base;
    std::uint8_t irq;
    std::uint8_t vector;
};
inline constexpr ComLayout com3Ps2 { 0x3220, 3, 0x0B };
inline constexpr ComLayout com4Ps2 { 0x3228, 3, 0x0B };
inline constexpr ComLayout com3Standard { 0x3E8, 4, 0x0C };
inline constexpr ComLayout com4Standard { 0x2E8, 3, 0x0B };

// The machine model byte at F000:FFFE and the system-configuration service.
inline constexpr std::uint16_t biosSegment = 0xF000;
inline constexpr std::uint16_t modelByteOffset = 0xFFFE;
inline constexpr std::uint8_t systemInterrupt = 0x15;
inline constexpr std::uint8_t getConfiguration = 0xC0;
inline constexpr std::uint16_t configModelOffset = 2;
inline constexpr std::uint16_t configSubmodelOffset = 3;
// Models above this (PC, XT, PCjr) have no configuration service worth asking.
inline constexpr std::uint8_t atModel = 0xFC;
// AT-model submodels above this are the PS/2 Models 50 and 60.
inline constexpr std::uint8_t lastAtSubmodel = 3;
inline constexpr std::uint8_t submodelNotPs2Bit = 0x80;

UartLayer& instance()
{
    static UartLayer layer;
    return layer;
}

void installTableEntries(PortDispatchTable& table)
{
    table.openPortWithLine = openPortWithLine;
    table.openPort = openPort;
    table.closePort = closePort;
    table.setLine = setLine;
    table.getLine = getLine;
    table.setModemControl = setModemControl;
    table.getModemControl = getModemControl;
    table.getChar = getChar;
    table.peekChar = peekChar;
    table.putChar = putChar;
    table.startTransmit = startTransmit;
    table.charReady = charReady;
    table.transmitReady = transmitReady;
    table.sendBreak = sendBreak;
    table.activatePort = activatePort;
    table.deactivatePort = deactivatePort;
    table.savePortState = savePortState;
    table.restorePortState = restorePortState;
    table.reportPortError = reportPortError;
    table.readLineStatus = readLineStatus;
    table.getModemStatus = getModemStatus;
    table.setHardwareFlow = setHardwareFlow;
    table.hardwareFlowState = hardwareFlowState;
    table.setSoftwareFlow = setSoftwareFlow;
    table.softwareFlowState = softwareFlowState;
    table.setFlowChars = setFlowChars;
    table.bufferCounts = bufferCounts;
    table.flushBuffers = flushBuffers;
    table.setPortDefaults = setPortDefaults;
}

void writeLayout(std::int8_t portIndex, ComLayout layout)
{
    UartLayer& layer = instance();
    layer.comBaseTable[portIndex] = layout.base;
    layer.comIrqTable[portIndex] = layout.irq;
    layer.comVectorTable[portIndex] = layout.vector;
}

bool configurationTableIsPs2(std::uint16_t segment, std::uint16_t offset)
{
    std::uint8_t model = pc::peekByte(segment, static_cast<std::uint16_t>(offset + configModelOffset));
    std::uint8_t submodel = pc::peekByte(segment, static_cast<std::uint16_t>(offset + configSubmodelOffset));
    if ((submodel & submodelNotPs2Bit) != 0)
        return false;
    if (model < atModel)
        return true;
    return model == atModel && submodel > lastAtSubmodel;
}

} // namespace

UartLayer& uartLayer()
{
    return instance();
}

void resetUartLayer()
{
    instance() = UartLayer {};
}

void installUartLayer()
{
    installTableEntries(portTable());
    UartLayer& layer = instance();
    layer.interruptEntries = { nullptr, interruptEntry1, interruptEntry2, interruptEntry3, interruptEntry4 };
    layer.interruptEntryInUse.fill(false);
}

bool comIndexValid(std::int8_t portIndex)
{
    return portIndex >= 0 && portIndex < comPortCount;
}

void setPortDefaults(std::int8_t portIndex, std::uint16_t base, std::uint8_t irq, std::uint8_t vector)
{
    portStatus() = portStatusCode::success;
    // The tables have eight entries; anything else would write past them.
    if (!comIndexValid(portIndex))
        return;
    UartLayer& layer = instance();
    if (base != 0)
        layer.comBaseTable[portIndex] = base;
    if (irq != 0)
        layer.comIrqTable[portIndex] = irq;
    if (vector != 0)
        layer.comVectorTable[portIndex] = vector;
}

void applyCom34Layout(std::int8_t portIndex)
{
    if (portIndex != com3Index && portIndex != com4Index)
        return;
    bool ps2;
    switch (instance().com34Layout) {
    case com34Ps2:
        ps2 = true;
        break;
    case com34Standard:
        ps2 = false;
        break;
    case com34ByMachine:
        ps2 = isPs2Machine();
        break;
    default:
        return;
    }
    if (portIndex == com3Index)
        writeLayout(portIndex, ps2 ? com3Ps2 : com3Standard);
    else
        writeLayout(portIndex, ps2 ? com4Ps2 : com4Standard);
}

bool isPs2Machine()
{
    if (pc::peekByte(biosSegment, modelByteOffset) > atModel)
        return false;
    pc::Registers regs;
    regs.setAh(getConfiguration);
    regs.es = 0;
    regs.bx = 0;
    pc::callInterrupt(systemInterrupt, regs);
    if ((regs.es == 0 && regs.bx == 0) || regs.carry)
        return false;
    return configurationTableIsPs2(regs.es, regs.bx);
}

} // namespace serial
