/*
 * Turns a DOS directory and name into a host path, and reads one range of a file per call. Nothing
 * stays open between calls: each read opens, checks, locks and reads, and every way out of it
 * closes the file. Trouble with the file comes back as a status; a lock held by the BBS gives busy
 * at once, and pause is the wait a caller can put between tries.
 */
#include "who/host_node_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace who {

namespace {

// Between two tries of a file the BBS is writing: a timer tick, as the lister waits.
inline constexpr std::chrono::milliseconds pauseMs { 55 };

// Owns one open file and closes it on scope exit, which also lets its lock go. Copies are
// forbidden because two owners would close the same number twice, the second time perhaps another
// file's. A failed open's -1 may be held and is not closed.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A missing directory or a loop of links counts as missing, like a missing file; other errors,
// such as denied permission, count as failed.
nodes::ReadStatus openFailure(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP ? nodes::ReadStatus::missing
                                                                 : nodes::ReadStatus::failed;
}

// The BBS's lock, shared and without waiting: false when the BBS holds it.
bool lockShared(int fd, nodes::BbsLock lock, std::uint32_t offset, std::uint32_t count)
{
    // Only EWOULDBLOCK means someone holds the lock. On any other error, as where the file system
    // has no locks, the read goes ahead without one.
    if (lock == nodes::BbsLock::wholeFile)
        return ::flock(fd, LOCK_SH | LOCK_NB) == 0 || errno != EWOULDBLOCK;
    // A count of zero must not get here: to fcntl a length of 0 means up to the end of the file.
    if (lock == nodes::BbsLock::records && count > 0) {
        // Zeroed because F_OFD_SETLK demands an l_pid of 0.
        struct flock range { };
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = offset;
        range.l_len = count;
        return ::fcntl(fd, F_OFD_SETLK, &range) == 0 || (errno != EAGAIN && errno != EACCES);
    }
    return true;
}

} // namespace

std::string HostNodeFiles::path(std::string_view directory, std::string_view name) const
{
    // If the path does not resolve, this joined text is what the caller gets.
    std::string joined = std::string(directory) + "\\" + std::string(name);
    pc::ResolvedPath resolved = pc::resolveDosPath(m_drives, joined);
    return resolved.error ? joined : resolved.hostPath;
}

nodes::ReadResult HostNodeFiles::read(
    const std::string& path, std::uint32_t offset, std::uint32_t count, nodes::BbsLock lock)
{
    nodes::ReadResult result;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        result.status = openFailure(errno);
        return result;
    }
    struct stat info;
    // Asks about the open descriptor, not the path, so the file checked is the one read even if
    // the name changes hands meanwhile.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        result.status = nodes::ReadStatus::notAFile;
        return result;
    }
    if (!lockShared(file.get(), lock, offset, count)) {
        result.status = nodes::ReadStatus::busy;
        return result;
    }
    result.bytes.resize(count);
    std::size_t got = 0;
    while (got < count) {
        ssize_t now = ::pread(file.get(), result.bytes.data() + got, count - got, static_cast<off_t>(offset + got));
        if (now < 0 && errno == EINTR)
            continue;
        if (now < 0) {
            result.status = nodes::ReadStatus::failed;
            return result;
        }
        if (now == 0)
            break;
        got += static_cast<std::size_t>(now);
    }
    // The end of the file is no failure: asking for 100 bytes where 40 are left gives 40 and the
    // status read, and an offset past the end gives none. Callers must check the size.
    result.bytes.resize(got);
    result.status = nodes::ReadStatus::read;
    return result;
}

void HostNodeFiles::pause()
{
    std::this_thread::sleep_for(pauseMs);
}

} // namespace who
