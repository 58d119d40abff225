// The door's own lines in the BBS's session log (TALVERIN_LOG): what it did, for the
// sysop, never shown to the caller.
#pragma once

#include <string_view>

namespace doorkit {

// Writes the text (code page 437, one line: a control byte in it is written escaped, as
// \x0D) to the session log, marked as the door's own and carrying the door's name and
// the node, as every line of the log does:
//   2027-01-05T03:10:00+0000 talverin-oneliners[4242]: node=1 door: one-liner added
// It is no failure: the session goes on, and the line is never marked fatal. Without a
// session log (TALVERIN_LOG unset) the line goes nowhere.
void writeDoorLog(std::string_view text);

} // namespace doorkit
