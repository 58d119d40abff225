// The PC as the program's code reaches it: ports, the interrupt flag, memory, software
// interrupts, vectors and DOS, on the current machine.
#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace pc {

inline std::uint8_t inPort(std::uint16_t port)
{
    return currentMachine().in(port);
}
inline void outPort(std::uint16_t port, std::uint8_t value)
{
    currentMachine().out(port, value);
}

inline void disableInterrupts()
{
    currentMachine().disableInterrupts();
}
inline void enableInterrupts()
{
    currentMachine().enableInterrupts();
}

// Saves the interrupt flag and disables interrupts; restoreInterrupts puts the flag back.
struct InterruptFlag {
    bool enabled;
};
inline InterruptFlag saveAndDisableInterrupts()
{
    InterruptFlag saved { currentMachine().cpu().interruptsEnabled() };
    disableInterrupts();
    return saved;
}
inline void restoreInterrupts(InterruptFlag saved)
{
    if (saved.enabled)
        enableInterrupts();
    else
        disableInterrupts();
}

inline std::uint8_t peekByte(std::uint16_t segment, std::uint16_t offset)
{
    return currentMachine().memory().read8(segment, offset);
}
inline std::uint16_t peekWord(std::uint16_t segment, std::uint16_t offset)
{
    return currentMachine().memory().read16(segment, offset);
}
inline void pokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value)
{
    currentMachine().memory().write8(segment, offset, value);
}
inline void pokeWord(std::uint16_t segment, std::uint16_t offset, std::uint16_t value)
{
    currentMachine().memory().write16(segment, offset, value);
}

inline void moveBytes(std::uint16_t fromSegment, std::uint16_t fromOffset, std::uint16_t toSegment,
    std::uint16_t toOffset, std::uint16_t count)
{
    currentMachine().memory().move(fromSegment, fromOffset, toSegment, toOffset, count);
}

// The BIOS tick count at 0040:006C, read as one 32-bit value.
inline std::uint32_t biosTickCount()
{
    return currentMachine().readTickCount();
}

// The program says that none of its own timers falls due for the next `ticks` ticks, so
// that its key polls meanwhile may sleep through the ticks between instead of waking at
// each. The tick count it reads stays exact. It holds until the program next gets or does
// something (a key, a new tick, a BIOS service, a port write, an interrupt), so a wait
// that wants every tick again simply does not say it.
inline void noteQuietForTicks(std::uint32_t ticks)
{
    currentMachine().noteQuietForTicks(ticks);
}

inline void callInterrupt(std::uint8_t number, Registers& regs)
{
    currentMachine().softwareInterrupt(number, regs);
}
inline InterruptHandler getInterruptVector(std::uint8_t number)
{
    return currentMachine().cpu().vector(number);
}
inline void setInterruptVector(std::uint8_t number, InterruptHandler handler)
{
    currentMachine().cpu().setVector(number, handler);
}

// The program's Ctrl-Break handler, which DOS calls through int 23h.
inline void setBreakHandler(BreakHandler handler)
{
    currentMachine().setBreakHandler(handler);
}

inline Dos& dos()
{
    return currentMachine().dos();
}

} // namespace pc
