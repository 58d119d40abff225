#include "host/line/line_network.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/termination_signals.h"

namespace host {
namespace {

constexpr int oneCallerBacklog = 1;

using AddressList = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

std::string portText(std::uint16_t port)
{
    return std::to_string(port);
}

std::string hostAndPort(const std::string& hostName, const std::string& port)
{
    bool ipv6 = hostName.find(':') != std::string::npos;
    return (ipv6 ? "[" + hostName + "]" : hostName) + ":" + port;
}

// The numeric address a socket is bound to, as HOST:PORT.
std::string boundAddress(int socket)
{
    sockaddr_storage address {};
    socklen_t length = sizeof address;
    char hostName[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || getnameinfo(reinterpret_cast<sockaddr*>(&address), length, hostName, sizeof hostName, port, sizeof port,
               NI_NUMERICHOST | NI_NUMERICSERV)
            != 0)
        return "?";
    return hostAndPort(hostName, port);
}

Outcome<AddressList> resolve(const std::string& hostName, std::uint16_t port, int flags)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* first = nullptr;
    int error = getaddrinfo(hostName.c_str(), portText(port).c_str(), &hints, &first);
    if (error != 0)
        return Failure { gai_strerror(error) };
    return AddressList(first, freeaddrinfo);
}

Outcome<int> bindListener(const addrinfo& address)
{
    int listener = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (listener < 0)
        return Failure { std::strerror(errno) };
    // A door run right after another must not wait for the last connection's TIME_WAIT.
    int reuse = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (bind(listener, address.ai_addr, address.ai_addrlen) != 0 || listen(listener, oneCallerBacklog) != 0) {
        Failure failure { std::strerror(errno) };
        close(listener);
        return failure;
    }
    return listener;
}

Outcome<void> finishConnect(int socket, int waitMs)
{
    pollfd request { socket, POLLOUT, 0 };
    int ready;
    // A termination signal gives up the wait: the door is to end within a second.
    do {
        ready = poll(&request, 1, waitMs);
    } while (ready < 0 && errno == EINTR && firstTerminationSignal() == 0);
    if (ready == 0)
        return Failure { std::strerror(ETIMEDOUT) };
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return Failure { std::strerror(errno) };
    if (error != 0)
        return Failure { std::strerror(error) };
    return {};
}

Outcome<int> connectOne(const addrinfo& address, std::chrono::steady_clock::time_point deadline)
{
    int caller = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (caller < 0)
        return Failure { std::strerror(errno) };
    Outcome<void> connected;
    if (connect(caller, address.ai_addr, address.ai_addrlen) != 0) {
        connected = errno == EINPROGRESS ? finishConnect(caller, pollTimeoutUntil(deadline))
                                         : Failure { std::strerror(errno) };
    }
    if (connected.ok())
        return caller;
    close(caller);
    return connected.failure();
}

} // namespace

Outcome<std::unique_ptr<SocketEndpoint>> listenForCaller(const std::string& hostName, std::uint16_t port)
{
    std::string failure = "cannot listen on " + hostAndPort(hostName, portText(port)) + ": ";
    auto addresses = resolve(hostName, port, AI_PASSIVE);
    if (!addresses.ok())
        return Failure { failure + addresses.failure().text };
    std::string reason;
    for (addrinfo* address = addresses.value().get(); address; address = address->ai_next) {
        auto bound = bindListener(*address);
        if (bound.ok())
            return std::make_unique<SocketEndpoint>(Listener { bound.value(), boundAddress(bound.value()) });
        reason = bound.failure().text;
    }
    return Failure { failure + reason };
}

Outcome<std::unique_ptr<SocketEndpoint>> connectToCaller(const std::string& hostName, std::uint16_t port)
{
    std::string failure = "cannot connect to " + hostAndPort(hostName, portText(port)) + ": ";
    auto addresses = resolve(hostName, port, 0);
    if (!addresses.ok())
        return Failure { failure + addresses.failure().text };
    auto deadline = std::chrono::steady_clock::now() + connectTimeout;
    std::string reason;
    for (addrinfo* address = addresses.value().get(); address; address = address->ai_next) {
        auto connected = connectOne(*address, deadline);
        if (connected.ok())
            return std::make_unique<SocketEndpoint>(connected.value(), SocketOwnership::owned);
        reason = connected.failure().text;
    }
    return Failure { failure + reason };
}

Outcome<std::unique_ptr<SocketEndpoint>> connectToUnixSocket(const std::string& path)
{
    std::string failure = "cannot connect to " + path + ": ";
    sockaddr_un socketAddress {};
    socketAddress.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof socketAddress.sun_path)
        return Failure { failure + std::strerror(ENAMETOOLONG) };
    path.copy(socketAddress.sun_path, path.size());
    addrinfo address {};
    address.ai_family = AF_UNIX;
    address.ai_socktype = SOCK_STREAM;
    address.ai_addr = reinterpret_cast<sockaddr*>(&socketAddress);
    address.ai_addrlen = sizeof socketAddress;
    auto connected = connectOne(address, std::chrono::steady_clock::now() + connectTimeout);
    if (!connected.ok())
        return Failure { failure + connected.failure().text };
    return std::make_unique<SocketEndpoint>(connected.value(), SocketOwnership::owned);
}

} // namespace host
