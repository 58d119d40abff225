/*
 * Opens a pseudo-terminal as a line and plays the caller on its slave side. The line owns the
 * master; a test opens the slave by name, and that opening is what raises carrier, just as closing
 * it drops carrier. Bytes then move when the line is pumped or told to exchange, so the tests do
 * one of these before they look at the other side. The last test covers the end, where output
 * still has to reach a slow reader.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "host/line/line_pty.h"
#include "host/line/line_stream.h"
#include "tests/unit/support/host_line_test_support.h"
#include "tests/unit/support/temp_dir.h"

namespace {

using namespace line_test_support;

class PtyLine {
public:
    // A constructor cannot stop the test with an ASSERT, so a failed open records the failure and
    // leaves the line null; each test asserts on the line before it uses it.
    explicit PtyLine(const std::string& link = {})
    {
        auto opened = host::PtyEndpoint::open(link);
        if (!opened.ok()) {
            ADD_FAILURE() << opened.failure().text;
            return;
        }
        // The name has to be read before the next statement moves the endpoint into the line and
        // leaves this pointer null.
        slaveName = opened.value()->slaveName();
        line = std::make_unique<host::StreamLine>(std::move(opened.value()), host::LineOptions {});
    }

    int openSlave() const { return open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
    bool carrier() const { return line->modemInputs().dcd; }

    std::string slaveName;
    std::unique_ptr<host::StreamLine> line;
};

TEST(HostLinePtyTest, TheSlaveIsRawAndTheLinkPointsAtIt)
{
    testing_support::TempDir directory;
    std::string link = (directory.path() / "com1").string();
    PtyLine pty(link);
    ASSERT_TRUE(pty.line);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), pty.slaveName);

    int slave = pty.openSlave();
    termios settings {};
    ASSERT_EQ(tcgetattr(slave, &settings), 0);
    EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(settings.c_oflag & OPOST);
    EXPECT_FALSE(settings.c_iflag & ICRNL);
    close(slave);

    pty.line->atExit();
    // The check looks at the link itself and not at its target, so a link left dangling would
    // still be caught. The PtyLine is alive here, so it is atExit that has to remove the link, not
    // a destructor.
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link outlived the pty";
}

TEST(HostLinePtyTest, CarrierIsAProcessHoldingTheSlaveOpen)
{
    PtyLine pty;
    ASSERT_TRUE(pty.line);
    pty.line->exchangeNow();
    EXPECT_FALSE(pty.carrier());

    int slave = pty.openSlave();
    ASSERT_EQ(pty.line->waitForCaller().value(), host::CallerWaitStatus::connected);
    EXPECT_TRUE(pty.carrier());
    // These bytes reach the slave as terminal input, where a setting such as ICRNL would turn the
    // carriage return into a newline.
    transmitAll(*pty.line, { 'o', 'k', '\r', '\n', 0xFF });
    pty.line->exchangeNow();
    EXPECT_EQ(readFrom(slave, 5), (Bytes { 'o', 'k', '\r', '\n', 0xFF }));
    writeTo(slave, { '\r', 0x03 });
    EXPECT_EQ(receiveFromLine(*pty.line, 2), (Bytes { '\r', 0x03 }));

    close(slave);
    ASSERT_TRUE(pumpUntil(*pty.line, [&] { return !pty.carrier(); }));
    // Output for nobody is dropped, not kept for the next caller.
    transmitAll(*pty.line, bytesOf("lost"));

    slave = pty.openSlave();
    ASSERT_TRUE(pumpUntil(*pty.line, [&] { return pty.carrier(); }));
    transmitAll(*pty.line, bytesOf("again"));
    pty.line->exchangeNow();
    EXPECT_EQ(readFrom(slave, 5), bytesOf("again"));
    close(slave);
}

TEST(HostLinePtyTest, TheCallerReadsTheTailBeforeThePtyCloses)
{
    PtyLine pty;
    ASSERT_TRUE(pty.line);
    int slave = pty.openSlave();
    ASSERT_EQ(pty.line->waitForCaller().value(), host::CallerWaitStatus::connected);
    Bytes tail;
    for (std::size_t i = 0; i < 3000; ++i)
        tail.push_back(static_cast<std::uint8_t>('a' + i % 26));
    for (std::uint8_t byte : tail)
        ASSERT_TRUE(pty.line->transmitByte(byte));
    // The caller is slow: he starts reading only once the program is ending, and closing
    // the master before he has read would throw the tail away.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Asks for 3001 bytes when 3000 were sent, so that a stray extra byte would show up as a
        // mismatch.
        EXPECT_EQ(readFrom(slave, tail.size() + 1), tail);
    });
    pty.line->atExit();
    // The thread uses the slave and the tail by reference, so it must finish before the descriptor
    // is closed and the tail is destroyed.
    reader.join();
    close(slave);
}

} // namespace
