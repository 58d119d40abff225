#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <thread>

#include "host/line/line_hangup_signal.h"
#include "host/line/line_socket.h"
#include "host/line/line_stream.h"
#include "tests/unit/support/host_line_test_support.h"

namespace {

using namespace line_test_support;

// A caller's line over one end of a socket pair; the test plays the caller on the other.
class CallerOnSocket {
public:
    explicit CallerOnSocket(host::LineOptions options = {},
        host::SocketOwnership ownership = host::SocketOwnership::owned, int bufferBytes = 0)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            ADD_FAILURE() << "no socket pair";
        for (int end : ends) {
            if (bufferBytes > 0) {
                setsockopt(end, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof bufferBytes);
                setsockopt(end, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
            }
        }
        caller = ends[1];
        line = std::make_unique<host::StreamLine>(std::make_unique<host::SocketEndpoint>(ends[0], ownership), options);
        EXPECT_EQ(line->waitForCaller().value(), host::CallerWaitStatus::connected);
    }
    ~CallerOnSocket()
    {
        line.reset();
        if (caller >= 0)
            close(caller);
    }

    // Closes both directions at once, unlike the shutdown() used elsewhere, and leaves -1 so that
    // the destructor does not close the number again.
    void hangUp()
    {
        close(caller);
        caller = -1;
    }

    bool carrier() const { return line->modemInputs().dcd; }

    int caller = -1;
    std::unique_ptr<host::StreamLine> line;
};

TEST(HostLineStreamTest, BytesFlowBothWaysWithTheModemLinesUp)
{
    CallerOnSocket session;
    transmitAll(*session.line, bytesOf("Hello\r\n"));
    session.line->exchangeNow();
    EXPECT_EQ(readFrom(session.caller, 7), bytesOf("Hello\r\n"));

    writeTo(session.caller, { 'y', 0x00, 0xFF, '\r' });
    EXPECT_EQ(receiveFromLine(*session.line, 4), (Bytes { 'y', 0x00, 0xFF, '\r' }));

    pc::ModemInputs inputs = session.line->modemInputs();
    EXPECT_TRUE(inputs.dcd);
    EXPECT_TRUE(inputs.dsr);
    EXPECT_TRUE(inputs.cts);
    EXPECT_FALSE(inputs.ri);
}

// An echo goes out at the next pump, though the line has only just looked for input and
// would otherwise wait for its next look.
TEST(HostLineStreamTest, OutputAfterAQuietSpellGoesOutAtTheNextPump)
{
    CallerOnSocket session;
    // These pumps find nothing to send or receive and bring the line to the quiet state in which
    // it looks for input less often.
    for (unsigned pump = 0; pump < host::pumpsPerClockRead; ++pump)
        session.line->pump();
    ASSERT_TRUE(session.line->transmitByte('e'));
    session.line->pump();
    pollfd request { session.caller, POLLIN, 0 };
    // The timeout of 0 means poll does not wait: the byte must already be in the socket when the
    // single pump returns.
    EXPECT_EQ(poll(&request, 1, 0), 1);
    EXPECT_EQ(readFrom(session.caller, 1), bytesOf("e"));
}

TEST(HostLineStreamTest, EndOfInputDropsCarrierWhileOutputStillReachesTheCaller)
{
    CallerOnSocket session;
    writeTo(session.caller, bytesOf("last"));
    // SHUT_WR ends the caller's sending half alone, so the line reads "last" and then the end of
    // input while its own output still has a reader.
    shutdown(session.caller, SHUT_WR);
    ASSERT_TRUE(pumpUntil(*session.line, [&] { return !session.carrier(); }));
    // What came before the end is still there for the program.
    EXPECT_EQ(receiveFromLine(*session.line, 4), bytesOf("last"));
    // The modem is still on: only carrier follows the call.
    EXPECT_TRUE(session.line->modemInputs().cts);
    EXPECT_TRUE(session.line->modemInputs().dsr);

    transmitAll(*session.line, bytesOf("bye"));
    session.line->exchangeNow();
    EXPECT_EQ(readFrom(session.caller, 3), bytesOf("bye"));
}

TEST(HostLineStreamTest, ACallerWhoHasGoneNeitherHoldsTheTransmitterNorKillsTheProcess)
{
    CallerOnSocket session;
    session.hangUp();
    ASSERT_TRUE(pumpUntil(*session.line, [&] { return !session.carrier(); }));
    for (std::size_t i = 0; i < 4 * host::outgoingLimitBytes; ++i) {
        ASSERT_TRUE(session.line->transmitByte('x')) << "byte " << i;
        session.line->pump();
    }
    // A closed peer makes poll return at once with POLLHUP, so a line that still asked to be
    // watched would turn the idle wait into a busy loop.
    EXPECT_TRUE(session.line->pollRequests().empty());
}

TEST(HostLineStreamTest, ACallerWhoDoesNotReadHoldsTheTransmitterUntilHeReads)
{
    CallerOnSocket session;
    std::size_t accepted = 0;
    // Each byte carries the low eight bits of its index, so byte 256 is 0 again, and the check at
    // the end can spot a lost or reordered byte. The 64 MiB ceiling ends the loop if the
    // transmitter is never held.
    while (accepted < 64 * 1024 * 1024 && session.line->transmitByte(static_cast<std::uint8_t>(accepted))) {
        ++accepted;
        session.line->pump();
    }
    // More than the queue's limit was accepted, so part of the output had already moved on into
    // the socket.
    ASSERT_GT(accepted, host::outgoingLimitBytes);
    ASSERT_LT(accepted, std::size_t(64 * 1024 * 1024)) << "the transmitter was never held";
    EXPECT_TRUE(session.carrier());
    // Held, the line asks the idle wait to watch for room.
    auto requests = session.line->pollRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].events & POLLOUT);

    Bytes received;
    // The caller must read while this thread pumps, since neither can finish alone. He expects
    // every accepted byte and the '!' after them.
    std::thread caller([&] { received = readFrom(session.caller, accepted + 1); });
    // The condition does the sending: a refused '!' is tried again after more pumping, and the
    // first success ends the wait.
    EXPECT_TRUE(pumpUntil(*session.line, [&] { return session.line->transmitByte('!'); }));
    // The '!' may still be queued, and the reader is waiting for it. The line stops asking for
    // POLLOUT once its output has gone; an empty list does not count, as that is what a lost
    // caller leaves.
    pumpUntil(*session.line, [&] {
        auto waiting = session.line->pollRequests();
        return !waiting.empty() && !(waiting[0].events & POLLOUT);
    });
    // The thread writes to received, so it must have ended before the checks read it.
    caller.join();
    ASSERT_EQ(received.size(), accepted + 1);
    for (std::size_t i = 0; i < accepted; ++i)
        ASSERT_EQ(received[i], static_cast<std::uint8_t>(i)) << "byte " << i;
    EXPECT_EQ(received.back(), '!');
}

