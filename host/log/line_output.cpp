#include "host/log/line_output.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "host/log/program_name.h"
#include "host/log/syslog_socket.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

bool sameObject(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// A non-blocking description of the pipe or terminal that `descriptor` writes to, or noDescriptor.
// The descriptor's own description is the BBS's as well: setting O_NONBLOCK there would
// make the BBS's own writes fail.
int privateNonBlockingDescriptor(int descriptor, const struct stat& status)
{
    std::string name = "/proc/self/fd/" + std::to_string(descriptor);
    int reopened = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (reopened < 0)
        return noDescriptor;
    struct stat reopenedStatus { };
    if (fstat(reopened, &reopenedStatus) != 0 || !sameObject(status, reopenedStatus)) {
        close(reopened);
        return noDescriptor;
    }
    return reopened;
}

// A write to a pipe whose reader has gone fails with EPIPE, and the SIGPIPE that comes
// with it must not end the door: it is held back for the write and taken away after,
// unless one was already waiting.
ssize_t writeWithoutSigpipe(int descriptor, std::string_view bytes)
{
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    int error = errno;
    if (written < 0 && error == EPIPE && !alreadyPending) {
        timespec noWait { 0, 0 };
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

// Room for more by `deadline`; a signal ends the wait with none.
bool roomBy(int descriptor, Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd request { descriptor, POLLOUT, 0 };
    int ready = poll(&request, 1, static_cast<int>(std::max<long long>(0, left.count())));
    return ready > 0;
}

bool isDisconnection(int error)
{
    return error == ECONNREFUSED || error == ENOTCONN || error == ECONNRESET || error == EPIPE || error == ENOENT;
}

} // namespace

LineOutput::LineOutput(int descriptor)
    : m_target(descriptor)
{
    fstat(m_target, &m_targetStatus);
    useDescriptor(descriptor);
}

// A descriptor given again to another file (a test's capture of standard error) is
// followed there, so that no line goes to what the descriptor no longer names.
void LineOutput::followTarget()
{
    struct stat status { };
    if (m_target < 0 || fstat(m_target, &status) != 0 || sameObject(status, m_targetStatus))
        return;
    m_targetStatus = status;
    closeOwned();
    useDescriptor(m_target);
}

LineOutput::LineOutput(std::function<int()> connect)
    : m_connect(std::move(connect))
{
}

LineOutput::LineOutput(std::unique_ptr<FileWriterProcess> writer)
    : m_method(Method::writerProcess)
    , m_writer(std::move(writer))
{
}

LineOutput::~LineOutput()
{
    closeOwned();
}

void LineOutput::closeOwned()
{
    if (m_owned >= 0)
        close(m_owned);
    if (m_descriptor == m_owned)
        m_descriptor = noDescriptor;
    m_owned = noDescriptor;
}

void LineOutput::useDescriptor(int descriptor)
{
    m_descriptor = descriptor;
    m_method = Method::write;
    struct stat status { };
    if (fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode))
        return;
    if (S_ISSOCK(status.st_mode)) {
        int type = 0;
        socklen_t length = sizeof type;
        m_method = Method::send;
        m_datagrams = getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
        return;
    }
    int flags = fcntl(descriptor, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) != 0)
        return;
    if (S_ISFIFO(status.st_mode) || (S_ISCHR(status.st_mode) && isatty(descriptor))) {
        int reopened = privateNonBlockingDescriptor(descriptor, status);
        if (reopened >= 0) {
            closeOwned();
            m_owned = reopened;
            m_descriptor = reopened;
            return;
        }
    }
    // What cannot be had without blocking is written only when poll() finds room. Another
    // writer could take that room first; no wait here is longer than the one the write
    // then makes.
    m_method = Method::pollThenWrite;
}

bool LineOutput::connected()
{
    if (m_writer)
        return true;
    if (m_descriptor >= 0 || !m_connect)
        return m_descriptor >= 0;
    int descriptor = m_connect();
    if (descriptor < 0)
        return false;
    m_owned = descriptor;
    useDescriptor(descriptor);
    return true;
}

// The line after an unanswered one is handed over without a wait: the file system has not
// answered the one before.
LineOutput::Sent LineOutput::writeThroughWriter(std::string_view record)
{
    bool lineBefore = !m_pending.empty();
    if (!m_writer->send(record))
        return Sent::lost;
    m_pending.push_back({ record.size(), 0, false });
    if (lineBefore)
        return Sent::pending;
    std::optional<std::size_t> written = m_writer->answerBy(Clock::now() + lineRoomWait);
    if (!written)
        return Sent::pending;
    m_pending.pop_front();
    if (*written == record.size())
        return Sent::whole;
    if (*written > 0)
        m_lineBroken = true;
    return Sent::lost;
}

