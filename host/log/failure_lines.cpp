#include "host/log/failure_lines.h"

#include <string>

#include "host/log/line_output.h"
#include "host/log/log_line.h"
#include "host/log/program_name.h"
#include "host/log/session_log.h"

namespace host {

void FailureLines::report(std::string_view text) const
{
    bool logged = m_log != nullptr && !m_log->writesToStandardError() && m_log->logHostFailure(text);
    // Standard error gets every line, but where it is the caller's only those the log could
    // not take, which then go to the system log.
    if (!logged || standardErrorReach() == StandardErrorReach::sysop)
        writeStandardErrorLine(programName() + ": " + escapedHostText(text));
}

void FailureLines::reportEach(std::string_view lines) const
{
    for (std::size_t end = lines.find('\n'); end != std::string_view::npos; end = lines.find('\n')) {
        report(lines.substr(0, end));
        lines.remove_prefix(end + 1);
    }
    report(lines);
}

} // namespace host
