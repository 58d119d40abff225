// An orderly end when the process is told to stop (SIGTERM, SIGINT, SIGHUP), as a BBS
// that shuts a node down asks for it. The handler only records the signal; at its next
// pump this piece hands the machine a break request with exit code 128 + the first
// signal's number, which the program answers with its own orderly end (the door file
// written back, the port closed with DTR kept up). More signals, as a BBS and a pty send
// them together when a caller drops, never cut that end short: they only shorten the
// waits for the caller that come after it (exitWaitDeadline).
//
// The handlers do not restart interrupted calls: a wait in poll() wakes at once, and no
// call is left blocking after a signal. SIGHUP comes here only until a caller's line on
// the door's own stdio or descriptors takes it over as the caller's hang-up (carrier loss,
// host/line/line_hangup_signal.h).
#pragma once

#include <array>
#include <chrono>
#include <csignal>

#include "pc/attachment.h"
#include "pc/machine.h"

namespace host {

inline constexpr std::array<int, 3> terminationSignals { SIGTERM, SIGINT, SIGHUP };
inline constexpr int signalExitBase = 128;

// Called before anything else of the program runs (the door host calls it from the
// program's pre-initialisation, before any library's start-up code), for the signals whose
// default action would end the process before the program could answer them; a second
// call does nothing. SIGPIPE and SIGXFSZ are ignored for good: a write to a reader who has
// gone, or past the file size limit, then fails as any write fails (EPIPE, EFBIG) and
// takes that path. The termination signals are blocked until TerminationSignals has its
// handlers in, so that one sent while the door starts waits for them rather than killing
// it; the mask found here is then put back, the termination signals let through. The door
// starts no other program, so nothing else inherits the ignored signals.
void takeSignalsAtStart();

// The number of the first termination signal received, the one whose end the program
// runs, 0 when none came; a host wait that a signal interrupted asks it whether to give up.
int firstTerminationSignal();

// A wait at the end for the caller to take the last bytes: after a termination signal
// the node is wanted back within a second, so every such wait ends at the latest this
// long after the first signal, all of them together, and after a second signal none
// waits at all. A wait asks for its deadline again after every wake-up, so that a signal
// during it cuts it too.
inline constexpr std::chrono::milliseconds exitWaitAfterSignal { 250 };
std::chrono::steady_clock::time_point exitWaitDeadline(
    std::chrono::steady_clock::time_point started, std::chrono::milliseconds usual);

class TerminationSignals final : public pc::Attachment {
public:
    // Installs the handlers, then lets through what takeSignalsAtStart() held back, and the
    // termination signals also when the process was started with them blocked; build
    // this before anything (such as curses) that installs its own handlers only where
    // none is set. The signals recorded are forgotten with it.
    explicit TerminationSignals(pc::Machine& machine);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    void pump() override;

private:
    pc::Machine& m_machine;
    std::array<struct sigaction, terminationSignals.size()> m_previous {};
};

} // namespace host
