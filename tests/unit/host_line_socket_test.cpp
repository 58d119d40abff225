#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

#include "host/line/line_network.h"
#include "host/line/line_open.h"
#include "host/line/line_socket.h"
#include "host/line/line_stdio.h"
#include "host/line/line_stream.h"
#include "host/settings/com_settings.h"
#include "tests/unit/support/host_line_test_support.h"

namespace {

using namespace line_test_support;

std::uint16_t portOf(const std::string& address)
{
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

int connectedClient(std::uint16_t port)
{
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ADD_FAILURE() << "cannot connect to port " << port;
    return client;
}

// A listening socket of the test's own on a free loopback port.
class TestListener {
public:
    TestListener()
    {
        descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(descriptor, 1) != 0
            || getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listener";
        port = ntohs(address.sin_port);
    }
    ~TestListener() { close(descriptor); }

    int descriptor;
    std::uint16_t port;
};

std::unique_ptr<host::StreamLine> lineOf(host::Outcome<std::unique_ptr<host::SocketEndpoint>> opened)
{
    if (!opened.ok()) {
        ADD_FAILURE() << opened.failure().text;
        return nullptr;
    }
    return std::make_unique<host::StreamLine>(std::move(opened.value()), host::LineOptions {});
}

TEST(HostLineSocketTest, AListenLineWaitsForItsCallerAndTalksToHim)
{
    auto opened = host::listenForCaller("127.0.0.1", 0);
    ASSERT_TRUE(opened.ok());
    std::string address = opened.value()->listenAddress();
    EXPECT_TRUE(address.starts_with("127.0.0.1:")) << address;
    auto line = lineOf(std::move(opened));
    EXPECT_FALSE(line->modemInputs().dcd);

    int client = connectedClient(portOf(address));
    ASSERT_EQ(line->waitForCaller().value(), host::CallerWaitStatus::connected);
    EXPECT_TRUE(line->modemInputs().dcd);
    transmitAll(*line, bytesOf("welcome"));
    line->exchangeNow();
    EXPECT_EQ(readFrom(client, 7), bytesOf("welcome"));
    writeTo(client, bytesOf("q"));
    EXPECT_EQ(receiveFromLine(*line, 1), bytesOf("q"));
    close(client);
}

TEST(HostLineSocketTest, ATcpLineConnectsOut)
{
    TestListener listener;
    auto line = lineOf(host::connectToCaller("127.0.0.1", listener.port));
    ASSERT_TRUE(line);
    int far = accept(listener.descriptor, nullptr, nullptr);
    ASSERT_GE(far, 0);
    ASSERT_EQ(line->waitForCaller().value(), host::CallerWaitStatus::connected);
    transmitAll(*line, bytesOf("out"));
    line->exchangeNow();
    EXPECT_EQ(readFrom(far, 3), bytesOf("out"));
    close(far);
}

// A listening UNIX-domain socket of the test's own, as a BBS makes one in its scratch
// directory for its door to call back on.
class UnixTestListener {
public:
    UnixTestListener()
    {
        char folder[] = "/tmp/unix-line-XXXXXX";
        directory = mkdtemp(folder);
        path = directory + "/door.sock";
        descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(descriptor, 1) != 0)
            ADD_FAILURE() << "no listener on " << path;
    }
    ~UnixTestListener()
    {
        close(descriptor);
        unlink(path.c_str());
        rmdir(directory.c_str());
    }

    std::string directory;
    std::string path;
    int descriptor;
};

TEST(HostLineSocketTest, AUnixLineConnectsToTheBbsSocketTalksAndClosesWithItsTail)
{
    UnixTestListener listener;
    host::ComSettings settings;
    settings.line = host::LineKind::unixSocket;
    settings.path = listener.path;
    auto opened = host::openHostLine(settings);
    ASSERT_TRUE(opened.ok()) << opened.failure().text;
    host::HostLine& line = *opened.value();
    int far = accept(listener.descriptor, nullptr, nullptr);
    ASSERT_GE(far, 0);
    ASSERT_EQ(line.waitForCaller().value(), host::CallerWaitStatus::connected);
    EXPECT_TRUE(line.modemInputs().dcd);
    writeTo(far, bytesOf("k"));
    EXPECT_EQ(receiveFromLine(line, 1), bytesOf("k"));
    // Unread bytes of the BBS's at the close must not cost the output its tail.
    writeTo(far, bytesOf("unread"));
    transmitAll(line, bytesOf("last words"));
    line.atExit();
    EXPECT_EQ(readFrom(far, 64), bytesOf("last words")) << "and then the end of the connection";
    close(far);
}

TEST(HostLineSocketTest, LinesThatCannotOpenSayWhereAndWhy)
{
    std::uint16_t closedPort;
    {
        TestListener listener;
        closedPort = listener.port;
    }
    auto refused = host::connectToCaller("127.0.0.1", closedPort);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(
        refused.failure().text, "cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": Connection refused");

    TestListener taken;
    // SO_REUSEADDR lets a port in TIME_WAIT be bound again, never one that listens.
    auto busy = host::listenForCaller("127.0.0.1", taken.port);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(
        busy.failure().text, "cannot listen on 127.0.0.1:" + std::to_string(taken.port) + ": Address already in use");

    std::string gone;
    {
        UnixTestListener listener;
        gone = listener.path;
    }
    auto missing = host::connectToUnixSocket(gone);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().text, "cannot connect to " + gone + ": No such file or directory");
    auto notSocket = host::connectToUnixSocket("/dev/null");
    ASSERT_FALSE(notSocket.ok());
    EXPECT_EQ(notSocket.failure().text, "cannot connect to /dev/null: Connection refused");
}

// Closing a socket while the caller's bytes lie unread in it makes the kernel answer
// with a reset, and a reset throws away the output the caller has not read yet. The
// line shuts down its sending side and drains the caller's bytes before it closes.
TEST(HostLineSocketTest, TheTailSurvivesTheCloseWhenTheCallerSentBytesNobodyRead)
{
    TestListener listener;
    int client = connectedClient(listener.port);
    int door = accept4(listener.descriptor, nullptr, nullptr, SOCK_CLOEXEC);
    host::StreamLine line(std::make_unique<host::SocketEndpoint>(door, host::SocketOwnership::owned), {});
    ASSERT_EQ(line.waitForCaller().value(), host::CallerWaitStatus::connected);

    writeTo(client, Bytes(32768, 'k')); // typed ahead; the door never reads it
    shutdown(client, SHUT_WR);
    Bytes tail;
    for (std::size_t i = 0; i < 3000; ++i)
        tail.push_back(static_cast<std::uint8_t>('A' + i % 26));
    for (std::uint8_t byte : tail)
        ASSERT_TRUE(line.transmitByte(byte));
    line.atExit();

    Bytes received;
    std::uint8_t buffer[4096];
    ssize_t got;
    while ((got = recv(client, buffer, sizeof buffer, 0)) > 0)
        received.insert(received.end(), buffer, buffer + got);
    EXPECT_EQ(got, 0) << "the connection ended with " << std::strerror(errno);
    EXPECT_EQ(received, tail);
    close(client);
}

// Everything that arrives on `client` until the connection ends, read by a caller who
// starts late (as a busy caller's program does) and then reads until the end or a reset.
class LateReader {
public:
    explicit LateReader(int client)
        : m_thread([this, client] { readAll(client); })
    {
    }
    Bytes received()
    {
        m_thread.join();
        return m_received;
    }

private:
    void readAll(int client)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto deadline = std::chrono::steady_clock::now() + patience;
        std::uint8_t buffer[1024];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd request { client, POLLIN, 0 };
            if (poll(&request, 1, 10) <= 0)
                continue;
            ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            m_received.insert(m_received.end(), buffer, buffer + got);
        }
    }

    Bytes m_received;
    std::thread m_thread;
};

