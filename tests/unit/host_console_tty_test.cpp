#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "host/sysop/console_tty.h"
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
        for (const char* name : savedVariables) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("TERM", terminalType, 1);
        // The size comes from the terminal, as it does for a sysop, not from the environment.
        unsetenv("LINES");
        unsetenv("COLUMNS");
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        fcntl(m_master, F_SETFL, O_NONBLOCK);
        resizeTerminal(25, 80);
        auto opened = host::TtyConsole::open(machine, ptsname(m_master), failures);
        ASSERT_TRUE(opened.ok()) << opened.failure().text;
        console = std::move(opened.value());
        startBytes = drawn();
        look();
    }
    void TearDown() override
    {
        if (console)
            console->atExit();
        drain();
        if (m_master >= 0)
            close(m_master);
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
    }

    // The terminal's window changes size, as when the sysop drags it; the terminal driver
    // would signal its foreground process, which this test process is not.
    void resizeTerminal(unsigned short rows, unsigned short columns)
    {
        winsize size {};
        size.ws_row = rows;
        size.ws_col = columns;
        ASSERT_EQ(ioctl(m_master, TIOCSWINSZ, &size), 0);
        if (console)
            raise(SIGWINCH);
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
    void drain() { drawn(); }
    // What curses has sent the terminal since the last look at it.
    std::string drawn()
    {
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = read(m_master, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }
    // A look after which the terminal has had time to show everything that it drew.
    std::string lookAndRead()
    {
        clock.advance(pastTheLookInterval);
        console->pump();
        std::string text;
        for (int i = 0; i < 50; ++i) {
            usleep(2000);
            text += drawn();
        }
        return text;
    }
    void writeText(int row, int column, std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i)
            machine.memory().write8(textSegment, static_cast<std::uint16_t>((row * 80 + column + i) * 2), text[i]);
    }
    std::optional<std::uint16_t> takeKey()
    {
        if (!machine.bios().keyWaiting())
            return std::nullopt;
        pc::Registers regs;
        machine.bios().keyboardService(regs); // AH = 00h: read
        return regs.ax;
    }

    // As under tmux: a description without modified function keys.
    const char* terminalType = "screen";
    pc::ManualClock clock;
    pc::Machine machine { clock, {} };
    host::FailureLines failures;
    std::unique_ptr<host::TtyConsole> console;
    std::string startBytes; // what the console sent the terminal when it opened

private:
    static constexpr const char* savedVariables[] = { "TERM", "LINES", "COLUMNS" };
    int m_master = -1;
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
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

TEST_F(HostConsoleTtyTest, ATerminalTooSmallForThePageSaysSoAndShowsAllOnceItGrows)
{
    writeText(0, 0, "TOPLEFT");
    writeText(18, 0, "SHOWNROW");
    writeText(19, 0, "NOTICEROW");
    writeText(24, 0, "BOTTOMROW");
    writeText(0, 72, "FARRIGHT");
    resizeTerminal(20, 70);
    std::string small = lookAndRead();
    EXPECT_NE(small.find("terminal is 70x20; the door's screen is 80x25"), std::string::npos) << small;
    EXPECT_NE(small.find("TOPLEFT"), std::string::npos);
    EXPECT_NE(small.find("SHOWNROW"), std::string::npos);
    // The notice takes the last row; what lies beyond the terminal is not drawn.
    for (const char* hidden : { "NOTICEROW", "BOTTOMROW", "FARRIGHT" })
        EXPECT_EQ(small.find(hidden), std::string::npos) << hidden;

    // Narrower than the notice: it is cut to the terminal's width.
    resizeTerminal(10, 30);
    std::string narrow = lookAndRead();
    EXPECT_NE(narrow.find("terminal is 30x10; the door's"), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("screen is"), std::string::npos);

    resizeTerminal(25, 80);
    std::string grown = lookAndRead();
    for (const char* shown : { "TOPLEFT", "NOTICEROW", "BOTTOMROW", "FARRIGHT" })
        EXPECT_NE(grown.find(shown), std::string::npos) << shown << " in " << grown;
    EXPECT_EQ(grown.find("terminal is"), std::string::npos);
}

// The sysop's terminal is an xterm, whose Alt keys may send no Escape.
class HostConsoleXtermTest : public HostConsoleTtyTest {
protected:
    HostConsoleXtermTest() { terminalType = "xterm-256color"; }

    std::string closedBytes()
    {
        console->atExit();
        console.reset();
        return drawn();
    }
};

constexpr std::string_view saveMetaModes = "\x1b[?1036;1039s";
constexpr std::string_view sendEscapeWithMeta = "\x1b[?1036;1039h";
constexpr std::string_view restoreMetaModes = "\x1b[?1036;1039r";

TEST_F(HostConsoleXtermTest, AltAndMetaSendEscapeWhileTheDoorRunsAndTheSysopsModesReturn)
{
    std::size_t saved = startBytes.find(saveMetaModes);
    ASSERT_NE(saved, std::string::npos) << startBytes;
    EXPECT_NE(startBytes.find(sendEscapeWithMeta, saved), std::string::npos) << startBytes;
    EXPECT_EQ(startBytes.find(restoreMetaModes), std::string::npos);

    std::string closing = closedBytes();
    std::size_t restored = closing.find(restoreMetaModes);
    ASSERT_NE(restored, std::string::npos) << closing;
    EXPECT_EQ(closing.find(sendEscapeWithMeta, restored), std::string::npos);
}

TEST_F(HostConsoleTtyTest, ATerminalInBetweenIsNotAskedForTheMetaModes)
{
    EXPECT_EQ(startBytes.find("1036"), std::string::npos) << startBytes;
    console->atExit();
    console.reset();
    EXPECT_EQ(drawn().find("1036"), std::string::npos);
}

} // namespace
