// The host end of a caller's line: the descriptor that carries its bytes (a socket, a
// terminal or pipe pair, a pty master, a serial device) and what that kind of descriptor
// knows of modem lines. A StreamLine drives it; an endpoint never blocks in its reads
// and writes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

#include "host/line/line_host.h"
#include "pc/serial_line.h"

namespace host {

enum class TransferOutcome {
    moved, // some bytes (or none, when the descriptor had nothing now)
    endOfInput, // the far side will send nothing more
    broken, // the connection is gone both ways (reset, closed pty, device lost)
};

struct Transfer {
    TransferOutcome outcome = TransferOutcome::moved;
    std::size_t bytes = 0;
};

// How the caller stands once the line's last wait for him has ended.
enum class CallerAtEnd {
    takesOutput,
    takesNothing, // gone, or he took none of the output for callerStallLimit
};

// The milliseconds left until `deadline`, for poll(): 0 once it has passed.
int pollTimeoutUntil(std::chrono::steady_clock::time_point deadline);

// The bytes written to `descriptor` that the far end has not acknowledged yet, when it is
// a TCP socket; 0 for every other kind of descriptor, whose written bytes no reset can
// take back.
std::size_t unacknowledgedTcpOutput(int descriptor);

// Nagle's algorithm off on a TCP socket for as long as this lives, then as it was: while
// the end waits for the caller to acknowledge the last bytes, a caller who delays his
// acknowledgement must not hold back the last small segment for as long. A socket the
// BBS handed over goes back to it as it came. Nothing for any other kind of descriptor.
class TcpSendWithoutDelay {
public:
    explicit TcpSendWithoutDelay(int descriptor);
    ~TcpSendWithoutDelay();
    TcpSendWithoutDelay(const TcpSendWithoutDelay&) = delete;
    TcpSendWithoutDelay& operator=(const TcpSendWithoutDelay&) = delete;

private:
    int m_descriptor;
    bool m_turnedOff = false;
};

// The outcome of a read() or write() style call: `result` and errno as it left them.
Transfer readTransfer(ssize_t result);
Transfer writeTransfer(ssize_t result);

class LineEndpoint {
public:
    virtual ~LineEndpoint() = default;

    // Whether the line has no caller until waitForCaller() (or, for a pty,
    // callerArrived()) finds one.
    virtual bool waitsForCaller() const { return false; }
    virtual CallerWait waitForCaller() { return CallerWaitStatus::connected; }
    virtual std::string callerWaitPlace() const { return {}; }
    // Whether a caller is there now on a line that has none: a pty that a process has
    // opened (again). Other lines have their one caller from waitForCaller().
    virtual bool callerArrived() { return false; }
    // The line broke; forget what the kernel still holds for the caller who left.
    virtual void callerLeft() { }
    // Whether SIGHUP is this caller leaving: true on what the BBS handed the door (its
    // standard streams, an inherited descriptor), where the BBS or the kernel sends it at
    // the hang-up. Elsewhere SIGHUP is an order to stop, as SIGTERM is.
    virtual bool hangupSignalMeansCallerLeft() const { return false; }

    virtual int inputDescriptor() const = 0;
    virtual int outputDescriptor() const { return inputDescriptor(); }
    virtual Transfer readSome(std::span<std::uint8_t> buffer) = 0;
    virtual Transfer writeSome(std::span<const std::uint8_t> bytes) = 0;
    // Whether the caller hung up, seen without reading what he sent, for input that is
    // held back: `endOfInput` when his side will send nothing more, `broken` when the
    // connection is gone, `moved` when neither.
    TransferOutcome inputHangUp() const;
    // Whether an output descriptor of its own (not the input's) has lost its reader, seen
    // without writing to it.
    bool outputHungUp() const;

    // A modem keeps DSR and CTS up while it is switched on; only carrier follows the
    // call. Dropping CTS with the carrier would stall a door that is still writing.
    virtual pc::ModemInputs modemInputs(bool carrier) const
    {
        return { .cts = true, .dsr = true, .ri = false, .dcd = carrier };
    }
    virtual void refreshModemInputs() { }
    // DTR and RTS as the line has them before the program drives them: up on a call the
    // BBS answered and handed over, as the device has them on a real port.
    virtual ModemOutputs modemOutputsAtOpen() const { return { .dtr = true, .rts = true }; }
    virtual void setModemOutputs(ModemOutputs) { }
    virtual void setLineSettings(pc::LineSettings) { }
    virtual void setBreak(bool) { }
    virtual bool takeBreak() { return false; }

    // At program end, after the queued output went out or the wait for it ended; a caller
    // who takes nothing more is not waited for here either.
    virtual void finish(CallerAtEnd) { }
};

} // namespace host