TEST(HostLineStreamTest, TheQueuedTailReachesTheCallerAtExitAndThenTheEnd)
{
    CallerOnSocket session;
    Bytes tail;
    for (std::size_t i = 0; i < host::outgoingLimitBytes; ++i)
        tail.push_back(static_cast<std::uint8_t>('a' + i % 26));
    // No pump: everything is still queued in the line when the program ends.
    for (std::uint8_t byte : tail)
        ASSERT_TRUE(session.line->transmitByte(byte));
    Bytes received;
    std::thread caller([&] {
        // Asking for one byte more than the tail makes the read go on to the end of the stream,
        // and would show any byte sent in excess.
        received = readFrom(session.caller, tail.size() + 1);
        shutdown(session.caller, SHUT_WR); // as a client does when the server has closed
    });
    session.line->atExit();
    caller.join();
    EXPECT_EQ(received, tail);
}

// Output until the line holds the transmitter: the caller's side has taken all it will.
// The number of bytes the line took.
std::size_t transmitUntilHeld(host::StreamLine& line)
{
    std::size_t accepted = 0;
    while (accepted < 64 * 1024 * 1024 && line.transmitByte(static_cast<std::uint8_t>(accepted))) {
        ++accepted;
        line.pump();
    }
    line.exchangeNow();
    return accepted;
}

