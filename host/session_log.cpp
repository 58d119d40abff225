#include "host/session_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "host/program_name.h"

namespace host {
namespace {

constexpr mode_t logFileMode = 0640;

int syslogPriorityOf(SessionEndKind end)
{
    switch (end) {
    case SessionEndKind::normal:
        return LOG_INFO;
    case SessionEndKind::startUpFailure:
    case SessionEndKind::runtimeError:
    case SessionEndKind::didNotStart:
        return LOG_ERR;
    default:
        return LOG_NOTICE;
    }
}

Outcome<int> openLogFile(const std::string& path)
{
    int descriptor = ::open(
        path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, logFileMode);
    if (descriptor < 0) {
        return Failure { "TALVERIN_LOG: cannot open " + path + ": "
            + (errno == ELOOP ? std::string("it is a symbolic link; name the file itself") : std::strerror(errno)) };
    }
    struct stat status { };
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return Failure { "TALVERIN_LOG: " + path + " is not a regular file" };
    }
    return descriptor;
}

} // namespace

Outcome<std::unique_ptr<SessionLog>> SessionLog::open(
    const Settings& settings, StandardErrorUse standardError, FactsSource facts)
{
    switch (settings.log) {
    case LogKind::unset:
        return nullptr;
    case LogKind::file: {
        auto descriptor = openLogFile(settings.logPath);
        if (!descriptor.ok())
            return descriptor.failure();
        return std::unique_ptr<SessionLog>(new SessionLog(LogKind::file, descriptor.value(), false, std::move(facts)));
    }
    case LogKind::syslog:
        openlog(programName().c_str(), LOG_PID, LOG_USER);
        return std::unique_ptr<SessionLog>(new SessionLog(LogKind::syslog, -1, false, std::move(facts)));
    case LogKind::standardError:
        break;
    }
    bool hold = standardError == StandardErrorUse::sharedWithConsole;
    return std::unique_ptr<SessionLog>(new SessionLog(LogKind::standardError, STDERR_FILENO, hold, std::move(facts)));
}

SessionLog::SessionLog(LogKind kind, int descriptor, bool holdLines, FactsSource facts)
    : m_kind(kind)
    , m_descriptor(descriptor)
    , m_holdLines(holdLines)
    , m_facts(std::move(facts))
{
}

SessionLog::~SessionLog()
{
    if (m_kind == LogKind::file)
        close(m_descriptor);
    else if (m_kind == LogKind::syslog)
        closelog();
}

void SessionLog::logFatalLine(std::string_view line)
{
    write(fatalText(m_facts().node, line), LOG_ERR);
}

void SessionLog::atExit()
{
    SessionFacts facts = m_facts();
    write(sessionEndText(facts), syslogPriorityOf(facts.end));
    m_holdLines = false;
    for (const std::string& line : m_heldLines)
        [[maybe_unused]] ssize_t written = ::write(m_descriptor, line.data(), line.size());
    m_heldLines.clear();
}

// One write() a line: appends of several processes to one file never mix within a line.
// A log that cannot take the line loses it; the door goes on.
void SessionLog::write(std::string_view text, int syslogPriority)
{
    if (m_kind == LogKind::syslog) {
        syslog(syslogPriority, "%.*s", static_cast<int>(text.size()), text.data());
        return;
    }
    std::string line = logLinePrefix(std::time(nullptr), static_cast<long>(getpid())) + std::string(text) + "\n";
    if (m_holdLines) {
        m_heldLines.push_back(std::move(line));
        return;
    }
    [[maybe_unused]] ssize_t written = ::write(m_descriptor, line.data(), line.size());
}

} // namespace host
