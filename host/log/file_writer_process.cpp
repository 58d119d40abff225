#include "host/log/file_writer_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/standard_descriptors.h"

namespace host {
namespace {

// Room for the longest line the log writes, and more.
constexpr std::size_t largestRecordBytes = 65536;
constexpr char openedMark = '+';
constexpr char failedMark = '!';

// Every descriptor but `kept` closed, and 0, 1 and 2 on /dev/null: the process must not
// keep the caller's line (or the BBS's pipe on standard error) open after the door has
// gone, nor anything else of the door's, also while an open waits for its file system.
void keepOnly(int kept)
{
    constexpr unsigned firstAfterStandard = STDERR_FILENO + 1;
    if (static_cast<unsigned>(kept) > firstAfterStandard)
        close_range(firstAfterStandard, static_cast<unsigned>(kept) - 1, 0);
    close_range(static_cast<unsigned>(kept) + 1, ~0U, 0);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int standard = STDIN_FILENO; null >= 0 && standard <= STDERR_FILENO; ++standard)
        dup2(null, standard);
    if (null > STDERR_FILENO)
        close(null);
}

std::size_t writeWhole(const FileWriteCall& writeFile, int file, std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        std::string_view rest = bytes.substr(written);
        ssize_t count = writeFile ? writeFile(file, rest) : ::write(file, rest.data(), rest.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    return written;
}

[[noreturn]] void serve(int socket, const std::function<Outcome<int>()>& openFile, const FileWriteCall& writeFile)
{
    // The BBS may signal the door's whole process group: this process ends when the door
    // has gone, with the write it is making done.
    for (int signal : { SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGWINCH })
        std::signal(signal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    prctl(PR_SET_NAME, "talverin-log", 0, 0, 0);
    keepOnly(socket);
    Outcome<int> opened = openFile();
    std::string report = opened.ok() ? std::string(1, openedMark) : failedMark + opened.failure().text;
    if (send(socket, report.data(), report.size(), MSG_NOSIGNAL) < 0 || !opened.ok())
        _exit(0);
    int file = opened.value();
    std::string record(largestRecordBytes, '\0');
    for (;;) {
        ssize_t received = recv(socket, record.data(), record.size(), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            _exit(0);
        std::uint64_t written
            = writeWhole(writeFile, file, std::string_view(record.data(), static_cast<std::size_t>(received)));
        if (send(socket, &written, sizeof written, MSG_NOSIGNAL) < 0)
            _exit(0);
    }
}

// A message from the process by `deadline`; a signal ends the wait with none.
bool readableBy(int socket, FileWriterProcess::Clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - FileWriterProcess::Clock::now());
    pollfd request { socket, POLLIN, 0 };
    return poll(&request, 1, static_cast<int>(std::max<long long>(0, left.count()))) > 0;
}

} // namespace

Outcome<std::unique_ptr<FileWriterProcess>> FileWriterProcess::start(std::string_view what,
    const std::function<Outcome<int>()>& openFile, const FileWriteCall& writeFile, Clock::time_point deadline)
{
    auto failure = [what](std::string_view text) { return Failure { std::string(what) + ": " + std::string(text) }; };
    std::array<int, 2> ends {};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0)
        return failure(std::string("no socket to its writer: ") + std::strerror(errno));
    pid_t process = fork();
    if (process < 0) {
        int error = errno;
        close(ends[0]);
        close(ends[1]);
        return failure(std::string("its writer cannot be started: ") + std::strerror(error));
    }
    if (process == 0) {
        close(ends[0]);
        serve(ends[1], openFile, writeFile);
    }
    close(ends[1]);
    std::unique_ptr<FileWriterProcess> writer(new FileWriterProcess(ends[0]));
    std::string report(largestRecordBytes, '\0');
    ssize_t received = readableBy(ends[0], deadline) ? recv(ends[0], report.data(), report.size(), MSG_DONTWAIT) : -1;
    if (received < 0)
        return failure("its file system did not answer in time");
    if (received == 0)
        return failure("its writer ended");
    if (report[0] != openedMark)
        return Failure { report.substr(1, static_cast<std::size_t>(received) - 1) };
    return writer;
}

FileWriterProcess::FileWriterProcess(int socket)
    : m_socket(socket)
{
}

// Closing the socket tells the process to end; nothing waits for it.
FileWriterProcess::~FileWriterProcess()
{
    close(m_socket);
}

bool FileWriterProcess::send(std::string_view bytes)
{
    return ::send(m_socket, bytes.data(), std::min(bytes.size(), largestRecordBytes), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0;
}

std::optional<std::size_t> FileWriterProcess::answerBy(Clock::time_point deadline)
{
    if (!readableBy(m_socket, deadline))
        return std::nullopt;
    std::uint64_t written = 0;
    ssize_t received = recv(m_socket, &written, sizeof written, MSG_DONTWAIT);
    if (received < 0 && errno == EAGAIN)
        return std::nullopt;
    // A process that has ended answers every write still due with nothing written.
    return received == sizeof written ? static_cast<std::size_t>(written) : 0;
}

} // namespace host
