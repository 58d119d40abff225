// A caller's line as this machine carries it: the far side of a UART (pc::SerialLine)
// that is also a host piece the machine pumps at its interrupt windows, exchanges with at
// once when poll() finds its descriptor ready (exchangeNow), and finishes at program end
// (pc::Attachment).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <poll.h>

#include "host/outcome.h"
#include "pc/attachment.h"
#include "pc/serial_line.h"

namespace host {

// The options after the back end in a TALVERIN_COMn value.
struct LineOptions {
    bool telnet = false; // telnet protocol on the caller's byte stream
    bool utf8 = false; // the caller's terminal is UTF-8, the program's text code page 437
    bool pace = false; // characters move at the programmed rate
    // The BBS handed this caller over (a connection back to it, say), so that its SIGHUP
    // is the caller gone, as on the descriptors it hands over; no TALVERIN_COMn sets it.
    bool handedOver = false;
};

struct ModemOutputs {
    bool dtr = false;
    bool rts = false;
};

// How long the end's waits for the caller (the UART's tail, the line's queue, his
// acknowledgement) go on while he takes none of the output waiting for him: a caller who
// stops reading is not waited for past it, one who reads slowly keeps being served.
inline constexpr std::chrono::milliseconds callerStallLimit { 1000 };

// How long one wait for a caller lasts before it hands back to the machine, which then
// takes what the host brought meanwhile (a termination signal ends the program there).
inline constexpr int callerWaitSliceMs = 100;

enum class CallerWaitStatus {
    connected,
    // No caller yet: the slice ran out or a signal came first. Let the machine pump, then
    // wait again.
    waiting,
};

// A failed wait says why; the line then stays without a caller.
using CallerWait = Outcome<CallerWaitStatus>;

class HostLine : public pc::SerialLine, public pc::Attachment {
public:
    // Waits for the caller, at most a slice at a time: a `listen` line accepts its one
    // caller, a `pty` line waits for a process to open it. Every other line has its
    // caller from the start, and this returns at once.
    virtual CallerWait waitForCaller() { return CallerWaitStatus::connected; }
    // Where a line that waits for its caller waits (HOST:PORT, a pty's name), for the
    // sysop; empty for the others.
    virtual std::string callerWaitPlace() const { return {}; }
    // The descriptors an idle wait should watch for this line, with the events that
    // would give it work: input while it can take input, output room while output waits.
    virtual std::vector<pollfd> pollRequests() const { return {}; }
    // DTR and RTS as the line has them: as found at open until the program sets them.
    virtual ModemOutputs modemOutputs() const = 0;
    // Whether the caller can no longer receive: he has gone (a hang-up signal on a line the
    // BBS handed over), or output has waited for him callerStallLimit with none of it
    // taken. The end then waits for him no more.
    virtual bool callerTakesNoOutput() const { return false; }
};

} // namespace host
