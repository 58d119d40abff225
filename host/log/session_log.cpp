#include "host/log/session_log.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <syslog.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/log/file_writer_process.h"
#include "host/log/program_name.h"
#include "host/log/syslog_socket.h"

namespace host {
namespace {

constexpr mode_t logFileMode = 0640;
// How long the log's file system may take to open the file at start-up.
constexpr std::chrono::seconds logOpenWait { 1 };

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

// Empty for a file system that may hold a log. Beyond the kernel's file systems known by
// name, the rule that holds for those not yet written: a file system that stores data
// says how much room it has, in blocks or in files (a full disk still counts its blocks;
// tmpfs without a size limit still counts its files), while the kernel's interface file
// systems (fusectl, binfmt_misc, mqueue, nfsd, rpc_pipefs and their kind) report neither.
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
    if (fileSystem.f_blocks == 0 && fileSystem.f_files == 0)
        return "TALVERIN_LOG: " + path
            + " is on a file system that stores nothing (it reports no blocks and no "
              "files), not a log file";
    return {};
}

// Made in the log's writer process (host/log/file_writer_process.h): the door never holds
// the file, nor waits for its file system longer than logOpenWait.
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
        const std::string& path = settings.logPath;
        auto writer = FileWriterProcess::start(
            "TALVERIN_LOG: cannot open " + path, [&path] { return openLogFile(path); }, {},
            FileWriterProcess::Clock::now() + logOpenWait);
        if (!writer.ok())
            return writer.failure();
        return std::unique_ptr<SessionLog>(new SessionLog(
            LogKind::file, std::make_unique<LineOutput>(std::move(writer.value())), false, std::move(facts)));
    }
    case LogKind::syslog:
        return std::unique_ptr<SessionLog>(
            new SessionLog(LogKind::syslog, std::make_unique<LineOutput>(connectSystemLog), false, std::move(facts)));
    case LogKind::standardError:
        if (standardErrorReach() == StandardErrorReach::caller)
            return Failure { "TALVERIN_LOG: stderr is the caller's line here; name a log file or syslog" };
        break;
    }
    bool hold = standardError == StandardErrorUse::sharedWithConsole;
    return std::unique_ptr<SessionLog>(new SessionLog(LogKind::standardError, nullptr, hold, std::move(facts)));
}

SessionLog::SessionLog(LogKind kind, std::unique_ptr<LineOutput> output, bool holdLines, FactsSource facts)
    : m_kind(kind)
    , m_ownOutput(std::move(output))
    , m_output(m_ownOutput ? *m_ownOutput : standardErrorOutput())
    , m_holdLines(holdLines)
    , m_facts(std::move(facts))
{
}

SessionLog::~SessionLog() = default;

void SessionLog::logFatalLine(std::string_view line)
{
    if (!write(fatalText(m_facts().node, line), LOG_ERR) && m_kind != LogKind::standardError)
        writeStandardErrorLine(cp437ToUtf8(line));
}

void SessionLog::logDoorLine(std::string_view line)
{
    write(doorText(m_facts().node, line), LOG_INFO);
}

bool SessionLog::logHostFailure(std::string_view text)
{
    return write(hostFailureText(m_facts().node, text), LOG_ERR);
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
// A line held for later counts as written.
bool SessionLog::write(std::string_view text, int syslogPriority)
{
    std::string line = record(text, syslogPriority);
    if (!m_holdLines)
        return writeRecord(line);
    m_heldLines.push_back(std::move(line));
    return true;
}

} // namespace host
