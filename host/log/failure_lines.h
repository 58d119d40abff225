// The lines that say what of the host failed ("talverin: TALVERIN_LOG: cannot open ..."):
// a setting or resource that cannot be used at start-up, a line that could not get its
// caller, a screen dump that could not be written. Each goes to standard error, and to the
// session log when it has one elsewhere; none waits for either (host/log/line_output.h).
// Where standard error is the caller's line, a line goes to the session log alone, and to
// the system log when there is none or the line could not be written there: never to the
// caller.
//
// Texts hold values from outside (a path, a setting's value, a host name): every control
// byte in them is written as \xNN, as the session log writes them, so that no value can
// start a line of its own or send the sysop's terminal a command.
#pragma once

#include <string_view>

namespace host {

class SessionLog;

class FailureLines {
public:
    // From now on the lines go into `log` as well (none: nullptr).
    void alsoInto(SessionLog* log) { m_log = log; }
    // One line, whatever bytes the text holds.
    void report(std::string_view text) const;
    // The failures of a settings reader, one a line; the reader quotes every value it shows.
    void reportEach(std::string_view lines) const;

private:
    SessionLog* m_log = nullptr;
};

} // namespace host
