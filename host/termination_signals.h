// An orderly end when the process is told to stop (SIGTERM, SIGINT, SIGHUP): the
// machine ends with exit code 128 + the signal number, so that every host piece finishes
// as at any other end (the sysop's terminal restored, the screen dump written).
//
// The handler only records the signal; the machine ends at its next interrupt window,
// which comes soon, since an idle machine wakes at least at every timer tick.
#pragma once

#include <array>
#include <csignal>

#include "pc/attachment.h"
#include "pc/machine.h"

namespace host {

inline constexpr std::array<int, 3> terminationSignals { SIGTERM, SIGINT, SIGHUP };

class TerminationSignals final : public pc::Attachment {
public:
    // Installs the handlers; build this before anything (such as curses) that installs
    // its own handlers only where none is set.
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