// The answers that came for lines handed over earlier: a line not written whole is lost
// now, with those its note told of.
void LineOutput::settleAnswers()
{
    while (!m_pending.empty()) {
        std::optional<std::size_t> written = m_writer->answerBy(Clock::now());
        if (!written)
            return;
        PendingWrite write = m_pending.front();
        m_pending.pop_front();
        if (*written == write.bytes)
            continue;
        m_lostLines += write.notedLines + 1;
        if (m_pending.empty() && (*written > 0 || write.startsLine))
            m_lineBroken = true;
    }
}

// Lines still with the writer process count as lost: nothing says they were written.
unsigned LineOutput::lostLines()
{
    if (m_writer)
        settleAnswers();
    unsigned lost = m_lostLines;
    for (const PendingWrite& write : m_pending)
        lost += write.notedLines + 1;
    return lost;
}

LineOutput::Sent LineOutput::trySend(std::string_view record)
{
    if (m_method == Method::writerProcess)
        return writeThroughWriter(record);
    // While lines are being lost the destination has shown that it takes nothing: the
    // next one does not wait for it again.
    Clock::time_point deadline = Clock::now() + (m_lostLines > 0 ? Clock::duration::zero() : lineRoomWait);
    std::size_t sent = 0;
    int error = 0;
    while (sent < record.size()) {
        std::string_view rest = record.substr(sent);
        if (m_method == Method::pollThenWrite && !roomBy(m_descriptor, deadline))
            break;
        ssize_t count = m_method == Method::send
            ? ::send(m_descriptor, rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
            : writeWithoutSigpipe(m_descriptor, rest);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        error = count < 0 ? errno : 0;
        // EINTR too ends the line: a signal is not to wait behind a log.
        bool full = error == EAGAIN || error == EWOULDBLOCK;
        if (!full || m_method == Method::pollThenWrite || !roomBy(m_descriptor, deadline))
            break;
    }
    if (sent == record.size())
        return Sent::whole;
    if (sent > 0)
        m_lineBroken = true;
    return sent == 0 && isDisconnection(error) ? Sent::disconnected : Sent::lost;
}

LineOutput::Sent LineOutput::sendRecord(std::string_view record)
{
    Sent sent = trySend(record);
    if (sent == Sent::disconnected && m_connect) {
        closeOwned();
        if (connected())
            sent = trySend(record);
    }
    return sent;
}

bool LineOutput::writeLine(std::string_view record, const LostLinesNote& note)
{
    if (m_writer)
        settleAnswers();
    followTarget();
    if (!connected()) {
        ++m_lostLines;
        return false;
    }
    if (m_datagrams) {
        if (m_lostLines > 0 && sendRecord(note(m_lostLines)) == Sent::whole)
            m_lostLines = 0;
        bool whole = m_lostLines == 0 && sendRecord(record) == Sent::whole;
        if (!whole)
            ++m_lostLines;
        return whole;
    }
    // On a byte stream the note and the line go in one write, so that nothing comes between.
    std::string text;
    if (m_lineBroken)
        text += '\n';
    if (m_lostLines > 0)
        text += note(m_lostLines);
    text += record;
    bool wasBroken = m_lineBroken;
    m_lineBroken = false;
    switch (sendRecord(text)) {
    case Sent::whole:
        m_lostLines = 0;
        return true;
    case Sent::pending:
        // The note goes with the line: those lines are the line's to answer for now.
        m_pending.back().notedLines = m_lostLines;
        m_pending.back().startsLine = wasBroken;
        m_lostLines = 0;
        return false;
    case Sent::lost:
    case Sent::disconnected:
        break;
    }
    m_lineBroken = m_lineBroken || wasBroken;
    ++m_lostLines;
    return false;
}

LineOutput& standardErrorOutput()
{
    static LineOutput output(STDERR_FILENO);
    return output;
}

namespace {

StandardErrorReach& storedReach()
{
    static StandardErrorReach reach = StandardErrorReach::sysop;
    return reach;
}

// The lines meant for standard error when it is the caller's.
void writeSystemLogLine(std::string_view line)
{
    static LineOutput output(connectSystemLog);
    auto record = [](int priority, std::string_view text) {
        return systemLogRecord(priority, std::time(nullptr), static_cast<long>(getpid()), text);
    };
    output.writeLine(record(LOG_ERR, line), [&record](unsigned lostLines) {
        return record(LOG_WARNING,
            std::to_string(lostLines) + (lostLines == 1 ? " earlier line" : " earlier lines")
                + " could not be written to the system log");
    });
}

} // namespace

void setStandardErrorReach(StandardErrorReach reach)
{
    storedReach() = reach;
}

StandardErrorReach standardErrorReach()
{
    return storedReach();
}

void writeStandardErrorLine(std::string_view line)
{
    if (standardErrorReach() == StandardErrorReach::caller) {
        writeSystemLogLine(line);
        return;
    }
    standardErrorOutput().writeLine(std::string(line) + "\n", [](unsigned lostLines) {
        return programName() + ": " + std::to_string(lostLines) + (lostLines == 1 ? " earlier line" : " earlier lines")
            + " could not be written to standard error\n";
    });
}

} // namespace host
