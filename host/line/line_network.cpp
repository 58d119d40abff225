#include "host/line/line_network.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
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

std::variant<AddressList, std::string> resolve(const std::string& hostName, std::uint16_t port, int flags)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* first = nullptr;
    int error = getaddrinfo(hostName.c_str(), portText(port).c_str(), &hints, &first);
    if (error != 0)
        return std::string(gai_strerror(error));
    return AddressList(first, freeaddrinfo);
}

std::variant<int, std::string> bindListener(const addrinfo& address)
{
    int listener = socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (listener < 0)
        return std::string(std::strerror(errno));
    // A door run right after another must not wait for the last connection's TIME_WAIT.
    int reuse = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (bind(listener, address.ai_addr, address.ai_addrlen) != 0 || listen(listener, oneCallerBacklog) != 0) {
        std::string reason = std::strerror(errno);
        close(listener);
        return reason;
    }
    return listener;
}

std::string pendingConnectError(int socket, int waitMs)
{
    pollfd request { socket, POLLOUT, 0 };
    int ready;
    // A termination signal gives up the wait: the door is to end within a second.
    do {
        ready = poll(&request, 1, waitMs);
    } while (ready < 0 && errno == EINTR && lastTerminationSignal() == 0);
    if (ready == 0)
        return std::strerror(ETIMEDOUT);
    int error = 0;
    socklen_t length = sizeof error;
    if (ready < 0 || getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return std::strerror(errno);
    return error == 0 ? std::string() : std::strerror(error);
}

std::variant<int, std::string> connectOne(const addrinfo& address, std::chrono::steady_clock::time_point deadline)
{
    int caller = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (caller < 0)
        return std::string(std::strerror(errno));
    std::string reason;
    if (connect(caller, address.ai_addr, address.ai_addrlen) != 0)
        reason = errno == EINPROGRESS ? pendingConnectError(caller, pollTimeoutUntil(deadline)) : std::strerror(errno);
    if (reason.empty())
        return caller;
    close(caller);
    return reason;
}

} // namespace

std::variant<std::unique_ptr<SocketEndpoint>, LineOpenError> listenForCaller(
    const std::string& hostName, std::uint16_t port)
{
    std::string failure = "cannot listen on " + hostAndPort(hostName, portText(port)) + ": ";
    auto addresses = resolve(hostName, port, AI_PASSIVE);
    if (auto* reason = std::get_if<std::string>(&addresses))
        return LineOpenError { failure + *reason };
    std::string reason;
    for (addrinfo* address = std::get<AddressList>(addresses).get(); address; address = address->ai_next) {
        auto bound = bindListener(*address);
        if (auto* listener = std::get_if<int>(&bound))
            return std::make_unique<SocketEndpoint>(Listener { *listener, boundAddress(*listener) });
        reason = std::get<std::string>(bound);
    }
    return LineOpenError { failure + reason };
}

std::variant<std::unique_ptr<SocketEndpoint>, LineOpenError> connectToCaller(
    const std::string& hostName, std::uint16_t port)
{
    std::string failure = "cannot connect to " + hostAndPort(hostName, portText(port)) + ": ";
    auto addresses = resolve(hostName, port, 0);
    if (auto* reason = std::get_if<std::string>(&addresses))
        return LineOpenError { failure + *reason };
    auto deadline = std::chrono::steady_clock::now() + connectTimeout;
    std::string reason;
    for (addrinfo* address = std::get<AddressList>(addresses).get(); address; address = address->ai_next) {
        auto connected = connectOne(*address, deadline);
        if (auto* caller = std::get_if<int>(&connected))
            return std::make_unique<SocketEndpoint>(*caller, SocketOwnership::owned);
        reason = std::get<std::string>(connected);
    }
    return LineOpenError { failure + reason };
}

} // namespace host
