#include "host/line/line_pty.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/standard_descriptors.h"
#include "host/termination_signals.h"

namespace host {
namespace {

// How often the wait for the first caller looks: POLLHUP is a level, so there is no
// event for a caller opening the slave.
constexpr int callerCheckIntervalMs = 20;
// How long the end of the program waits for the caller to read what the pty holds for
// him: closing the master throws away whatever the slave has not read yet.
constexpr std::chrono::milliseconds readByCallerTimeout { 2000 };
constexpr int readCheckIntervalMs = 10;

std::string lastError()
{
    return std::strerror(errno);
}

Outcome<int> openMaster()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return Failure { lastError() };
    if (grantpt(master) != 0 || unlockpt(master) != 0 || fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
        Failure failure { lastError() };
        close(master);
        return failure;
    }
    return master;
}

std::optional<std::string> slaveNameOf(int master)
{
    std::array<char, PATH_MAX> name {};
    if (ptsname_r(master, name.data(), name.size()) != 0)
        return std::nullopt;
    return std::string(name.data());
}

// Raw settings on the slave; closing it afterwards leaves the master without a caller.
Outcome<void> makeSlaveRaw(const std::string& slaveName)
{
    int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return Failure { lastError() };
    termios settings {};
    Outcome<void> made;
    if (tcgetattr(slave, &settings) == 0) {
        cfmakeraw(&settings);
        if (tcsetattr(slave, TCSANOW, &settings) != 0)
            made = Failure { lastError() };
    } else {
        made = Failure { lastError() };
    }
    close(slave);
    return made;
}

bool isSymbolicLink(const std::string& path)
{
    struct stat status { };
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A link left behind by an earlier run is replaced; anything else at that path is not
// ours to remove.
Outcome<void> makeLink(const std::string& link, const std::string& target)
{
    if (isSymbolicLink(link))
        unlink(link.c_str());
    if (symlink(target.c_str(), link.c_str()) != 0)
        return Failure { lastError() };
    return {};
}

std::string linkTarget(const std::string& link)
{
    std::array<char, PATH_MAX> target {};
    ssize_t length = readlink(link.c_str(), target.data(), target.size() - 1);
    return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

} // namespace

Outcome<std::unique_ptr<PtyEndpoint>> PtyEndpoint::open(const std::string& link)
{
    const std::string failure = "cannot open a pseudo-terminal: ";
    auto master = openMaster();
    if (!master.ok())
        return Failure { failure + master.failure().text };
    std::unique_ptr<PtyEndpoint> endpoint(new PtyEndpoint(master.value()));
    std::optional<std::string> name = slaveNameOf(endpoint->m_master);
    if (!name)
        return Failure { failure + lastError() };
    endpoint->m_slaveName = *name;
    if (auto raw = makeSlaveRaw(endpoint->m_slaveName); !raw.ok())
        return Failure { failure + endpoint->m_slaveName + ": " + raw.failure().text };
    if (!link.empty()) {
        if (auto linked = makeLink(link, endpoint->m_slaveName); !linked.ok())
            return Failure { "cannot link " + link + " to " + endpoint->m_slaveName + ": " + linked.failure().text };
        endpoint->m_link = link;
    }
    return endpoint;
}

PtyEndpoint::~PtyEndpoint()
{
    closeMaster();
}

std::string PtyEndpoint::callerWaitPlace() const
{
    return m_link.empty() ? m_slaveName : m_slaveName + " (" + m_link + ")";
}

CallerWait PtyEndpoint::waitForCaller()
{
    for (int waitedMs = 0; !callerArrived(); waitedMs += callerCheckIntervalMs) {
        if (waitedMs >= callerWaitSliceMs || (poll(nullptr, 0, callerCheckIntervalMs) < 0 && errno == EINTR))
            return CallerWaitStatus::waiting;
    }
    return CallerWaitStatus::connected;
}

bool PtyEndpoint::callerArrived()
{
    pollfd request { m_master, POLLIN, 0 };
    return poll(&request, 1, 0) >= 0 && !(request.revents & POLLHUP);
}

void PtyEndpoint::callerLeft()
{
    // What the last caller had not read would greet the next one.
    tcflush(m_master, TCIOFLUSH);
}

Transfer PtyEndpoint::readSome(std::span<std::uint8_t> buffer)
{
    return readTransfer(read(m_master, buffer.data(), buffer.size()));
}

Transfer PtyEndpoint::writeSome(std::span<const std::uint8_t> bytes)
{
    return writeTransfer(write(m_master, bytes.data(), bytes.size()));
}

void PtyEndpoint::finish(CallerAtEnd caller)
{
    if (caller == CallerAtEnd::takesOutput && callerArrived())
        waitUntilCallerHasRead();
    closeMaster();
}

void PtyEndpoint::waitUntilCallerHasRead()
{
    // The slave's input can only be seen from the slave side; a second opening shares
    // the caller's queue. poll() rather than FIONREAD: bytes just written to the master
    // may still be on their way to that queue, and only poll() waits for them to land.
    int slave = ::open(m_slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0)
        return;
    // A caller who stops reading is let go once nothing of what waits for him has been
    // read for callerStallLimit; FIONREAD only tells that he read, not that all is there.
    auto started = std::chrono::steady_clock::now();
    auto readAt = started;
    int leastUnread = std::numeric_limits<int>::max();
    for (;;) {
        pollfd request { slave, POLLIN, 0 };
        bool unread = poll(&request, 1, 0) > 0 && (request.revents & POLLIN);
        if (!unread || pollTimeoutUntil(exitWaitDeadline(started, readByCallerTimeout)) == 0)
            break;
        int waiting = 0;
        auto now = std::chrono::steady_clock::now();
        if (ioctl(slave, FIONREAD, &waiting) == 0 && waiting < leastUnread) {
            leastUnread = waiting;
            readAt = now;
        }
        if (now - readAt >= callerStallLimit)
            break;
        poll(nullptr, 0, readCheckIntervalMs);
    }
    close(slave);
}

void PtyEndpoint::closeMaster()
{
    if (m_master == noDescriptor)
        return;
    close(m_master);
    m_master = noDescriptor;
    if (!m_link.empty() && linkTarget(m_link) == m_slaveName)
        unlink(m_link.c_str());
}

} // namespace host
