/*
 * Checks how a door works out its caller's line from three sources: the BBS's drop file, the
 * command line and settings, and what standard input really is. The tests make real sockets, ptys
 * and pipes, put one of them on standard input and pass another as the drop file's handle, then
 * look at the line, the telnet flag and the reasons that chooseHandedOverLine returns. Standard
 * input and output belong to the whole process, so a test that replaces one must put it back
 * before it closes the descriptors it used. The remaining tests cover the terminal size taken from
 * a line and the parsing of the command line's values.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/settings/hand_over_line.h"

namespace {

using host::DropFileComm;
using host::LineKind;

// Standard input as the BBS leaves it for the door: /dev/null, a pty, a pipe or a
// socket; put back at the end of the test.
class StandardInput {
public:
    // The copy of the old standard input is taken in the initializer, before dup2 replaces
    // descriptor 0; the other way round, the original would be lost. The descriptor passed in
    // still belongs to the caller, who closes it.
    explicit StandardInput(int descriptor)
        : m_saved(dup(STDIN_FILENO))
    {
        dup2(descriptor, STDIN_FILENO);
    }
    ~StandardInput()
    {
        dup2(m_saved, STDIN_FILENO);
        close(m_saved);
    }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

private:
    int m_saved;
};

// The descriptors a test hands over: one end of a socket pair, a pty of 100x30 with its
// slave side, a pipe's reading end and /dev/null.
struct Descriptors {
    Descriptors()
    {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socketEnds);
        winsize size {};
        // Rows and columns differ from each other, so a size read back with the two swapped would
        // fail the test.
        size.ws_row = 30;
        size.ws_col = 100;
        openpty(&ptyMaster, &ptySlave, nullptr, nullptr, &size);
        pipe2(pipeEnds, O_CLOEXEC);
        devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        closedDescriptor = dup(devNull);
        close(closedDescriptor);
    }
    ~Descriptors()
    {
        for (int descriptor : { socketEnds[0], socketEnds[1], ptyMaster, ptySlave, pipeEnds[0], pipeEnds[1], devNull })
            close(descriptor);
    }
    int socketEnds[2] {};
    int ptyMaster = -1;
    int ptySlave = -1;
    int pipeEnds[2] {};
    int devNull = -1;
    int closedDescriptor = -1;
};

// Returns the choice, or records a failure and hands back an empty line. A fatal ASSERT cannot be
// used in a function that returns a value, so a test carries on after a refusal and must check
// that there is a line before it looks inside.
host::HandedOverLine chosen(const host::DropFileLine& dropFile, const host::HandOverRequest& request = {})
{
    auto outcome = host::chooseHandedOverLine(dropFile, request);
    if (!outcome.ok()) {
        ADD_FAILURE() << outcome.failure().text;
        return {};
    }
    return outcome.value();
}

// An empty telnet value means the sysop set nothing and the BBS's own habit decides; true or false
// overrides that habit.
host::HandOverRequest asking(std::optional<bool> telnet)
{
    host::HandOverRequest request;
    request.telnet = telnet;
    return request;
}

host::HandOverRequest localAsked()
{
    host::HandOverRequest request;
    request.local = true;
    return request;
}

host::HandOverRequest socketGiven(int socket)
{
    host::HandOverRequest request;
    request.socket = socket;
    return request;
}

// Without the second argument no telnet setting goes along, so the connection's own default shows.
host::HandOverRequest connectingTo(const host::LineSettings& line, std::optional<bool> telnet = {})
{
    host::HandOverRequest request;
    request.connect = line;
    request.telnet = telnet;
    return request;
}

// Builds the result by hand instead of through chooseHandedOverLine, so that the terminal size can
// be tested apart from the rules of choice.
host::HandedOverLine handedOver(LineKind kind, int descriptor = host::noHandle)
{
    host::LineSettings line;
    line.line = kind;
    line.descriptor = descriptor;
    return host::HandedOverLine { false, line, {}, {} };
}

// The name alone can decide telnet: with no setting, the same kind of live socket is expected to
// carry telnet under the WWIV name and clean bytes under the Synchronet one.
constexpr const char* synchronet = "Synchronet BBS for Linux  Version 3.22a";
constexpr const char* wwiv = "WWIV 5.9.0.3";
constexpr const char* mystic = "Mystic 1.10 A38";

// The values of this enum and the next are used as indexes into the arrays in descriptorOf, so
// both orders must change together. Input::pipe, for example, is 2 and picks the pipe's reading
// end.
enum class Input { devNull, pty, pipe, socket };
enum class Handle { none, zero, socket, pipe, closed };

// A socket on standard input is the second end of the pair while the drop file's handle is the
// first, so the two sources never share a descriptor number.
int descriptorOf(const Descriptors& descriptors, Input input)
{
    const int inputs[]
        = { descriptors.devNull, descriptors.ptySlave, descriptors.pipeEnds[0], descriptors.socketEnds[1] };
    return inputs[static_cast<int>(input)];
}

// Handle::zero is descriptor 0 itself, so what it refers to depends on the StandardInput in force
// at the time.
int descriptorOf(const Descriptors& descriptors, Handle handle)
{
    const int handles[] = { host::noHandle, STDIN_FILENO, descriptors.socketEnds[0], descriptors.pipeEnds[0],
        descriptors.closedDescriptor };
    return handles[static_cast<int>(handle)];
}

// One row of the table: what the BBS supplies comes first, then the result expected from local
// onwards. The bbs text only labels a failing row.
struct HandOverCase {
    const char* bbs;
    const char* software; // as its drop file names it
    DropFileComm comm;
    Handle handle;
    Input input;
    // Empty where the sysop has set nothing.
    std::optional<bool> telnetSetting;
    bool local;
    // Compared only when local is false. Local rows have no line, so their LineKind::loop merely
    // fills the place.
    LineKind line;
    bool telnet;
};

// How each BBS of today hands its caller over, as its drop file says it and its
// descriptors are.
const HandOverCase handOverCases[] = {
    { "Synchronet socket I/O", synchronet, DropFileComm::socket, Handle::socket, Input::devNull, {}, false,
        LineKind::descriptor, false },
    { "WWIV normal: comm type 0 beside a live telnet socket", wwiv, DropFileComm::unknown, Handle::socket, Input::pty,
        {}, false, LineKind::descriptor, true },
    { "WWIV, told its socket is clean", wwiv, DropFileComm::unknown, Handle::socket, Input::pty, false, false,
        LineKind::descriptor, false },
    { "Synchronet, told its socket is telnet", synchronet, DropFileComm::socket, Handle::socket, Input::devNull, true,
        false, LineKind::descriptor, true },
    { "Synchronet standard I/O: 0 and -1, a pty", synchronet, DropFileComm::unknown, Handle::none, Input::pty, {},
        false, LineKind::stdio, false },
    { "a pty never speaks telnet", synchronet, DropFileComm::unknown, Handle::none, Input::pty, true, false,
        LineKind::stdio, false },
    { "Mystic: 2 and handle 0, which is its pty", mystic, DropFileComm::socket, Handle::zero, Input::pty, {}, false,
        LineKind::stdio, false },
    { "a pipe on standard input", mystic, DropFileComm::unknown, Handle::none, Input::pipe, {}, false, LineKind::stdio,
        false },
    { "a socket on standard input", synchronet, DropFileComm::socket, Handle::none, Input::socket, true, false,
        LineKind::stdio, true },
    { "a handle that is a pipe falls back to standard input", synchronet, DropFileComm::socket, Handle::pipe,
        Input::pty, {}, false, LineKind::stdio, false },
    { "DOOR.SYS's COM1: with the caller on a pty", synchronet, DropFileComm::serial, Handle::none, Input::pty, {},
        false, LineKind::stdio, false },
    { "a drop file's stdio", synchronet, DropFileComm::stdio, Handle::none, Input::pipe, {}, false, LineKind::stdio,
        false },
    { "a drop file that says local", synchronet, DropFileComm::local, Handle::socket, Input::pty, {}, true,
        LineKind::loop, false },
    { "local, nobody on standard input", synchronet, DropFileComm::unknown, Handle::none, Input::devNull, {}, true,
        LineKind::loop, false },
    { "local with handle 0 and nobody there", wwiv, DropFileComm::unknown, Handle::zero, Input::devNull, {}, true,
        LineKind::loop, false },
};

// Takes the WWIV rows, for instance: the comm type is unknown, but the handle is a live socket, so
// that socket is chosen over the pty on standard input. Telnet is on with no setting and off once
// the setting says false.
TEST(HostHandOverLineTest, EachBbsHandOverGivesItsLineAndTelnetWhereTheBbsRelaysRawBytes)
{
    for (const HandOverCase& c : handOverCases) {
        SCOPED_TRACE(c.bbs);
        // Made afresh for each row and declared before the StandardInput, so that destruction in
        // reverse order restores descriptor 0 before these are closed.
        Descriptors descriptors;
        StandardInput input(descriptorOf(descriptors, c.input));
        host::DropFileLine dropFile { c.comm, descriptorOf(descriptors, c.handle), "DOOR32.SYS line 2", c.software,
            false };
        host::HandedOverLine line = chosen(dropFile, asking(c.telnetSetting));
        EXPECT_EQ(line.local, c.local);
        // Local and having a line exclude each other in this table. The check is fatal because the
        // lines below look inside the optional.
        ASSERT_EQ(line.line.has_value(), !c.local);
        if (c.local)
            continue;
        EXPECT_EQ(line.line->line, c.line);
        EXPECT_EQ(line.line->options.telnet, c.telnet);
        // A stdio line is on standard input and output, so the descriptor matters only for this
        // kind.
        if (c.line == LineKind::descriptor) {
            EXPECT_EQ(line.line->descriptor, descriptorOf(descriptors, c.handle));
        }
    }
}

// What --check shows the sysop: the rule that chose the line, and why telnet is on or off.
TEST(HostHandOverLineTest, TheChoiceSaysWhichRuleTookItAndWhyTelnetIsOnOrOff)
{
    // The two reasons are fragments to be found somewhere in the full text, not the whole of it.
    struct ReasonCase {
        const char* name;
        const char* software;
        DropFileComm comm;
        Handle handle;
        Input input;
        // A whole request rather than a telnet setting alone, since one row needs --local. An
        // empty one leaves the choice to the drop file and standard input.
        host::HandOverRequest request;
        const char* because;
        const char* telnetBecause; // "" for a local session
    };
    const ReasonCase cases[] = {
        { "WWIV's raw telnet socket", wwiv, DropFileComm::unknown, Handle::socket, Input::devNull, {},
            "DOOR32.SYS line 2: ", "\"WWIV 5.9.0.3\" hands its doors the raw telnet connection" },
        { "Synchronet's clean socket", synchronet, DropFileComm::socket, Handle::socket, Input::devNull, {},
            " is an open socket", "the BBS speaks telnet to the caller itself and relays clean bytes" },
        { "the setting over the BBS", wwiv, DropFileComm::unknown, Handle::socket, Input::devNull, asking(false),
            " is an open socket", "TALVERIN_TELNET=no" },
        { "a pty on standard input", synchronet, DropFileComm::unknown, Handle::none, Input::pty, {},
            "standard input is a terminal", "not a socket, and a terminal or pipe carries no telnet" },
        { "the drop file's stdio on a socket", synchronet, DropFileComm::stdio, Handle::none, Input::socket, {},
            "the drop file puts the caller on standard input and output (standard input is a socket)",
            "relays clean bytes" },
        { "--local", wwiv, DropFileComm::unknown, Handle::socket, Input::pty, localAsked(), "--local", "" },
        { "a local drop file", synchronet, DropFileComm::local, Handle::none, Input::pty, {},
            "the drop file says there is no caller on a line", "" },
        { "nobody anywhere", synchronet, DropFileComm::unknown, Handle::none, Input::devNull, {},
            "the drop file does not say how the caller is reached, and standard input is no caller's line", "" },
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        Descriptors descriptors;
        StandardInput input(descriptorOf(descriptors, c.input));
        host::DropFileLine dropFile { c.comm, descriptorOf(descriptors, c.handle), "DOOR32.SYS line 2", c.software,
            false };
        host::HandedOverLine line = chosen(dropFile, c.request);
        EXPECT_NE(line.because.find(c.because), std::string::npos) << line.because;
        EXPECT_NE(line.telnetBecause.find(c.telnetBecause), std::string::npos) << line.telnetBecause;
        // Searching for an empty string succeeds in any text, so the search above proves nothing
        // for local rows. This comparison does: a local session must give no telnet reason, and a
        // session with a line must give one.
        EXPECT_EQ(line.telnetBecause.empty(), std::string_view(c.telnetBecause).empty()) << line.telnetBecause;
    }
}

// Sets each command line option against a drop file that would lead elsewhere by itself, with
// /dev/null on standard input so that no caller can be found there.
TEST(HostHandOverLineTest, TheCommandLineComesFirst)
{
    Descriptors descriptors;
    StandardInput input(descriptors.devNull);
    host::DropFileLine wwivSocket { DropFileComm::unknown, descriptors.socketEnds[0], "door32.sys line 2", wwiv, true };

    EXPECT_TRUE(chosen(wwivSocket, localAsked()).local) << "--local wins over a live socket";
    EXPECT_FALSE(chosen(wwivSocket, localAsked()).line);

    // The drop file promises a socket but gives no handle; the number from the command line fills
    // the gap.
    host::DropFileLine noSocket { DropFileComm::socket, host::noHandle, "DOOR32.SYS line 2", synchronet, false };
    auto fromArgument = chosen(noSocket, socketGiven(descriptors.socketEnds[0]));
    ASSERT_TRUE(fromArgument.line);
    EXPECT_EQ(fromArgument.line->line, LineKind::descriptor);
    EXPECT_EQ(fromArgument.line->descriptor, descriptors.socketEnds[0]);

    // The drop file still names WWIV and a live socket, which alone would mean telnet on that
    // socket. The connect target replaces both: the line becomes tcp and telnet is off unless the
    // request asks for it, as the last check of this group does.
    host::LineSettings back = host::readConnectTarget("tcp:127.0.0.1:4711").value();
    auto connected = chosen(wwivSocket, connectingTo(back));
    ASSERT_TRUE(connected.line);
    EXPECT_FALSE(connected.local);
    EXPECT_EQ(connected.line->line, LineKind::tcp);
    EXPECT_EQ(connected.line->port, 4711);
    EXPECT_FALSE(connected.line->options.telnet) << "a BBS that listens for its door relays clean bytes";
    EXPECT_TRUE(connected.line->options.utf8) << "the caller's character set goes with him";
    EXPECT_TRUE(connected.line->options.handedOver) << "the BBS's SIGHUP is then the caller gone";
    EXPECT_TRUE(chosen(wwivSocket, connectingTo(back, true)).line->options.telnet);

    // A third outcome, neither local nor a line. It needs standard input to be no caller's line:
    // in the table above, the same serial comm type with a pty there gives stdio.
    host::DropFileLine serial { DropFileComm::serial, host::noHandle, "DOOR.SYS line 1", "", false };
    auto onSerial = chosen(serial);
    EXPECT_FALSE(onSerial.local);
    EXPECT_FALSE(onSerial.line) << "the COM port's card is TALVERIN_COMn's";
}

// A drop file that says socket but has no usable one is refused rather than turned into a local
// session, because standard input is /dev/null and offers nothing to fall back on. With a pty
// there, the table's row with a pipe as its handle still finds its caller.
TEST(HostHandOverLineTest, ASocketTheDoorDoesNotHaveIsRefusedWithWhereItStands)
{
    Descriptors descriptors;
    StandardInput input(descriptors.devNull);
    for (int handle : { descriptors.closedDescriptor, descriptors.pipeEnds[0], host::noHandle }) {
        host::DropFileLine dropFile { DropFileComm::socket, handle, "/bbs/node1/DOOR32.SYS line 2", synchronet, false };
        auto outcome = host::chooseHandedOverLine(dropFile, {});
        ASSERT_FALSE(outcome.ok()) << handle;
        // The message repeats the drop file's place and the number as given, even when that number
        // is noHandle, so the sysop can find the line to correct.
        EXPECT_EQ(outcome.failure().text,
            "/bbs/node1/DOOR32.SYS line 2: " + std::to_string(handle)
                + " is not an open socket, and standard input is no caller's line");
    }
    // By itself this drop file would give a local session, as in the table's row with nobody on
    // standard input. Asking for a socket turns that into a refusal, and the text blames --socket
    // instead of the drop file.
    host::DropFileLine local { DropFileComm::unknown, host::noHandle, "DOOR32.SYS line 2", synchronet, false };
    auto outcome = host::chooseHandedOverLine(local, socketGiven(descriptors.closedDescriptor));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure().text,
        "--socket " + std::to_string(descriptors.closedDescriptor)
            + " is not an open socket, and standard input is no caller's line");
}

// Covers a size taken for a stdio line and for a descriptor line, and the two cases that have
// none: a socket, which is no terminal, and a result without a line.
TEST(HostHandOverLineTest, APtyTheBbsSizedGivesTheCallersRowsAndColumns)
{
    Descriptors descriptors;
    // Standard input is left alone here; it is standard output that has to be the pty for the
    // stdio line to report 100 by 30.
    int savedOutput = dup(STDOUT_FILENO);
    dup2(descriptors.ptySlave, STDOUT_FILENO);
    host::HandedOverLine onPty = handedOver(LineKind::stdio);
    auto size = host::handedOverTerminalSize(onPty);
    host::HandedOverLine onFd = handedOver(LineKind::descriptor, descriptors.ptySlave);
    auto fdSize = host::handedOverTerminalSize(onFd);
    // Restored before the first assertion, because a failed ASSERT leaves the test at once and
    // googletest's own report would then go to the pty.
    dup2(savedOutput, STDOUT_FILENO);
    close(savedOutput);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->rows, 30);
    EXPECT_EQ(size->columns, 100);
    ASSERT_TRUE(fdSize);
    EXPECT_EQ(fdSize->rows, 30);

    host::HandedOverLine onSocket = handedOver(LineKind::descriptor, descriptors.socketEnds[0]);
    EXPECT_FALSE(host::handedOverTerminalSize(onSocket));
    EXPECT_FALSE(host::handedOverTerminalSize(host::HandedOverLine {}));
}

TEST(HostHandOverLineTest, TheCommandLinesValuesAreReadOrRefusedWithWhatToWrite)
{
    auto toUnix = host::readConnectTarget("unix:/home/wwiv/e/1/scratch/wwivexec.sock");
    ASSERT_TRUE(toUnix.ok());
    EXPECT_EQ(toUnix.value().line, LineKind::unixSocket);
    EXPECT_EQ(toUnix.value().path, "/home/wwiv/e/1/scratch/wwivexec.sock");
    // Two sorts of refusal. A target of another form, or one with options after the port, gets the
    // general text on what --connect takes. A tcp or unix target whose value is wrong, such as
    // port 0 or an empty path, is quoted back with the rule it breaks.
    const std::pair<const char*, const char*> badTargets[] = {
        { "listen:2323", "--connect takes tcp:HOST:PORT or unix:PATH" },
        { "fd:3", "--connect takes tcp:HOST:PORT or unix:PATH" },
        { "tcp", "--connect takes tcp:HOST:PORT or unix:PATH" },
        { "tcp:127.0.0.1:23,telnet", "--connect takes tcp:HOST:PORT or unix:PATH" },
        { "tcp:127.0.0.1:0",
            "--connect \"tcp:127.0.0.1:0\" is not valid: tcp takes HOST:PORT, a port from 1 to 65535" },
        { "unix:",
            "--connect \"unix:\" is not valid: unix takes the path of a UNIX-domain socket, such as "
            "unix:/run/bbs/door.sock" },
    };
    for (const auto& [value, reason] : badTargets) {
        auto read = host::readConnectTarget(value);
        ASSERT_FALSE(read.ok()) << value;
        EXPECT_EQ(read.failure().text, reason);
    }

    EXPECT_EQ(host::readSocketNumber("5").value(), 5);
    // In turn: nothing at all, a negative number, a digit with trailing text, and a number too
    // large for a 32-bit int, whose limit is 2147483647.
    for (const char* bad : { "", "-1", "5x", "99999999999" })
        EXPECT_FALSE(host::readSocketNumber(bad).ok()) << bad;

    // The value is itself an optional. A variable that is unset or empty reads as nullopt, which
    // leaves telnet to the other rules, while "no" reads as false and forces it off; the two must
    // stay distinct.
    EXPECT_EQ(host::readTelnetSetting({}).value(), std::nullopt);
    EXPECT_EQ(host::readTelnetSetting({ { "TALVERIN_TELNET", "" } }).value(), std::nullopt);
    // The capital letter is accepted, but 1 is refused below although it might look like a yes.
    EXPECT_EQ(host::readTelnetSetting({ { "TALVERIN_TELNET", "Yes" } }).value(), true);
    EXPECT_EQ(host::readTelnetSetting({ { "TALVERIN_TELNET", "no" } }).value(), false);
    auto bad = host::readTelnetSetting({ { "TALVERIN_TELNET", "1" } });
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.failure().text, "TALVERIN_TELNET=\"1\" is not valid: use yes or no");
}

} // namespace
