#include "host/line/line_socket.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "host/termination_signals.h"

namespace host {
namespace {

// How long the end of the program waits for the caller to close after the last byte.
constexpr std::chrono::milliseconds drainTimeout { 1000 };
constexpr std::size_t drainChunkBytes = 4096;

bool acceptMayBeRetried(int error)
{
    // The caller gave up between knocking and being let in, or a signal came first.
    return error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EPROTO || error == EINTR;
}

} // namespace

SocketEndpoint::SocketEndpoint(int connectedSocket, SocketOwnership ownership)
    : m_socket(connectedSocket)
    , m_ownership(ownership)
{
}

SocketEndpoint::SocketEndpoint(Listener listener)
    : m_listener(std::move(listener))
{
}

SocketEndpoint::~SocketEndpoint()
{
    closeListener();
    if (m_ownership == SocketOwnership::owned && m_socket != noDescriptor)
        close(m_socket);
}

CallerWait SocketEndpoint::waitForCaller()
{
    if (m_listener.descriptor == noDescriptor)
        return CallerWaitStatus::connected;
    for (;;) {
        pollfd request { m_listener.descriptor, POLLIN, 0 };
        int ready = poll(&request, 1, callerWaitSliceMs);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            return CallerWaitStatus::waiting;
        if (ready < 0)
            return Failure { "cannot wait for a caller on " + m_listener.address + ": " + std::strerror(errno) };
        int caller = accept4(m_listener.descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (caller >= 0) {
            closeListener();
            m_socket = caller;
            m_ownership = SocketOwnership::owned;
            return CallerWaitStatus::connected;
        }
        if (!acceptMayBeRetried(errno))
            return Failure { "cannot accept a caller on " + m_listener.address + ": " + std::strerror(errno) };
    }
}

Transfer SocketEndpoint::readSome(std::span<std::uint8_t> buffer)
{
    return readTransfer(recv(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT));
}

Transfer SocketEndpoint::writeSome(std::span<const std::uint8_t> bytes)
{
    // MSG_NOSIGNAL: a caller who has gone is a lost carrier, not a SIGPIPE.
    return writeTransfer(send(m_socket, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
}

void SocketEndpoint::finish(CallerAtEnd caller)
{
    closeListener();
    if (m_ownership == SocketOwnership::owned && m_socket != noDescriptor) {
        // A caller who takes nothing has no tail to lose, and is not waited for.
        if (caller == CallerAtEnd::takesOutput)
            closeWithoutLosingOutput();
        else
            close(m_socket);
        m_socket = noDescriptor;
    }
}

void SocketEndpoint::closeListener()
{
    if (m_listener.descriptor != noDescriptor) {
        close(m_listener.descriptor);
        m_listener.descriptor = noDescriptor;
    }
}

void SocketEndpoint::closeWithoutLosingOutput()
{
    shutdown(m_socket, SHUT_WR);
    auto started = std::chrono::steady_clock::now();
    std::array<std::uint8_t, drainChunkBytes> unread;
    while (int waitMs = pollTimeoutUntil(exitWaitDeadline(started, drainTimeout))) {
        pollfd request { m_socket, POLLIN, 0 };
        int ready = poll(&request, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        ssize_t got = recv(m_socket, unread.data(), unread.size(), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    close(m_socket);
}

} // namespace host
