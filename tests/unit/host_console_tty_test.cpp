#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

#include "host/console_tty.h"
#include "pc/machine.h"

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t textSegment = 0xB800;
constexpr pc::Nanoseconds pastTheLookInterval = 20ms;

// The sysop's terminal played by a pseudo-terminal: the console runs curses on its
// terminal side, the test types on its other side and throws away what curses draws.
class HostConsoleTtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* term = std::getenv("TERM");
        m_savedTerm = term ? std::optional<std::string>(term) : std::nullopt;
        setenv("TERM", "screen", 1); // as under tmux: a description without modified function keys
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        fcntl(m_master, F_SETFL, O_NONBLOCK);
        std::string error;
        console = host::TtyConsole::open(machine, ptsname(m_master), error);
        ASSERT_NE(console, nullptr) << error;
        look();
    }
    void TearDown() override
    {
        if (console)
            console->atExit();
        drain();
        if (m_master >= 0)
            close(m_master);
        if (m_savedTerm)
            setenv("TERM", m_savedTerm->c_str(), 1);
        else
            unsetenv("TERM");
    }

    void type(const std::string& bytes)
    {
        ASSERT_EQ(write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // The terminal driver hands the bytes on soon, but not within the write; input
        // that waits makes a look owed.
        for (int i = 0; i < 1000 && !console->nextDeadline(); ++i)
            usleep(1000);
    }
    // Lets the console look again, as it does a few milliseconds after its last look.
    void look()
    {
        clock.advance(pastTheLookInterval);
        console->pump();
        drain();
    }
    void drain()
    {
        char buffer[4096];
        while (read(m_master, buffer, sizeof buffer) > 0) { }
    }
    std::optional<std::uint16_t> takeKey()
    {
        if (!machine.bios().keyWaiting())
            return std::nullopt;
        pc::Registers regs;
        machine.bios().keyboardService(regs); // AH = 00h: read
        return regs.ax;
    }

    pc::ManualClock clock;
    pc::Machine machine { clock, {} };
    std::unique_ptr<host::TtyConsole> console;

private:
    int m_master = -1;
    std::optional<std::string> m_savedTerm;
};

TEST_F(HostConsoleTtyTest, KeysFromTheTerminalReachTheBiosBufferAsPcKeys)
{
    const std::pair<const char*, std::uint16_t> cases[] = {
        { "\x1b[1;2P", 0x5400 }, // Shift+F1, xterm's form, unknown to TERM=screen
        { "\x1b[21;5~", 0x6700 }, // Ctrl+F10
        { "\x1bx", 0x2D00 }, // Alt+X
        { "\x18", 0x2D18 }, // Ctrl+X
        { "\x1b[1~", 0x4700 }, // Home
        { "\xc3\xbc", 0x0081 }, // u-umlaut
        { "\x06s3", 0x5600 }, // the fallback for Shift+F3
    };
    for (const auto& [bytes, key] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
        type(bytes);
        look();
        EXPECT_EQ(takeKey(), key);
        EXPECT_EQ(takeKey(), std::nullopt);
    }
}

TEST_F(HostConsoleTtyTest, AnIdleConsoleWaitsForTheTerminalOnly)
{
    std::vector<pollfd> requests = console->pollRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].events, POLLIN);
    EXPECT_EQ(console->nextDeadline(), std::nullopt);
}

TEST_F(HostConsoleTtyTest, AnOwedLookWakesTheMachineByItsDeadlineInstead)
{
    pc::Nanoseconds lastLook = clock.monotonic();
    const std::pair<const char*, std::function<void()>> owed[] = {
        { "the page changed", [this] { machine.memory().write8(textSegment, 0, 'A'); } },
        { "the cursor moved", [this] { machine.memory().write8(pc::bda::segment, pc::bda::cursorPositions, 5); } },
        { "a key came", [this] { type("k"); } },
    };
    for (const auto& [name, makeOwed] : owed) {
        SCOPED_TRACE(name);
        makeOwed();
        // Waking for the terminal before the console may look again would only spin.
        EXPECT_TRUE(console->pollRequests().empty());
        std::optional<pc::Nanoseconds> deadline = console->nextDeadline();
        ASSERT_TRUE(deadline.has_value());
        EXPECT_GT(*deadline, lastLook);
        EXPECT_LE(*deadline, lastLook + pastTheLookInterval);
        look();
        lastLook = clock.monotonic();
        EXPECT_EQ(console->nextDeadline(), std::nullopt);
        EXPECT_EQ(console->pollRequests().size(), 1u);
    }
    EXPECT_EQ(takeKey(), 0x256B);
}

} // namespace
