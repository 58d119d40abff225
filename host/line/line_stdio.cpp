#include "host/line/line_stdio.h"

#include <algorithm>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

// A blocking terminal takes a write only as far as its buffer has room; poll() promises
// room for a little, so each write stays small. A pipe's poll() promises a whole page.
constexpr std::size_t writeChunkBytes = 256;

constexpr short inputReady = POLLIN | POLLHUP | POLLERR;
constexpr short outputReady = POLLOUT | POLLHUP | POLLERR;

// POLLNVAL among them: the descriptor is not open, and that line never works.
short readyEvents(int descriptor, short events)
{
    pollfd request { descriptor, events, 0 };
    if (poll(&request, 1, 0) <= 0)
        return 0;
    return request.revents;
}

} // namespace

StdioEndpoint::StdioEndpoint(int input, int output)
    : m_input(input)
    , m_output(output)
    , m_inputMode(input)
{
    if (output != input && !sameTerminal(input, output))
        m_outputMode.emplace(output);
    struct stat status { };
    m_outputIsSocket = fstat(output, &status) == 0 && S_ISSOCK(status.st_mode);
}

Transfer StdioEndpoint::readSome(std::span<std::uint8_t> buffer)
{
    short ready = readyEvents(m_input, POLLIN);
    if (ready & POLLNVAL)
        return { TransferOutcome::broken, 0 };
    if (!(ready & inputReady))
        return {};
    return readTransfer(read(m_input, buffer.data(), buffer.size()));
}

Transfer StdioEndpoint::writeSome(std::span<const std::uint8_t> bytes)
{
    short ready = readyEvents(m_output, POLLOUT);
    if (ready & POLLNVAL)
        return { TransferOutcome::broken, 0 };
    if (!(ready & outputReady))
        return {};
    // A socket takes a whole write without blocking through MSG_DONTWAIT, which leaves the
    // descriptor's shared flags alone; full segments are acknowledged at once, where a run
    // of small ones waits on the caller's delayed acknowledgement at the end.
    if (m_outputIsSocket)
        return writeTransfer(send(m_output, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
    return writeTransfer(write(m_output, bytes.data(), std::min(bytes.size(), writeChunkBytes)));
}

void StdioEndpoint::finish(CallerAtEnd)
{
    m_inputMode.restore();
    if (m_outputMode)
        m_outputMode->restore();
}

} // namespace host
