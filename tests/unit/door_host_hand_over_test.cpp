// The door host's side of a hand-over: --socket and --connect on the command line, and
// the card that the session's COM port gets from what the BBS handed over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "doorhost/door_options.h"
#include "doorhost/drop_file_session.h"
#include "doorhost/hand_over.h"
#include "tests/unit/support/door_options_support.h"

namespace {

using doorhost::DoorOptions;

using door_options_support::optionsOf;

// Parsing only takes the two options out and keeps their values as text. Whether the text is a
// usable number, and whether a drop file goes with it, is left to checkHandOverOptions, which is
// tested further down.
TEST(DoorHandOverTest, TheSocketAndTheConnectionBackAreTheDoorHostsOptions)
{
    auto read = optionsOf({ "--dropfile", "/sbbs/node1/DOOR32.SYS", "--socket", "5", "1" });
    ASSERT_TRUE(read.ok()) << read.failure().text;
    EXPECT_EQ(read.value().socket, "5");
    EXPECT_EQ(read.value().programArguments, std::vector<std::string> { "1" });
    read = optionsOf({ "--connect=unix:/wwiv/e/1/scratch/wwivexec.sock", "--dropfile=d" });
    ASSERT_TRUE(read.ok()) << read.failure().text;
    EXPECT_EQ(read.value().connect, "unix:/wwiv/e/1/scratch/wwivexec.sock");
    EXPECT_TRUE(read.value().programArguments.empty());

    // Each text is compared in full. The last pair mixes the two spellings, so a repeated option
    // has to be noticed whichever way each one was written.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        { { "--socket" }, "--socket needs the number of the caller's socket" },
        { { "--connect=" }, "--connect needs tcp:HOST:PORT or unix:PATH" },
        { { "--socket", "3", "--socket=4" }, "--socket is given twice" },
    };
    for (const auto& [arguments, failure] : bad) {
        auto refused = optionsOf(arguments);
        ASSERT_FALSE(refused.ok()) << arguments.front();
        EXPECT_EQ(refused.failure().text, failure);
    }

    // The second argument says whether the session has a drop file. The same --socket 5 passes
    // with one and is refused without one.
    DoorOptions withSocket;
    withSocket.socket = "5";
    EXPECT_TRUE(doorhost::checkHandOverOptions(withSocket, true).ok());
    // Digits followed by something else are no number: "5x" must not be read as 5.
    withSocket.socket = "5x";
    ASSERT_FALSE(doorhost::checkHandOverOptions(withSocket, true).ok());
    EXPECT_EQ(doorhost::checkHandOverOptions(withSocket, true).failure().text,
        "--socket takes the number of the caller's socket, such as --socket 5");
    withSocket.socket = "5";
    ASSERT_FALSE(doorhost::checkHandOverOptions(withSocket, false).ok());
    EXPECT_EQ(doorhost::checkHandOverOptions(withSocket, false).failure().text,
        "--socket takes the caller of a drop file's session: give --dropfile PATH or BBSDEV_DRP");
}

// A pty of 100x30 on standard input and output, as a BBS sizes it for its caller.
class CallerOnPty : public ::testing::Test {
protected:
    // The line code looks at the process's real standard input and output, so the fixture swaps
    // those descriptors. If openpty fails, the assertion leaves SetUp with the members at -1, and
    // TearDown's calls then fail without touching the standard streams.
    void SetUp() override
    {
        winsize size {};
        size.ws_row = 30;
        size.ws_col = 100;
        ASSERT_EQ(openpty(&m_master, &m_slave, nullptr, nullptr, &size), 0);
        // The originals have to be copied before dup2 replaces them, or TearDown would have
        // nothing to put back.
        m_savedInput = dup(STDIN_FILENO);
        m_savedOutput = dup(STDOUT_FILENO);
        dup2(m_slave, STDIN_FILENO);
        dup2(m_slave, STDOUT_FILENO);
    }
    // Runs after a failed test too, so the next test finds the original input and output. The
    // copies are closed only after they have been put back, and closing them then leaves
    // descriptors 0 and 1 open.
    void TearDown() override
    {
        dup2(m_savedInput, STDIN_FILENO);
        dup2(m_savedOutput, STDOUT_FILENO);
        for (int descriptor : { m_savedInput, m_savedOutput, m_master, m_slave })
            close(descriptor);
    }

    int m_master = -1;
    int m_slave = -1;
    int m_savedInput = -1;
    int m_savedOutput = -1;
};

// A drop file that does not say how the caller is connected, so the hand-over has to find the line
// by itself, here on standard input and output.
host::DropFile door32(host::DropFileFormat format = host::DropFileFormat::door32Sys)
{
    host::DropFile dropFile;
    dropFile.format = format;
    dropFile.path = "/sbbs/node2/DOOR32.SYS";
    dropFile.comm = host::DropFileComm::unknown;
    dropFile.bbsSoftware = "Synchronet BBS for Linux  Version 3.22a";
    return dropFile;
}

