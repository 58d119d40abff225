#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "host/line/line_socket.h"
#include "host/line/line_stream.h"
#include "host/line/line_telnet.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t IAC = 0xFF;
constexpr std::uint8_t DONT = 0xFE;
constexpr std::uint8_t DO = 0xFD;
constexpr std::uint8_t WONT = 0xFC;
constexpr std::uint8_t WILL = 0xFB;
constexpr std::uint8_t SB = 0xFA;
constexpr std::uint8_t SE = 0xF0;
constexpr std::uint8_t BRK = 0xF3;
constexpr std::uint8_t NOP = 0xF1;
constexpr std::uint8_t BINARY = 0;
constexpr std::uint8_t ECHO = 1;
constexpr std::uint8_t SGA = 3;
constexpr std::uint8_t TTYPE = 24;
constexpr std::uint8_t NAWS = 31;
constexpr std::uint8_t COMPRESS2 = 86;

Bytes drained(host::ByteQueue& queue)
{
    Bytes bytes(queue.front().begin(), queue.front().end());
    queue.clear();
    return bytes;
}

// A telnet session as the server side sees it: what the protocol sends to the client,
// and the data the program receives.
class TelnetSession {
public:
    TelnetSession() { protocol.negotiate(); }

    void receive(const Bytes& fromClient) { protocol.receive(fromClient, m_data); }
    void receiveInPieces(const Bytes& fromClient, std::size_t pieceBytes)
    {
        for (std::size_t start = 0; start < fromClient.size(); start += pieceBytes) {
            std::size_t end = std::min(start + pieceBytes, fromClient.size());
            receive(Bytes(fromClient.begin() + static_cast<std::ptrdiff_t>(start),
                fromClient.begin() + static_cast<std::ptrdiff_t>(end)));
        }
    }
    void send(const Bytes& data)
    {
        for (std::uint8_t byte : data)
            protocol.send(byte);
    }
    Bytes data() { return drained(m_data); }
    Bytes sent() { return drained(toClient); }

    host::ByteQueue toClient;
    host::TelnetProtocol protocol { toClient };

private:
    host::ByteQueue m_data;
};

// A GNU inetutils telnet client's answer to our offers, recorded from a real session.
const Bytes clientAcceptsEverything { IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WILL, BINARY };
const Bytes clientRefusesBinary { IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DONT, BINARY, IAC, WONT, BINARY };

TEST(HostLineTelnetTest, TheOpeningOffersEchoGoAheadSuppressionAndBinaryBothWays)
{
    TelnetSession session;
    EXPECT_EQ(
        session.sent(), (Bytes { IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY }));
}

TEST(HostLineTelnetTest, TheClientsAgreementNeedsNoFurtherAnswer)
{
    TelnetSession session;
    session.sent();
    session.receive(clientAcceptsEverything);
    EXPECT_EQ(session.sent(), Bytes {});
    EXPECT_EQ(session.data(), Bytes {});
}

TEST(HostLineTelnetTest, OptionsWeDoNotSupportAreRefused)
{
    TelnetSession session;
    session.sent();
    session.receive({ IAC, WILL, TTYPE, IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, 'x' });
    EXPECT_EQ(session.sent(), (Bytes { IAC, DONT, TTYPE, IAC, DONT, NAWS }));
    EXPECT_EQ(session.data(), Bytes { 'x' });
}

TEST(HostLineTelnetTest, FFhInTheOutputIsDoubled)
{
    TelnetSession session;
    session.receive(clientAcceptsEverything);
    session.sent();
    session.send({ 'a', 0xFF, 'b' });
    EXPECT_EQ(session.sent(), (Bytes { 'a', IAC, IAC, 'b' }));
}

TEST(HostLineTelnetTest, ACarriageReturnGoesAloneInBinaryAndWithNulOtherwise)
{
    TelnetSession binary;
    binary.receive(clientAcceptsEverything);
    binary.sent();
    binary.send({ '\r', '\n' });
    EXPECT_EQ(binary.sent(), (Bytes { '\r', '\n' }));

    TelnetSession text;
    text.receive(clientRefusesBinary);
    text.sent();
    text.send({ '\r', '\n', 'x', '\r' });
    EXPECT_EQ(text.sent(), (Bytes { '\r', 0, '\n', 'x', '\r', 0 }));
}

struct EnterCase {
    const char* name;
    Bytes fromClient;
    Bytes data;
};

class HostLineTelnetEnterTest : public testing::TestWithParam<EnterCase> { };

// Recorded from the same client: "hi" and Enter, in binary mode and out of it; then the
// constructed cases around them.
const EnterCase enterCases[] = {
    { "BinaryClient", { 'h', 'i', '\r' }, { 'h', 'i', '\r' } },
    { "TextClient", { 'h', 'i', '\r', 0 }, { 'h', 'i', '\r' } },
    { "CrLf", { 'h', 'i', '\r', '\n' }, { 'h', 'i', '\r' } },
    { "TwoEnters", { '\r', '\n', '\r', 0 }, { '\r', '\r' } },
    { "CrCrLf", { '\r', '\r', '\n' }, { '\r', '\r' } },
    { "LineFeedAlone", { 'a', '\n', 'b' }, { 'a', '\n', 'b' } },
    { "NulAlone", { 'a', 0, 'b' }, { 'a', 0, 'b' } },
    { "CrThenLetter", { '\r', 'x' }, { '\r', 'x' } },
    { "CrLfLf", { '\r', '\n', '\n' }, { '\r', '\n' } },
    { "DoubledIacIsOneFFh", { 'a', IAC, IAC, 'b' }, { 'a', 0xFF, 'b' } },
    { "CommandsInTheMiddleAreDropped", { 'a', IAC, NOP, 'b', IAC, DO, SGA, 'c' }, { 'a', 'b', 'c' } },
};

