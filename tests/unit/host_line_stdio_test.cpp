#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "host/line/line_stdio.h"
#include "host/line/line_stream.h"
#include "tests/unit/support/hang_guard.h"
#include "tests/unit/support/host_line_test_support.h"

namespace {

using namespace line_test_support;

// The caller on a pair of pipes, as a BBS may run a door with its stdin and stdout.
class CallerOnPipes {
public:
    CallerOnPipes()
    {
        int toDoor[2];
        int fromDoor[2];
        if (pipe2(toDoor, O_CLOEXEC) != 0 || pipe2(fromDoor, O_CLOEXEC) != 0)
            ADD_FAILURE() << "no pipes";
        doorInput = toDoor[0];
        callerOutput = toDoor[1];
        callerInput = fromDoor[0];
        doorOutput = fromDoor[1];
        line = std::make_unique<host::StreamLine>(
            std::make_unique<host::StdioEndpoint>(doorInput, doorOutput), host::LineOptions {});
        line->waitForCaller();
    }
    ~CallerOnPipes()
    {
        // The line goes first, so that whatever its endpoint does on the way out still meets open
        // descriptors.
        line.reset();
        for (int descriptor : { doorInput, callerOutput, callerInput, doorOutput })
            if (descriptor >= 0)
                close(descriptor);
    }

    static void closeEnd(int& descriptor)
    {
        close(descriptor);
        // The -1 tells the destructor to skip this end; a second close could hit a descriptor that
        // has since taken the same number.
        descriptor = -1;
    }

    int doorInput, callerOutput, callerInput, doorOutput;
    std::unique_ptr<host::StreamLine> line;
};

TEST(HostLineStdioTest, BytesFlowThroughThePipes)
{
    CallerOnPipes pipes;
    writeTo(pipes.callerOutput, { 'a', '\r', 0xFF });
    EXPECT_EQ(receiveFromLine(*pipes.line, 3), (Bytes { 'a', '\r', 0xFF }));
    transmitAll(*pipes.line, { 'b', '\n', 0x00 });
    pipes.line->exchangeNow();
    EXPECT_EQ(readFrom(pipes.callerInput, 3), (Bytes { 'b', '\n', 0x00 }));
    EXPECT_TRUE(pipes.line->modemInputs().dcd);
}

TEST(HostLineStdioTest, TheEndOfStandardInputDropsCarrier)
{
    CallerOnPipes pipes;
    CallerOnPipes::closeEnd(pipes.callerOutput);
    ASSERT_TRUE(pumpUntil(*pipes.line, [&] { return !pipes.line->modemInputs().dcd; }));
}

// A reader who closed the pipe he reads is a caller who hung up: the carrier drops, and
// the program's output goes nowhere without holding it. The door ignores SIGPIPE from its
// start (takeSignalsAtStart), and so does this test.
TEST(HostLineStdioTest, AReaderWhoHasGoneIsALostCarrier)
{
    std::signal(SIGPIPE, SIG_IGN);
    CallerOnPipes pipes;
    CallerOnPipes::closeEnd(pipes.callerInput);
    transmitAll(*pipes.line, bytesOf("into the void"));
    ASSERT_TRUE(pumpUntil(*pipes.line, [&] {
        for (const pollfd& request : pipes.line->pollRequests())
            if (request.events & POLLOUT)
                return false;
        return true;
    }));
    EXPECT_FALSE(pipes.line->modemInputs().dcd);
    for (std::size_t i = 0; i < 2 * host::outgoingLimitBytes; ++i)
        ASSERT_TRUE(pipes.line->transmitByte('x'));
}

// A terminal pair standing in for the BBS's terminal.
class Terminal {
public:
    Terminal()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            ADD_FAILURE() << "no pseudo-terminal";
        // ptsname returns a static buffer that a later call may overwrite, hence the copy into a
        // string.
        name = ptsname(master);
        slave = openSlave();
        tcgetattr(slave, &original);
    }
    ~Terminal()
    {
        close(slave);
        close(master);
    }

    // Each call gives a separate descriptor on the same terminal, which the caller must close. The
    // settings belong to the terminal, so a change through one descriptor shows through the other.
    int openSlave() const { return open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
    termios settings() const
    {
        termios now {};
        tcgetattr(slave, &now);
        return now;
    }

    int master;
    int slave;
    std::string name;
    termios original {};
};

bool sameSettings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag;
}

TEST(HostLineStdioTest, ATerminalIsRawForTheSessionAndRestoredAtExit)
{
    Terminal terminal;
    ASSERT_TRUE(terminal.original.c_lflag & ICANON);
    host::StreamLine line(std::make_unique<host::StdioEndpoint>(terminal.slave, terminal.slave), {});
    line.waitForCaller();
    termios raw = terminal.settings();
    // ICANON would hold input back until a line end, ECHO would send the caller's bytes back to
    // him, and ISIG would turn 03h into SIGINT.
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(raw.c_oflag & OPOST);

    // Nothing translated on the way: CR stays CR, LF stays LF, Ctrl-C is a byte.
    writeTo(terminal.master, { 'x', '\r', 0x03 });
    EXPECT_EQ(receiveFromLine(line, 3), (Bytes { 'x', '\r', 0x03 }));
    transmitAll(line, { '\n' });
    line.exchangeNow();
    EXPECT_EQ(readFrom(terminal.master, 1), (Bytes { '\n' }));

    // The line is still alive here, so the restored settings come from atExit() and not from its
    // destructor.
    line.atExit();
    EXPECT_TRUE(sameSettings(terminal.settings(), terminal.original));
    EXPECT_GE(fcntl(terminal.slave, F_GETFD), 0) << "the BBS's terminal was closed";
}

TEST(HostLineStdioTest, StdinAndStdoutOnOneTerminalAreRestoredToItsOwnSettings)
{
    Terminal terminal;
    int secondOpening = terminal.openSlave();
    {
        host::StreamLine line(std::make_unique<host::StdioEndpoint>(terminal.slave, secondOpening), {});
        line.atExit();
    }
    // Had the output side saved the settings after the input side made them raw, it
    // would have put raw mode back.
    EXPECT_TRUE(sameSettings(terminal.settings(), terminal.original));
    close(secondOpening);
}

} // namespace

// Standard output may be the BBS's socket, blocking and shared: writes to it take as much
// as the socket has room for, in whole segments rather than terminal-sized pieces, and
// never block once it is full, while its flags stay the BBS's.
TEST(HostLineStdioTest, ASocketAsStandardOutputTakesWholeWritesAndNeverBlocks)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int flagsBefore = fcntl(pair[0], F_GETFL);
    {
        testing_support::HangGuard guard;
        host::StdioEndpoint endpoint(pair[0], pair[0]);
        const std::vector<std::uint8_t> block(1 << 20, 'x');
        host::Transfer first = endpoint.writeSome(block);
        EXPECT_EQ(first.outcome, host::TransferOutcome::moved);
        EXPECT_GT(first.bytes, 4096u);
        std::size_t total = first.bytes;
        for (host::Transfer more = first; more.bytes != 0 && total < block.size(); total += more.bytes)
            more = endpoint.writeSome(block);
        EXPECT_LT(total, block.size()) << "the peer reads nothing, so the socket must fill";
        EXPECT_EQ(endpoint.writeSome(block).bytes, 0u);
        endpoint.finish(host::CallerAtEnd::takesNothing);
    }
    EXPECT_EQ(fcntl(pair[0], F_GETFL), flagsBefore);
    close(pair[0]);
    close(pair[1]);
}
