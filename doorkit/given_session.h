// A session the BBS describes in a drop file of today (DOOR32.SYS and the others) rather
// than in its CONFIG.<node> and ZQDOOR.<node> records. The door host reads the file and
// gives the kit what it says before the door starts; start-up then fills the same session
// fields the records fill, so that the status bar, the time checks, the session log and
// the door's own texts work as they do on the records, and the door's code never learns
// which file the session came from. A drop file is the BBS's: nothing is written back
// into it, and no door file is written at the end.
#pragma once

#include <cstdint>

#include "base/short_string.h"

namespace doorkit {

struct GivenSession {
    std::uint8_t nodeNumber = 1;
    base::ShortString callerName; // shown on the status bar and in the session log
    base::ShortString callerInfo; // the second line of the status bar: the other name
    std::int32_t secondsAllowed = 0;
    bool ansi = true;
    std::int32_t baudRate = 0; // 0: the UART's speed as found
    std::uint8_t securityLevel = 0;
    std::uint8_t callerRows = 24;
    std::uint8_t callerColumns = 80;
    base::ShortString bbsName;
    base::ShortString sysopName;
    bool localMode = false;
    std::uint8_t comPortNumber = 1; // the COM port the caller's line is on
};

// Before the kit starts the session: the session to start instead of the BBS records.
void giveSession(const GivenSession& given);

} // namespace doorkit
