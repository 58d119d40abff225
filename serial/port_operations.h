// Device-independent routines on an open port, built on the dispatch table and the
// port record: the timed drain wait, the modem control lines, modem status and options.
#pragma once

#include <cstdint>

#include "serial/port_record.h"
#include "serial/tick_timer.h"

namespace serial {

// True, with PortStatus 2923, when the timer has run out, or, with 2926, when the
// port's abort function asks to stop.
bool timedOutOrAborted(PortRecord* port, TickTimer timer);
// Waits until the send buffer is empty, at most `ticks` BIOS ticks.
void waitForDrain(PortRecord* port, std::uint16_t ticks);
// Free space in the send buffer.
std::uint16_t outputFree(PortRecord* port);
void setDtr(PortRecord* port, bool state);
void setRts(PortRecord* port, bool state);
// Returns the modem status as last stored and keeps only the bits of `keepMask`.
std::uint8_t readModemStatus(PortRecord* port, std::uint8_t keepMask);
bool carrierDetect(PortRecord* port);
// Clears option bits; optSlavePic stays as it is.
void clearPortOptions(PortRecord* port, std::uint16_t bits);

} // namespace serial
