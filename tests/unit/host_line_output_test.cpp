#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "host/log/line_output.h"
#include "tests/unit/support/hang_guard.h"
#include "tests/unit/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::HangGuard;

std::string noteOf(unsigned lostLines)
{
    return "lost " + std::to_string(lostLines) + "\n";
}

std::string readAvailable(int descriptor)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t count = recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count < 0 && errno == ENOTSOCK)
            count = read(descriptor, buffer, sizeof buffer);
        if (count <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

struct FullPipe {
    FullPipe()
    {
        EXPECT_EQ(pipe(ends), 0);
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        // Filled through a description of its own: the write end stays blocking, as a BBS
        // hands it over.
        int filler = open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_GE(filler, 0);
        std::string block(4096, 'x');
        while (write(filler, block.data(), block.size()) > 0) { }
        close(filler);
    }
    ~FullPipe()
    {
        close(ends[0]);
        close(ends[1]);
    }
    void drain() const
    {
        char buffer[65536];
        while (read(ends[0], buffer, sizeof buffer) > 0) { }
    }

    int ends[2] = { -1, -1 };
};

TEST(HostLineOutputTest, AFullPipeLosesLinesWithoutHoldingTheWriterAndTheNextLineCountsThem)
{
    FullPipe pipe;
    HangGuard guard;
    host::LineOutput output(pipe.ends[1]);

    auto started = Clock::now();
    EXPECT_FALSE(output.writeLine("first\n", noteOf));
    EXPECT_FALSE(output.writeLine("second\n", noteOf));
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(HangGuard::guardSeconds - 1));
    EXPECT_EQ(output.lostLines(), 2u);
    EXPECT_EQ(fcntl(pipe.ends[1], F_GETFL) & O_NONBLOCK, 0) << "the shared description was changed";

    pipe.drain();
    EXPECT_TRUE(output.writeLine("third\n", noteOf));
    EXPECT_EQ(output.lostLines(), 0u);
    EXPECT_EQ(readAvailable(pipe.ends[0]), "lost 2\nthird\n");
}

TEST(HostLineOutputTest, APipeWhoseReaderHasGoneLosesTheLineAndLeavesNoSigpipe)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    close(ends[0]);
    host::LineOutput output(ends[1]);

    EXPECT_FALSE(output.writeLine("nobody reads this\n", noteOf));

    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    close(ends[1]);
}

int boundDatagramSocket(const std::string& path)
{
    int descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    unlink(path.c_str());
    EXPECT_EQ(bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return descriptor;
}

int connectedDatagramSocket(const std::string& path)
{
    int descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

std::vector<std::string> datagrams(int descriptor)
{
    std::vector<std::string> received;
    char buffer[4096];
    for (ssize_t count; (count = recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;)
        received.emplace_back(buffer, static_cast<std::size_t>(count));
    return received;
}

// As the system log is reached: a daemon that takes nothing for a while, then one that
// was started again on the same socket path.
TEST(HostLineOutputTest, ADatagramDaemonThatTakesNothingLosesLinesAndOneStartedAgainGetsTheNoteFirst)
{
    testing_support::TempDir dir;
    std::string path = (dir.path() / "log").string();
    int daemon = boundDatagramSocket(path);
    int filler = connectedDatagramSocket(path);
    while (send(filler, "x", 1, MSG_DONTWAIT) == 1) { }
    close(filler);
    int connections = 0;
    host::LineOutput output([&] {
        ++connections;
        return connectedDatagramSocket(path);
    });
    HangGuard guard;

    EXPECT_FALSE(output.writeLine("first", noteOf));
    EXPECT_FALSE(output.writeLine("second", noteOf));
    EXPECT_EQ(output.lostLines(), 2u);

    close(daemon);
    int restarted = boundDatagramSocket(path);
    EXPECT_TRUE(output.writeLine("third", noteOf));
    EXPECT_EQ(datagrams(restarted), (std::vector<std::string> { "lost 2\n", "third" }));
    EXPECT_EQ(connections, 2);
    close(restarted);
}

TEST(HostLineOutputTest, NoDaemonAtAllLosesTheLine)
{
    testing_support::TempDir dir;
    std::string path = (dir.path() / "log").string();
    host::LineOutput output([&] { return connectedDatagramSocket(path); });
    EXPECT_FALSE(output.writeLine("nobody", noteOf));
    EXPECT_EQ(output.lostLines(), 1u);
}

// A file system that does not answer a write until the test lets it: the write the file
// thread makes waits at the gate, as one on a stuck NFS or FUSE mount waits in the kernel.
class StallingFileSystem {
public:
    ssize_t write(int descriptor, std::string_view bytes)
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
        return ::write(descriptor, bytes.data(), bytes.size());
    }
    void answer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

TEST(HostLineOutputTest, AFileThatStallsHoldsTheWriterNoLongerThanALinesWaitAndALateLineIsNotCountedOnceItLands)
{
    testing_support::TempDir dir;
    int file = open((dir.path() / "door.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    StallingFileSystem fileSystem;
    host::LineOutput output(
        file, [&](int descriptor, std::string_view bytes) { return fileSystem.write(descriptor, bytes); });

    auto started = Clock::now();
    EXPECT_FALSE(output.writeLine("first\n", noteOf));
    auto firstHeld = Clock::now() - started;
    EXPECT_FALSE(output.writeLine("second\n", noteOf)) << "taken while the first is still being written";
    auto bothHeld = Clock::now() - started;
    EXPECT_GE(firstHeld, host::lineRoomWait);
    // The file system answers only when the test lets it, or after 10 s.
    EXPECT_LT(bothHeld, std::chrono::seconds(2)) << "a line waited for a file system that had not answered";
    EXPECT_EQ(output.lostLines(), 2u);

    fileSystem.answer();
    // The first line lands after all: only the second is lost.
    for (auto deadline = Clock::now() + std::chrono::seconds(5); output.lostLines() != 1 && Clock::now() < deadline;)
        usleep(1000);
    EXPECT_EQ(output.lostLines(), 1u);
    EXPECT_TRUE(output.writeLine("third\n", noteOf));
    EXPECT_EQ(output.lostLines(), 0u);
    close(file);
    EXPECT_EQ(dir.readText("door.log"), "first\nlost 1\nthird\n");
}

TEST(HostLineOutputTest, AFileWriteThatEndsShortIsLostAndTheNextLineStartsOnALineOfItsOwn)
{
    testing_support::TempDir dir;
    int file = open((dir.path() / "door.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    std::size_t roomBytes = 3; // a disk with room for three bytes, until the test makes more
    host::LineOutput output(file, [&](int descriptor, std::string_view bytes) -> ssize_t {
        std::size_t count = std::min(roomBytes, bytes.size());
        if (count == 0) {
            errno = ENOSPC;
            return -1;
        }
        roomBytes -= count;
        return ::write(descriptor, bytes.data(), count);
    });

    EXPECT_FALSE(output.writeLine("first\n", noteOf));
    roomBytes = 100;
    EXPECT_TRUE(output.writeLine("second\n", noteOf));
    close(file);
    EXPECT_EQ(dir.readText("door.log"), "fir\nlost 1\nsecond\n");
}

} // namespace
