#include "serial/port_table.h"

#include <type_traits>

#include "pc/pc.h"
#include "serial/tick_timer.h"

namespace serial {

namespace {

SerialLibrary& instance()
{
    static SerialLibrary library;
    return library;
}

// The entry every operation holds until a device layer installs its own: it changes
// nothing, writes none of its arguments and reports that no layer is there. One template
// serves every entry, whatever its arguments.
template<typename Entry> struct NotOpenDefault;

template<typename Result, typename... Arguments> struct NotOpenDefault<Result (*)(Arguments...)> {
    static Result run(Arguments...)
    {
        portStatus() = portStatusCode::noDeviceLayer;
        if constexpr (!std::is_void_v<Result>)
            return Result {};
    }
};

template<typename Entry> void fillNotOpen(Entry& entry)
{
    entry = &NotOpenDefault<Entry>::run;
}

void fillNotOpenDefaults(PortDispatchTable& table)
{
    fillNotOpen(table.openPortWithLine);
    fillNotOpen(table.openPort);
    fillNotOpen(table.closePort);
    fillNotOpen(table.setLine);
    fillNotOpen(table.getLine);
    fillNotOpen(table.setModemControl);
    fillNotOpen(table.getModemControl);
    fillNotOpen(table.getChar);
    fillNotOpen(table.peekChar);
    fillNotOpen(table.putChar);
    fillNotOpen(table.startTransmit);
    fillNotOpen(table.charReady);
    fillNotOpen(table.transmitReady);
    fillNotOpen(table.sendBreak);
    fillNotOpen(table.activatePort);
    fillNotOpen(table.deactivatePort);
    fillNotOpen(table.savePortState);
    fillNotOpen(table.restorePortState);
    // reportPortError has no default: only operations on an open port call it.
    fillNotOpen(table.readLineStatus);
    fillNotOpen(table.getModemStatus);
    fillNotOpen(table.setHardwareFlow);
    fillNotOpen(table.hardwareFlowState);
    fillNotOpen(table.setSoftwareFlow);
    fillNotOpen(table.softwareFlowState);
    fillNotOpen(table.setFlowChars);
    fillNotOpen(table.bufferCounts);
    fillNotOpen(table.flushBuffers);
    fillNotOpen(table.setPortDefaults);
}

} // namespace

SerialLibrary& serialLibrary()
{
    return instance();
}

void resetSerialLibrary()
{
    instance() = SerialLibrary {};
    resetTickClock();
}

void installPortDefaults()
{
    SerialLibrary& library = instance();
    fillNotOpenDefaults(library.table);
    library.portRegistry.fill(nullptr);
    library.previousExitProc = pc::dos().exitProc();
    pc::dos().setExitProc(closeAllPorts);
}

void closeAllPorts()
{
    SerialLibrary& library = instance();
    // The chain goes on with the handler that was there before, whatever happens here.
    pc::dos().setExitProc(library.previousExitProc);
    for (int entry = 1; entry <= registrySize; ++entry) {
        PortRecord*& port = library.portRegistry[entry];
        if (port != nullptr)
            port->closeProc(port);
    }
}

void reportPortError(PortRecord* port, std::uint16_t code)
{
    portStatus() = code;
    if (port->errorProc != nullptr && port->errorProc != noErrorProc) {
        // The procedure gets its own copy: what it does to it never reaches PortStatus.
        std::uint16_t reported = code;
        port->errorProc(port->errorData, reported);
    }
    if (port->plainStatusCodes)
        portStatus() = portStatus() % portStatusCode::reportedOffset;
}

void noErrorProc(void*, std::uint16_t&) { }

bool noAbort()
{
    return false;
}

bool tryAlloc(void*& pointer, std::uint16_t sizeBytes)
{
    pointer = pc::dos().getMem(sizeBytes);
    return pointer != nullptr;
}

void freeAndNil(void*& pointer, std::uint16_t sizeBytes)
{
    if (pointer != nullptr)
        pc::dos().freeMem(pointer, sizeBytes);
    pointer = nullptr;
}

bool inRange(std::uint16_t value, std::uint16_t lo, std::uint16_t hi)
{
    return lo <= value && value <= hi;
}

} // namespace serial
