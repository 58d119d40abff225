#include "host/log/session_log.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <syslog.h>
#include <unistd.h>

#include "host/log/program_name.h"
#include "host/log/syslog_socket.h"
#include "host/standard_descriptors.h"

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

// The file systems through which the kernel is told things: what a line written into one
// of their files does is whatever that file stands for (/proc/self/comm renames the door,
// /proc/sysrq-trigger acts on the machine), and none of them is a place for a log.
struct KernelFileSystem {
    decltype(statfs::f_type) type;
    const char* name;
};
constexpr std::array<KernelFileSystem, 13> kernelFileSystems { {
    { PROC_SUPER_MAGIC, "proc" },
    { SYSFS_MAGIC, "sysfs" },
    { DEBUGFS_MAGIC, "debugfs" },
    { TRACEFS_MAGIC, "tracefs" },
    { SECURITYFS_MAGIC, "securityfs" },
    { CGROUP_SUPER_MAGIC, "cgroup" },
    { CGROUP2_SUPER_MAGIC, "cgroup2" },
    { 0x62656570, "configfs" },
    { BPF_FS_MAGIC, "bpf" },
    { EFIVARFS_MAGIC, "efivarfs" },
    { PSTOREFS_MAGIC, "pstore" },
    { SELINUX_MAGIC, "selinuxfs" },
    { SMACK_MAGIC, "smackfs" },
} };

// Empty for a file system that may hold a log.
std::string refusedFileSystem(int descriptor, const std::string& path)
{
    struct statfs fileSystem { };
    if (fstatfs(descriptor, &fileSystem) != 0)
        return "TALVERIN_LOG: cannot tell the file system of " + path + ": " + std::strerror(errno);
    for (const KernelFileSystem& known : kernelFileSystems) {
        if (known.type == fileSystem.f_type)
            return "TALVERIN_LOG: " + path + " is a file of the kernel's " + known.name
                + " file system, not a log file";
    }
    return {};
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
    if (std::string refused = refusedFileSystem(descriptor, path); !refused.empty()) {
        close(descriptor);
        return Failure { refused };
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
        return std::unique_ptr<SessionLog>(new SessionLog(LogKind::file, descriptor.value(),
            std::make_unique<LineOutput>(descriptor.value()), false, std::move(facts)));
    }
    case LogKind::syslog:
        return std::unique_ptr<SessionLog>(new SessionLog(
            LogKind::syslog, noDescriptor, std::make_unique<LineOutput>(connectSystemLog), false, std::move(facts)));
    case LogKind::standardError:
        break;
    }
    bool hold = standardError == StandardErrorUse::sharedWithConsole;
    return std::unique_ptr<SessionLog>(
        new SessionLog(LogKind::standardError, noDescriptor, nullptr, hold, std::move(facts)));
}

SessionLog::SessionLog(
    LogKind kind, int descriptor, std::unique_ptr<LineOutput> output, bool holdLines, FactsSource facts)
    : m_kind(kind)
    , m_fileDescriptor(descriptor)
    , m_ownOutput(std::move(output))
    , m_output(m_ownOutput ? *m_ownOutput : standardErrorOutput())
    , m_holdLines(holdLines)
    , m_facts(std::move(facts))
{
}

SessionLog::~SessionLog()
{
    m_ownOutput.reset();
    if (m_fileDescriptor != noDescriptor)
        close(m_fileDescriptor);
}

void SessionLog::logFatalLine(std::string_view line)
{
    write(fatalText(m_facts().node, line), LOG_ERR);
}

void SessionLog::logDoorLine(std::string_view line)
{
    write(doorText(m_facts().node, line), LOG_INFO);
}

void SessionLog::logHostFailure(std::string_view text)
{
    write(hostFailureText(m_facts().node, text), LOG_ERR);
}

void SessionLog::logNote(std::string_view text)
{
    write(noteText(m_facts().node, text), LOG_NOTICE);
}

void SessionLog::atExit()
{
    SessionFacts facts = m_facts();
    write(sessionEndText(facts), syslogPriorityOf(facts.end));
    m_holdLines = false;
    for (const std::string& line : m_heldLines)
        writeRecord(line);
    m_heldLines.clear();
    if (m_output.lostLines() > 0 && m_kind != LogKind::standardError) {
        unsigned lost = m_output.lostLines();
        writeStandardErrorLine(programName() + ": TALVERIN_LOG: " + std::to_string(lost)
            + (lost == 1 ? " line" : " lines") + " could not be written to the session log");
    }
}

std::string SessionLog::record(std::string_view text, int syslogPriority) const
{
    long processId = static_cast<long>(getpid());
    if (m_kind == LogKind::syslog)
        return systemLogRecord(syslogPriority, std::time(nullptr), processId, text);
    return logLinePrefix(std::time(nullptr), processId) + std::string(text) + "\n";
}

bool SessionLog::writeRecord(std::string_view line)
{
    return m_output.writeLine(
        line, [this](unsigned lostLines) { return record(lostLinesText(m_facts().node, lostLines), LOG_WARNING); });
}

// One write() a line: appends of several processes to one file never mix within a line.
void SessionLog::write(std::string_view text, int syslogPriority)
{
    std::string line = record(text, syslogPriority);
    if (m_holdLines)
        m_heldLines.push_back(std::move(line));
    else
        writeRecord(line);
}

} // namespace host