// A socket the BBS or inetd handed over is not the door's to shut down, and when the door
// was its last holder, its end closes it. Bytes the caller sent that nobody read (keys
// typed ahead, a telnet client's late answers) then make the kernel reset the connection,
// and a reset throws away whatever output the caller's side has not acknowledged yet. So
// the end waits until the caller's side has taken every byte before it lets go.
TEST(HostLineSocketTest, TheTailReachesTheCallerOnAHandedOverConnectionBeforeTheDoorLetsGo)
{
    struct Case {
        const char* name;
        std::unique_ptr<host::LineEndpoint> (*endpoint)(int door);
    };
    const Case cases[] = {
        { "inherited descriptor",
            [](int door) -> std::unique_ptr<host::LineEndpoint> {
                return std::make_unique<host::SocketEndpoint>(door, host::SocketOwnership::inherited);
            } },
        { "standard input and output, as inetd gives them",
            [](int door) -> std::unique_ptr<host::LineEndpoint> {
                return std::make_unique<host::StdioEndpoint>(door, door);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestListener listener;
        int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small window, as a slow caller's, keeps output in the door's kernel.
        int window = 4096;
        setsockopt(client, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        int door = accept4(listener.descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(door, 0);
        Bytes sent;
        for (std::size_t i = 0; i < 65536; ++i)
            sent.push_back(static_cast<std::uint8_t>('A' + i % 26));
        LateReader caller(client);
        {
            host::StreamLine line(c.endpoint(door), {});
            ASSERT_EQ(line.waitForCaller().value(), host::CallerWaitStatus::connected);
            transmitAll(line, sent);
            // Keys typed while the door ends: nobody reads them any more, and they lie
            // unread in the kernel.
            writeTo(client, Bytes(4 * host::incomingLimitBytes, 'k'));
            line.atExit();
        }
        close(door); // the door's process ends, and with it its hold on the connection
        Bytes received = caller.received();
        EXPECT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent);
        close(client);
    }
}

TEST(HostLineSocketTest, AnInheritedSocketIsLeftOpenForTheBbs)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    host::ComSettings settings;
    settings.line = host::LineKind::descriptor;
    settings.descriptor = ends[0];
    auto opened = host::openHostLine(settings);
    ASSERT_TRUE(opened.ok());
    host::HostLine& line = *opened.value();
    ASSERT_EQ(line.waitForCaller().value(), host::CallerWaitStatus::connected);
    transmitAll(line, bytesOf("tail"));
    line.atExit();
    EXPECT_EQ(readFrom(ends[1], 4), bytesOf("tail"));

    opened.value().reset();
    EXPECT_GE(fcntl(ends[0], F_GETFD), 0) << "the BBS's descriptor was closed";
    // Still connected: the BBS carries on with its caller.
    writeTo(ends[0], bytesOf("bbs"));
    EXPECT_EQ(readFrom(ends[1], 3), bytesOf("bbs"));
    close(ends[0]);
    close(ends[1]);
}

TEST(HostLineSocketTest, ADescriptorThatIsNotOpenIsRefused)
{
    int unused = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(unused);
    host::ComSettings settings;
    settings.line = host::LineKind::descriptor;
    settings.descriptor = unused;
    auto opened = host::openHostLine(settings);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.failure().text, "fd:" + std::to_string(unused) + " is not an open descriptor");
}

} // namespace

namespace {

bool noDelayOf(int descriptor)
{
    int on = 0;
    socklen_t length = sizeof on;
    getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, &length);
    return on != 0;
}

// While the end waits for the caller's acknowledgement, a small last segment must not wait
// for it as well; the socket goes back to the BBS with its own setting.
TEST(HostLineSocketTest, TheEndsWaitSendsWithoutDelayAndLeavesTheSettingAsItWas)
{
    TestListener listener;
    int client = connectedClient(listener.port);
    int handed = accept4(listener.descriptor, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(handed, 0);
    for (bool before : { false, true }) {
        SCOPED_TRACE(before ? "Nagle off already" : "Nagle on");
        int value = before ? 1 : 0;
        setsockopt(handed, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
        {
            host::TcpSendWithoutDelay during(handed);
            EXPECT_TRUE(noDelayOf(handed));
        }
        EXPECT_EQ(noDelayOf(handed), before);
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    host::TcpSendWithoutDelay other(pair[0]); // nothing to do, and nothing goes wrong
    for (int descriptor : { client, handed, pair[0], pair[1] })
        close(descriptor);
}

} // namespace
