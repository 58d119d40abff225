/*
 * Opens a non-blocking Unix socket to a door, checks who is behind it, exchanges hellos and then
 * turns the bytes that arrive into messages. open makes the socket and leaves the rest to greet,
 * which spends one common deadline on connecting, sending and reading. After that the owner polls
 * the descriptor, calls readAvailable to fill the reader and takes messages out with nextMessage.
 * Bytes that came along with the hello stay in the reader, so messages may be waiting before the
 * first poll.
 */
#include "attach/door_connection.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/attach/control_socket.h"

namespace attach {
namespace {

using Clock = std::chrono::steady_clock;

// Not negative, since poll takes a negative timeout as no limit. Part of a millisecond is cut off:
// with 0.4 ms left the result is 0, and poll only looks.
int millisecondsUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Also true when poll reports a hang-up or an error instead of the event asked for; the send or
// recv that follows meets it. An interrupted poll starts again with the time still left, so
// signals do not lengthen the wait.
bool waitFor(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd request { descriptor, events, 0 };
        int ready = poll(&request, 1, millisecondsUntil(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

bool sendAll(int descriptor, std::span<const std::uint8_t> bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        ssize_t sent = send(descriptor, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            // The socket may take only a part: of 10 bytes with 6 taken, the last 4 are sent in
            // the next round.
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (!waitFor(descriptor, POLLOUT, deadline))
            return false;
    }
    return true;
}

} // namespace

host::Outcome<DoorConnection> DoorConnection::open(const std::string& path, host::attach::WatcherWish wish)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The name needs room for its closing zero byte, which the copy below takes along, so a name
    // that exactly fills sun_path is refused too.
    if (path.size() >= sizeof address.sun_path)
        return host::Failure { path + ": the name is too long for a socket" };
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return host::Failure { std::string("cannot make a socket: ") + std::strerror(errno) };
    // From here the object owns the descriptor, so each failure return below closes it.
    DoorConnection connection(descriptor);
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS
        && errno != EAGAIN)
        return host::Failure { path + ": " + std::strerror(errno) };
    if (auto greeted = connection.greet(path, wish); !greeted.ok())
        return greeted.failure();
    return connection;
}

DoorConnection::DoorConnection(DoorConnection&& other) noexcept
    : m_descriptor(other.m_descriptor)
    , m_reader(std::move(other.m_reader))
    , m_hello(std::move(other.m_hello))
{
    // Leaves the moved-from object without a descriptor; otherwise both destructors would close
    // the same number.
    other.m_descriptor = -1;
}

DoorConnection::~DoorConnection()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

// The door behind the socket must be this user's or root's (root may watch anyone's): a
// socket of anyone else's could show a screen of its own and read the sysop's keys.
host::Outcome<void> DoorConnection::greet(const std::string& path, host::attach::WatcherWish wish)
{
    // One deadline for the whole greeting, so a door that answers slowly at each step cannot add
    // up several timeouts.
    Clock::time_point deadline = Clock::now() + answerTimeout;
    if (!waitFor(m_descriptor, POLLOUT, deadline))
        return host::Failure { path + ": the door does not answer" };
    // Asked before the hello goes out, so nothing is sent to a peer that is refused.
    std::optional<uid_t> door = host::attach::peerUserOf(m_descriptor);
    if (!door || (geteuid() != 0 && !host::attach::peerAllowed(*door, geteuid())))
        return host::Failure { path + ": the socket is not of a door run by this user" };
    if (!sendAll(m_descriptor, host::attach::encodeWatcherHello({ host::attach::protocolVersion, wish }), deadline))
        return host::Failure { path + ": the door does not answer" };
    for (;;) {
        // The reader is asked before the socket is waited on: one read can bring the hello whole,
        // or only a part of it that needs another round.
        if (std::optional<host::attach::Message> message = m_reader.next()) {
            std::optional<host::attach::DoorHello> hello = message->type == host::attach::MessageType::hello
                ? host::attach::decodeDoorHello(message->payload)
                : std::nullopt;
            if (!hello)
                return host::Failure { path + ": the door's first message is not its hello" };
            if (hello->version != host::attach::protocolVersion)
                return host::Failure { path + ": the door speaks protocol version " + std::to_string(hello->version)
                    + ", this program " + std::to_string(host::attach::protocolVersion) };
            m_hello = *hello;
            return {};
        }
        if (m_reader.failed())
            return host::Failure { path + ": " + m_reader.error() };
        if (!waitFor(m_descriptor, POLLIN, deadline))
            return host::Failure { path + ": the door does not answer" };
        if (readAvailable() != ReadResult::more)
            return host::Failure { path + ": the door closed the connection" };
    }
}

DoorConnection::ReadResult DoorConnection::readAvailable()
{
    // Reads until the socket is empty, closed or failing. Bytes taken before an end or failure are
    // already in the reader, so the caller should use up the messages before acting on the result.
    // On failed, errno is still that of recv.
    std::uint8_t buffer[16384];
    for (;;) {
        ssize_t got = recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            m_reader.add({ buffer, static_cast<std::size_t>(got) });
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ReadResult::more;
        if (got < 0 && errno == EINTR)
            continue;
        return got == 0 ? ReadResult::ended : ReadResult::failed;
    }
}

void DoorConnection::sendKey(host::attach::KeyPress key)
{
    std::vector<std::uint8_t> message = host::attach::encodeKey(key);
    // Neither waits nor raises SIGPIPE, so the caller's loop keeps drawing; a door that has gone
    // is noticed by readAvailable.
    send(m_descriptor, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

} // namespace attach
