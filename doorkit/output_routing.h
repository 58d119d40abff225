// Door output to its three places: the caller's port, the sysop's local screen and,
// while capture is on, the capture file. The hardware cursor operations and the field
// padding helpers live here too.
#pragma once

#include <cstdint>

#include "base/short_string.h"

namespace doorkit {

// How long the door waits for the caller's send buffer to drain, in ticks (about 5.5
// seconds): before a character while the buffer is full (what is still full then is the
// port layer's to lose; the wait keeps the session's watch at every turn, through the
// port's abort function), and at the end before the port is released, on top of what the
// queued characters need at the line's rate.
inline constexpr std::uint16_t drainWaitTicks = 100;

// To the port (unless the session is local), then to the capture file while capture is on.
void sendToCaller(const base::ShortString& text);
// sendToCaller, then drawn on the local screen at the kit's own cursor.
void writePlain(const base::ShortString& text);
// writePlain for a text that a BBS user wrote: a control byte (00h to 1Fh, 7Fh) reaches
// the caller and the capture file as '?', never as a control code, and the local screen
// shows its glyph without acting on it.
void writeUserPlain(const base::ShortString& text);

void hideCursor();
// Visible, scan lines 6 to 7.
void showCursor();
// Screen position, from 1.
void placeCursor(std::uint8_t column, std::uint8_t row);

// A left-justified field of width characters (a width above 50 counts as 50).
base::ShortString padRight(const base::ShortString& text, std::int8_t width);
// A right-justified field of width characters (a width above 50 counts as 50).
base::ShortString padLeft(const base::ShortString& text, std::int8_t width);

} // namespace doorkit