TEST_P(HostLineTelnetEnterTest, TheProgramGetsTheBytesATerminalOnASerialLineWouldSend)
{
    const EnterCase& testCase = GetParam();
    for (std::size_t pieceBytes = 1; pieceBytes <= testCase.fromClient.size(); ++pieceBytes) {
        TelnetSession session;
        session.receiveInPieces(testCase.fromClient, pieceBytes);
        EXPECT_EQ(session.data(), testCase.data) << "in pieces of " << pieceBytes;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, HostLineTelnetEnterTest, testing::ValuesIn(enterCases),
    [](const testing::TestParamInfo<EnterCase>& testCase) { return testCase.param.name; });

TEST(HostLineTelnetTest, NegotiationSplitAcrossReadsIsStillAnswered)
{
    Bytes stream = clientRefusesBinary;
    stream.insert(stream.end(), { IAC, WILL, TTYPE, 'o', 'k', '\r', 0 });
    for (std::size_t pieceBytes = 1; pieceBytes <= stream.size(); ++pieceBytes) {
        TelnetSession session;
        session.sent();
        session.receiveInPieces(stream, pieceBytes);
        EXPECT_EQ(session.data(), (Bytes { 'o', 'k', '\r' })) << "in pieces of " << pieceBytes;
        EXPECT_EQ(session.sent(), (Bytes { IAC, DONT, TTYPE })) << "in pieces of " << pieceBytes;
        // Binary was refused, so a CR goes with NUL: the refusal was understood.
        session.send({ '\r' });
        EXPECT_EQ(session.sent(), (Bytes { '\r', 0 })) << "in pieces of " << pieceBytes;
    }
}

TEST(HostLineTelnetTest, ACompressionMarkerNeverAgreedLeavesTheDataAfterItAsItIs)
{
    struct Case {
        Bytes stream;
        Bytes data;
    };
    const Case cases[] {
        // F0h in the data is also the last byte of IAC SE.
        { { IAC, SB, COMPRESS2, IAC, SE, 'h', 0xF0, 'i', '\r', 0, IAC, SB, COMPRESS2, IAC, SE, '!' },
            { 'h', 0xF0, 'i', '\r', '!' } },
        // A subnegotiation cut short by another command ends there too.
        { { IAC, SB, COMPRESS2, IAC, NOP, 'o', 'k' }, { 'o', 'k' } },
    };
    for (const Case& testCase : cases) {
        for (std::size_t pieceBytes = 1; pieceBytes <= testCase.stream.size(); ++pieceBytes) {
            TelnetSession session;
            session.sent();
            session.receiveInPieces(testCase.stream, pieceBytes);
            EXPECT_EQ(session.data(), testCase.data) << "in pieces of " << pieceBytes;
            EXPECT_EQ(session.sent(), Bytes {}) << "in pieces of " << pieceBytes;
        }
    }
}

TEST(HostLineTelnetTest, ABreakFromTheClientIsTakenOnce)
{
    TelnetSession session;
    session.receive({ 'a', IAC, BRK, 'b' });
    EXPECT_EQ(session.data(), (Bytes { 'a', 'b' }));
    EXPECT_TRUE(session.protocol.takeBreak());
    EXPECT_FALSE(session.protocol.takeBreak());
}

// A caller who asks again and again for an option we refuse, and never reads our
// refusals: each request is answered, and the answers must not pile up in the door. Once
// the queue toward him is full his requests are left unread, so that his own sending
// stalls. Without that bound the door takes in whatever he sends.
TEST(HostLineTelnetTest, ACallerWhoAsksWithoutReadingIsHeldBackByTheUnreadAnswers)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    host::StreamLine line(
        std::make_unique<host::SocketEndpoint>(ends[0], host::SocketOwnership::owned), { .telnet = true });
    ASSERT_EQ(line.waitForCaller().value(), host::CallerWaitStatus::connected);
    Bytes requests;
    for (int i = 0; i < 1024; ++i)
        requests.insert(requests.end(), { IAC, DO, TTYPE, IAC, WILL, NAWS });

    // Far more than the kernel's buffers and the door's queues hold together.
    constexpr std::size_t floodLimitBytes = 16 * 1024 * 1024;
    std::size_t sent = 0;
    auto quietSince = std::chrono::steady_clock::now();
    while (sent < floodLimitBytes && std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(200)) {
        ssize_t wrote = send(ends[1], requests.data(), requests.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
            quietSince = std::chrono::steady_clock::now();
        }
        line.exchangeNow();
    }
    EXPECT_LT(sent, floodLimitBytes / 4) << "the door kept reading a caller who never reads";
    // The data the program sends meanwhile waits for him: none of it is dropped.
    EXPECT_TRUE(line.modemInputs().dcd);
    EXPECT_FALSE(line.transmitByte('x'));
    close(ends[1]);
}

} // namespace