// The list of cards starts empty and the session is on port 2. The hand-over adds one card with
// that number at 0x2F8, the usual address of COM2, and takes the pty's 30 rows and 100 columns
// because the file gives no size.
TEST_F(CallerOnPty, ThePortWithoutACardGetsTheCallersLineAndThePtysSizeWhereTheFileGivesNone)
{
    std::vector<host::ComSettings> ports;
    doorkit::GivenSession given;
    given.comPortNumber = 2;
    ASSERT_TRUE(doorhost::takeHandedOverLine(ports, given, door32(), {}, {}, pc::MachineModel::at).ok());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].comNumber, 2);
    EXPECT_EQ(ports[0].line, host::LineKind::stdio);
    EXPECT_EQ(ports[0].address.base, 0x2F8);
    EXPECT_FALSE(ports[0].options.telnet);
    EXPECT_FALSE(given.localMode);
    EXPECT_EQ(given.callerRows, 30);
    EXPECT_EQ(given.callerColumns, 100);

    // CHAIN.TXT says the caller's size itself: the file's stands.
    std::vector<host::ComSettings> chainPorts;
    // The size of 24 by 80 differs from the pty's 30 by 100, so a wrong overwrite would show. The
    // rowsGiven and columnsGiven flags mark the size as the file's own.
    doorkit::GivenSession fromChain;
    fromChain.callerRows = 24;
    fromChain.callerColumns = 80;
    host::DropFile chain = door32(host::DropFileFormat::chainTxt);
    chain.rowsGiven = true;
    chain.columnsGiven = true;
    ASSERT_TRUE(doorhost::takeHandedOverLine(chainPorts, fromChain, chain, {}, {}, pc::MachineModel::at).ok());
    EXPECT_EQ(fromChain.callerRows, 24);
    EXPECT_EQ(fromChain.callerColumns, 80);
}

// A UTF-8 BBSDEV.DRP hands its caller over on the pty: TALVERIN_CHARSET decides over
// what the file says, as it does on a TALVERIN_COMn line.
TEST_F(CallerOnPty, TheCharacterSetSettingDecidesOverTheDropFileOnAHandedOverLine)
{
    struct CharsetCase {
        const char* name;
        std::optional<host::DropFileCharset> setting;
        bool utf8;
    };
    const CharsetCase cases[] = {
        { "the drop file's UTF-8", std::nullopt, true },
        { "TALVERIN_CHARSET=cp437 over it", host::DropFileCharset::cp437, false },
        { "TALVERIN_CHARSET=utf8", host::DropFileCharset::utf8, true },
    };
    for (const CharsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        host::DropFile dropFile = door32(host::DropFileFormat::bbsdevDrp);
        dropFile.charset = host::DropFileCharset::utf8;
        std::vector<host::ComSettings> ports;
        doorkit::GivenSession given;
        // The hand-over comes first because it creates the card that takeCharset marks. It must
        // leave utf8 off even for a UTF-8 file: takeCharset lets an option that is already on
        // stand, so the cp437 case would otherwise end with utf8 true.
        ASSERT_TRUE(doorhost::takeHandedOverLine(ports, given, dropFile, {}, {}, pc::MachineModel::at).ok());
        doorhost::takeCharset(ports, &dropFile, given.comPortNumber, c.setting);
        ASSERT_EQ(ports.size(), 1u);
        EXPECT_EQ(ports[0].line, host::LineKind::stdio);
        EXPECT_EQ(ports[0].options.utf8, c.utf8);
    }
}

// A card already configured for the session's port is neither replaced nor joined by a second one.
// The caller is then not on the pty, so the pty's 30 rows must not reach the session, which keeps
// 24.
TEST_F(CallerOnPty, ATalverinComSettingForTheSessionsPortStands)
{
    std::vector<host::ComSettings> ports(1);
    ports[0].comNumber = 1;
    ports[0].line = host::LineKind::listen;
    doorkit::GivenSession given;
    given.localMode = false;
    ASSERT_TRUE(doorhost::takeHandedOverLine(ports, given, door32(), {}, {}, pc::MachineModel::at).ok());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].line, host::LineKind::listen);
    EXPECT_EQ(given.callerRows, 24) << "the line is not the pty";

    // Its options are still read, and refused the same way.
    DoorOptions badConnect;
    // The card would win over --connect anyway, yet a wrong target is still refused, so a mistake
    // on the command line does not pass unnoticed. The same goes for TALVERIN_TELNET below.
    badConnect.connect = "listen:2323";
    auto refused = doorhost::takeHandedOverLine(ports, given, door32(), badConnect, {}, pc::MachineModel::at);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().text, "--connect takes tcp:HOST:PORT or unix:PATH");
    auto badTelnet = doorhost::takeHandedOverLine(
        ports, given, door32(), {}, { { "TALVERIN_TELNET", "maybe" } }, pc::MachineModel::at);
    ASSERT_FALSE(badTelnet.ok());
}

TEST(DoorHandOverTest, ASocketThatIsNotThereIsRefusedNamingTheFileAndItsLine)
{
    // Standard input becomes /dev/null, so there is no caller's line to fall back on whatever the
    // test was started from.
    int saved = dup(STDIN_FILENO);
    int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    host::DropFile dropFile = door32();
    dropFile.comm = host::DropFileComm::socket;
    // The number is far above the descriptors a test process normally has open, so the lookup
    // finds no socket behind it.
    dropFile.handle = 250;
    std::vector<host::ComSettings> ports;
    doorkit::GivenSession given;
    auto refused = doorhost::takeHandedOverLine(ports, given, dropFile, {}, {}, pc::MachineModel::at);
    // Put back before the assertions, since a failing ASSERT leaves the function at once and would
    // keep /dev/null as input for the tests that follow.
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(nothing);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().text,
        "/sbbs/node2/DOOR32.SYS line 2: 250 is not an open socket, and standard input is no caller's line");
    // A refused hand-over leaves no half-made card behind.
    EXPECT_TRUE(ports.empty());
}

} // namespace
