#include "host/line/line_endpoint.h"

#include <cerrno>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace host {
namespace {

bool nothingNow(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

} // namespace

int pollTimeoutUntil(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::size_t unacknowledgedTcpOutput(int descriptor)
{
    int protocol = 0;
    socklen_t length = sizeof protocol;
    if (getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP)
        return 0;
    // Only a caller who is still connected can acknowledge anything: after a reset the
    // count stays as it was, and nobody will ever take those bytes.
    tcp_info info {};
    length = sizeof info;
    if (getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || (info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_CLOSE_WAIT))
        return 0;
    // The bytes sent but not acknowledged, and those not sent yet.
    int held = 0;
    if (ioctl(descriptor, SIOCOUTQ, &held) != 0 || held < 0)
        return 0;
    return static_cast<std::size_t>(held);
}

TcpSendWithoutDelay::TcpSendWithoutDelay(int descriptor)
    : m_descriptor(descriptor)
{
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    // A socket of another kind refuses the TCP option.
    if (getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) != 0 || noDelay != 0)
        return;
    int on = 1;
    m_turnedOff = setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

TcpSendWithoutDelay::~TcpSendWithoutDelay()
{
    int off = 0;
    if (m_turnedOff)
        setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
}

// POLLHUP on a descriptor that carries both ways (a socket, a pty, a device) is the
// connection gone; on an input of its own (a pipe, a terminal apart from the output) it
// is the end of that input, and the output finds out for itself.
TransferOutcome LineEndpoint::inputHangUp() const
{
    pollfd request { inputDescriptor(), POLLRDHUP, 0 };
    if (poll(&request, 1, 0) <= 0)
        return TransferOutcome::moved;
    if (request.revents & (POLLERR | POLLNVAL))
        return TransferOutcome::broken;
    if (request.revents & POLLHUP)
        return inputDescriptor() == outputDescriptor() ? TransferOutcome::broken : TransferOutcome::endOfInput;
    if (request.revents & POLLRDHUP)
        return TransferOutcome::endOfInput;
    return TransferOutcome::moved;
}

bool LineEndpoint::outputHungUp() const
{
    if (outputDescriptor() == inputDescriptor())
        return false;
    pollfd request { outputDescriptor(), 0, 0 };
    return poll(&request, 1, 0) > 0 && (request.revents & (POLLERR | POLLHUP | POLLNVAL));
}

Transfer readTransfer(ssize_t result)
{
    if (result > 0)
        return { TransferOutcome::moved, static_cast<std::size_t>(result) };
    if (result == 0)
        return { TransferOutcome::endOfInput, 0 };
    if (nothingNow(errno))
        return {};
    return { TransferOutcome::broken, 0 };
}

Transfer writeTransfer(ssize_t result)
{
    if (result >= 0)
        return { TransferOutcome::moved, static_cast<std::size_t>(result) };
    if (nothingNow(errno))
        return {};
    return { TransferOutcome::broken, 0 };
}

} // namespace host
