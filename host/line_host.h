// A caller's line as this machine carries it: the far side of a UART (pc::SerialLine)
// that is also a host piece the machine pumps at its interrupt windows, exchanges with at
// once when poll() finds its descriptor ready (exchangeNow), and finishes at program end
// (pc::Attachment).
#pragma once

#include <string>
#include <vector>

#include <poll.h>

#include "pc/attachment.h"
#include "pc/serial_line.h"

namespace host {

// The options after the back end in a TALVERIN_COMn value.
struct LineOptions {
    bool telnet = false; // telnet protocol on the caller's byte stream
    bool utf8 = false; // the caller's terminal is UTF-8, the program's text code page 437
    bool pace = false; // characters move at the programmed rate
};

struct ModemOutputs {
    bool dtr = false;
    bool rts = false;
};

enum class CallerWaitStatus {
    connected,
    // A signal arrived first: let the termination signals act, then wait again.
    interrupted,
    failed,
};

struct CallerWait {
    CallerWaitStatus status = CallerWaitStatus::connected;
    std::string errorText; // when failed
};

// Why a line cannot be opened, naming what was tried.
struct LineOpenError {
    std::string text;
};

class HostLine : public pc::SerialLine, public pc::Attachment {
public:
    // Blocks until the caller is there, before the door starts: a `listen` line accepts
    // its one caller, a `pty` line waits for a process to open it; each says on standard
    // error what it waits for. Every other line has its caller from the start, and this
    // returns at once.
    virtual CallerWait waitForCaller() { return {}; }
    // The descriptors an idle wait should watch for this line, with the events that
    // would give it work: input while it can take input, output room while output waits.
    virtual std::vector<pollfd> pollRequests() const { return {}; }
    // DTR and RTS as the program last set them.
    virtual ModemOutputs modemOutputs() const = 0;
};

} // namespace host
