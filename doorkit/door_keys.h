// The door kit's one input operation: a poll of the caller's line and the local keyboard
// that also keeps the watch over the session (carrier, sysop keys, time limits).
#pragma once

#include <cstdint>

namespace serial {
struct PortRecord;
}

namespace doorkit {

// Polls once and returns at once: a character from either side, or 0 when there is none
// for the caller of this function (nothing read, a sysop key, a cursor key). Sets the
// session's cursor flags and sysopActed for this call only. Ends the session when the
// carrier is gone, when the sysop hangs up, and at the time and inactivity limits (the
// inactivity limit: defaultInactivityLimitSeconds, 300 s, or the door's own, set with
// setInactivityLimit, session_clock.h). Between polls the machine sleeps until a key, a
// byte from the caller or the next tick, so a loop on it uses no CPU to speak of. In a
// local session on a PC without a keyboard (a BBS that runs the door headless, without
// the sysop's console) no key can ever come: the call ends the session at once as
// inactive (end=inactivity in the session log), rather than after the inactivity limit.
// The kit's own prompts and line input never wait there: they answer themselves.
std::uint8_t readDoorKey();

// Ends the session as carrier lost when the port's carrier is gone; where the port's
// interrupt has not come since the last look, the carrier is read from the UART itself,
// so that a port set up with the wrong IRQ still lets its caller go.
void watchCarrier(serial::PortRecord* port);

// Adds seconds (negative to take them) to the caller's allowance; redraws the bar's time.
void adjustTimeLeft(std::int16_t seconds);

} // namespace doorkit