std::chrono::milliseconds timedExit(host::StreamLine& line)
{
    auto started = std::chrono::steady_clock::now();
    line.atExit();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

// The end's flush waits for a caller who takes the output, not for one who cannot: one
// whose side has taken nothing for callerStallLimit, one the BBS said was gone.
TEST(HostLineStreamTest, TheEndDoesNotWaitForACallerWhoCannotReceive)
{
    host::installHangupSignal();
    const auto atOnce = std::chrono::milliseconds(500);
    {
        SCOPED_TRACE("took nothing for the whole limit");
        CallerOnSocket session;
        transmitUntilHeld(*session.line);
        std::this_thread::sleep_for(host::callerStallLimit);
        EXPECT_TRUE(session.line->callerTakesNoOutput());
        EXPECT_LT(timedExit(*session.line), atOnce);
    }
    {
        SCOPED_TRACE("a hang-up signal on a line the BBS handed over");
        CallerOnSocket session({}, host::SocketOwnership::inherited);
        transmitUntilHeld(*session.line);
        std::raise(SIGHUP);
        EXPECT_TRUE(session.line->callerTakesNoOutput());
        EXPECT_LT(timedExit(*session.line), atOnce);
    }
}

// A caller who reads slowly, in gulps with pauses shorter than the limit between them,
// still gets everything: the end waits through his pauses.
TEST(HostLineStreamTest, ACallerWhoReadsSlowlyStillGetsTheWholeTail)
{
    CallerOnSocket session({}, host::SocketOwnership::inherited, 4096);
    std::size_t accepted = transmitUntilHeld(*session.line);
    EXPECT_FALSE(session.line->callerTakesNoOutput());
    const auto pause = host::callerStallLimit * 6 / 10;
    Bytes received;
    std::thread caller([&] {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (received.size() < accepted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(pause);
            std::uint8_t buffer[8192];
            ssize_t got;
            while ((got = recv(session.caller, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
                received.insert(received.end(), buffer, buffer + got);
        }
    });
    auto spent = timedExit(*session.line);
    caller.join();
    EXPECT_GE(spent, pause) << "the end did not wait through the caller's pause";
    ASSERT_EQ(received.size(), accepted);
    for (std::size_t i = 0; i < accepted; ++i)
        ASSERT_EQ(received[i], static_cast<std::uint8_t>(i)) << "byte " << i;
}

// The end of a connection comes after everything sent before it: a caller who floods the
// line and hangs up, to a program that takes none of it, is seen to go once the flood is
// read; the program keeps the first of it, in order, and the rest is lost with him. A
// line that left the flood unread would never see his end (his last write never ends).
TEST(HostLineStreamTest, ACallerWhoFloodsAndHangsUpIsSeenToGoWhateverHeSent)
{
    CallerOnSocket session;
    Bytes flood;
    for (std::size_t i = 0; i < 2 * 1024 * 1024; ++i)
        flood.push_back(static_cast<std::uint8_t>(i % 251));
    int callerEnd = session.caller;
    std::thread caller([&] {
        for (std::size_t sent = 0; sent < flood.size();) {
            ssize_t moved = send(callerEnd, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
            if (moved <= 0)
                break;
            sent += static_cast<std::size_t>(moved);
        }
        shutdown(callerEnd, SHUT_WR);
    });
    bool seen = pumpUntil(*session.line, [&] { return !session.carrier(); });
    if (!seen)
        shutdown(callerEnd, SHUT_WR); // ends the caller's last write
    caller.join();
    ASSERT_TRUE(seen) << "the hang-up was never seen";
    Bytes kept = receiveFromLine(*session.line, host::incomingLimitBytes);
    EXPECT_FALSE(session.line->receiveByte().has_value());
    ASSERT_EQ(kept.size(), host::incomingLimitBytes);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), flood.begin()));
}

TEST(HostLineStreamTest, AHangUpSignalDropsCarrierOnlyOnALineTheBbsHandedOver)
{
    // Taken here too, so that the first case's signal cannot end the test.
    host::installHangupSignal();
    {
        SCOPED_TRACE("a connection of the door's own");
        CallerOnSocket own;
        std::raise(SIGHUP);
        EXPECT_TRUE(own.carrier()) << "there SIGHUP is an order to stop, not a hang-up";
    }
    {
        SCOPED_TRACE("a connection the door made back to the BBS that handed the caller over");
        host::LineOptions handedOver;
        handedOver.handedOver = true;
        CallerOnSocket back(handedOver);
        ASSERT_TRUE(back.carrier());
        std::raise(SIGHUP);
        EXPECT_FALSE(back.carrier());
    }
    CallerOnSocket session({}, host::SocketOwnership::inherited);
    ASSERT_TRUE(session.carrier());
    std::raise(SIGHUP);
    EXPECT_FALSE(session.carrier());
    EXPECT_TRUE(session.line->modemInputs().dsr);
    // The line itself still works, for the door's last words.
    transmitAll(*session.line, bytesOf("x"));
    session.line->exchangeNow();
    EXPECT_EQ(readFrom(session.caller, 1), bytesOf("x"));
}

TEST(HostLineStreamTest, TheProgramsModemOutputsAreKept)
{
    CallerOnSocket session;
    session.line->setModemOutputs(true, true);
    EXPECT_TRUE(session.line->modemOutputs().dtr);
    EXPECT_TRUE(session.line->modemOutputs().rts);
    // The first argument is DTR and the second RTS, so this drops DTR alone.
    session.line->setModemOutputs(false, true);
    EXPECT_FALSE(session.line->modemOutputs().dtr);
}

TEST(HostLineStreamTest, PacingFollowsTheOption)
{
    EXPECT_FALSE(CallerOnSocket().line->paced());
    EXPECT_TRUE(CallerOnSocket({ .pace = true }).line->paced());
}

constexpr std::uint8_t IAC = 0xFF;
constexpr std::uint8_t WILL = 0xFB;
constexpr std::uint8_t DO = 0xFD;
constexpr std::uint8_t BINARY = 0;
// termios.h defines ECHO as a macro, so including it here would break this declaration.
constexpr std::uint8_t ECHO = 1;
constexpr std::uint8_t SGA = 3;

TEST(HostLineStreamTest, ATelnetCallerGetsTheOffersThenTheProgramsTextEscaped)
{
    CallerOnSocket session({ .telnet = true });
    session.line->exchangeNow();
    const Bytes offers { IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY, IAC, DO, BINARY };
    EXPECT_EQ(readFrom(session.caller, offers.size()), offers);

    writeTo(session.caller, { IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WILL, BINARY });
    writeTo(session.caller, { 'h', 'i', '\r', 0, 'x', IAC, IAC });
    // The replies are absorbed, CR NUL becomes CR and the doubled IAC becomes one FFh, so seven
    // bytes of text arrive as five.
    EXPECT_EQ(receiveFromLine(*session.line, 5), (Bytes { 'h', 'i', '\r', 'x', 0xFF }));

    transmitAll(*session.line, { 'a', 0xFF, '\r', '\n' });
    session.line->exchangeNow();
    // Binary was agreed above, so CR travels without a NUL after it and the doubled FFh is the one
    // added byte.
    EXPECT_EQ(readFrom(session.caller, 5), (Bytes { 'a', IAC, IAC, '\r', '\n' }));
}

TEST(HostLineStreamTest, TelnetAndUtf8TogetherTranslateInTheRightOrder)
{
    CallerOnSocket session({ .telnet = true, .utf8 = true });
    session.line->exchangeNow();
    // Removes the five opening offers of three bytes each, so that the next read starts at the
    // program's text.
    readFrom(session.caller, 15);
    writeTo(session.caller, { IAC, DO, BINARY, IAC, WILL, BINARY });
    // Program: light shade, no-break space (FFh), which is C2 A0 in UTF-8: no IAC at all.
    transmitAll(*session.line, { 0xB0, 0xFF });
    session.line->exchangeNow();
    // UTF-8 comes before telnet on the way out. The other way round, FFh would first be doubled
    // and reach the caller as two no-break spaces.
    EXPECT_EQ(readFrom(session.caller, 5), (Bytes { 0xE2, 0x96, 0x91, 0xC2, 0xA0 }));
    // Caller: é, split between two writes, and an IAC command between its bytes.
    writeTo(session.caller, { 0xC3 });
    // Makes the line take in C3h by itself; otherwise both writes could arrive in one read and the
    // split would go untested.
    session.line->exchangeNow();
    writeTo(session.caller, { IAC, 0xF1, 0xA9 });
    // Telnet removes IAC F1h first, so the decoder sees C3 A9 and gives 82h. Decoding first would
    // meet FFh in the middle of the character.
    EXPECT_EQ(receiveFromLine(*session.line, 1), (Bytes { 0x82 }));
}

} // namespace
