// The session log a BBS keeps of its doors: every fatal line the program writes to its
// local console, and one line when the session ends, to the destination TALVERIN_LOG
// names (the line formats are in host/log/log_line.h).
//
// A log file is opened for appending, created with mode 0640 when missing, and each line
// goes out in one write(), so that the doors of several nodes can share one file. It
// must be a regular file named as itself: a symbolic link, a FIFO or a device there is
// refused, and so is a file on a file system that stores nothing (the kernel's own: /proc,
// /sys, fusectl and their kind), so that the log cannot be turned into a way of writing
// somewhere else. The file is opened and written by a process of its own
// (host/log/file_writer_process.h), so that no file system that stops answering holds the
// door: an open not answered within a second is a failure, a line is a lost line.
//
// With syslog the lines go to the system log's socket under the program's name
// (host/log/program_name.h) with its process id: fatal lines and failures at LOG_ERR, other
// ends at LOG_NOTICE, a normal end at LOG_INFO.
//
// On standard error each line is written at once, unless the sysop's console is drawn on
// the terminal that standard error is: then the lines wait for the end of the program,
// after the terminal has been given back.
//
// No line holds the door (host/log/line_output.h): one that cannot be written is lost, the
// next that goes is preceded by a "lost" line, and lines still unreported at the end are
// counted in a line on standard error. A fatal line that the log could not take goes to
// standard error itself, whole (to the system log where standard error is the caller's),
// so that what failed still reaches the sysop.
//
// Standard error that is the caller's own line (host/log/line_output.h) is refused as the
// log.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/log/line_output.h"
#include "host/log/log_line.h"
#include "host/outcome.h"
#include "host/settings/settings.h"
#include "pc/attachment.h"

namespace host {

enum class StandardErrorUse { free, sharedWithConsole };

class SessionLog final : public pc::Attachment {
public:
    // What the composition root knows of the session when a line is written.
    using FactsSource = std::function<SessionFacts()>;

    // No log (and no failure) when TALVERIN_LOG is not set.
    static Outcome<std::unique_ptr<SessionLog>> open(
        const Settings& settings, StandardErrorUse standardError, FactsSource facts);
    ~SessionLog() override;
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    bool writesToStandardError() const { return m_kind == LogKind::standardError; }
    void logFatalLine(std::string_view line) override;
    void logDoorLine(std::string_view line) override;
    // A failure line of the host's own (this machine's text, not code page 437); false
    // when it could not be written.
    bool logHostFailure(std::string_view text);
    // A note of the host's own (this machine's text) that is no failure: the session goes on.
    void logNote(std::string_view text);
    // The session's line; then the lines held back for standard error go out.
    void atExit() override;

private:
    SessionLog(LogKind kind, std::unique_ptr<LineOutput> output, bool holdLines, FactsSource facts);
    bool write(std::string_view text, int syslogPriority);
    std::string record(std::string_view text, int syslogPriority) const;
    bool writeRecord(std::string_view record);

    LogKind m_kind;
    std::unique_ptr<LineOutput> m_ownOutput; // a file's or syslog's; standard error's is shared
    LineOutput& m_output;
    bool m_holdLines;
    FactsSource m_facts;
    std::vector<std::string> m_heldLines;
};

} // namespace host
