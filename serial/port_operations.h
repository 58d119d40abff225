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
// Characters waiting in the send buffer.
std::uint16_t outputQueued(PortRecord* port);
// BIOS ticks the line takes to send that many characters at the rate and framing the port
// was set to (a start bit, the data bits, a parity bit if any, the stop bits), rounded up;
// at most a day.
std::int32_t ticksToSend(PortRecord* port, std::uint32_t characters);
// True when characters wait in the send buffer while the UART's transmit holding register
// stands empty and no flow control holds sending: the transmit interrupt that should move
// them is not coming. Reads LSR, as readLineStatus does.
bool transmitInterruptMissing(PortRecord* port);
void setDtr(PortRecord* port, bool state);
void setRts(PortRecord* port, bool state);
// Returns the modem status as last stored and keeps only the bits of `keepMask`.
std::uint8_t readModemStatus(PortRecord* port, std::uint8_t keepMask);
bool carrierDetect(PortRecord* port);
// carrierDetect for a watch that must see the caller hang up whatever the port's
// interrupts do: where the interrupt routine has not run since the last such look, the
// modem status is read from the device first (the port's pollModemStatus). A port whose interrupt
// works and has work is not touched; one whose interrupt never comes (an IRQ setting
// that is not the card's) still shows a hang-up at the next look.
bool carrierDetectNow(PortRecord* port);
// Clears option bits; optSlavePic stays as it is.
void clearPortOptions(PortRecord* port, std::uint16_t bits);

} // namespace serial
