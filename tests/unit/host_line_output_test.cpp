/*
 * Drives LineOutput against pipes, datagram sockets and files that are full, gone or slow, and
 * checks that a line is given up and counted instead of holding the writer. When lines were lost,
 * the next one that gets through is preceded by a note built by noteOf(), so the tests compare
 * both the count and what arrived. Files are reached through a FileWriterProcess, whose open and
 * write functions the tests replace to imitate a file system that stalls or runs out of room.
 */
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

// Passed to writeLine() as the maker of the note: two lost lines give "lost 2\n".
std::string noteOf(unsigned lostLines)
{
    return "lost " + std::to_string(lostLines) + "\n";
}

// Takes what is there and stops at the end or at the first error. A pipe is no socket, so recv()
// fails on it with ENOTSOCK and read() is used; that end must be non-blocking already, or the last
// read() would wait for more.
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

// A pipe with no room left, whose write end still blocks: a plain write() to it would wait until
// someone reads.
struct FullPipe {
    FullPipe()
    {
        EXPECT_EQ(pipe(ends), 0);
        // Lets drain() and readAvailable() stop at an empty pipe.
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
        // Filled through a description of its own: the write end stays blocking, as a BBS
        // hands it over.
        int filler = open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_GE(filler, 0);
        std::string block(4096, 'x');
        // Ends when the pipe is full and the non-blocking write fails. O_NONBLOCK belongs to the
        // open description, and opening the /proc path made a new one, so ends[1] is not affected.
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
    // The bound is one second under the guard's time, so a writer that was held fails here even if
    // it got free before the guard acted.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(HangGuard::guardSeconds - 1));
    EXPECT_EQ(output.lostLines(), 2u);
    // Other processes may share the description, and O_NONBLOCK set on it would change their
    // writes as well.
    EXPECT_EQ(fcntl(pipe.ends[1], F_GETFL) & O_NONBLOCK, 0) << "the shared description was changed";

    pipe.drain();
    EXPECT_TRUE(output.writeLine("third\n", noteOf));
    EXPECT_EQ(output.lostLines(), 0u);
    // The note comes before the line that got through, and its count of two covers both lines lost
    // above.
    EXPECT_EQ(readAvailable(pipe.ends[0]), "lost 2\nthird\n");
}

TEST(HostLineOutputTest, APipeWhoseReaderHasGoneLosesTheLineAndLeavesNoSigpipe)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    close(ends[0]);
    host::LineOutput output(ends[1]);

    EXPECT_FALSE(output.writeLine("nobody reads this\n", noteOf));

    // Getting this far shows that the signal did not end the process. A SIGPIPE that was blocked
    // during the write could still be waiting to be delivered, and this looks for that.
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
    // bind() fails on a path that exists, and closing a socket does not remove its path, so a
    // restart on the same path needs this.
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
    // Fails when no socket is bound at the path or its owner has closed it. The -1 is what
    // LineOutput gets from its connect function in that case.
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
    // Each recv() takes one datagram, so the boundaries between messages survive in the vector. An
    // empty datagram gives 0 and is kept; an empty queue gives -1 and ends the loop.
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
    // Sends single bytes until one more would have to wait. They stay queued at the daemon after
    // the filler is closed.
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

    // The order matters: the old socket goes, a new one is bound at the path, and then the third
    // line is written, which has to connect again to arrive.
    close(daemon);
    int restarted = boundDatagramSocket(path);
    EXPECT_TRUE(output.writeLine("third", noteOf));
    // The note travels as a datagram of its own, not joined to the line.
    EXPECT_EQ(datagrams(restarted), (std::vector<std::string> { "lost 2\n", "third" }));
    // One connection for each daemon: the two lines lost to a full queue caused no further one.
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

// A log file opened by its writer process in `dir`, written with `writeFile` there.
std::unique_ptr<host::FileWriterProcess> logWriter(const testing_support::TempDir& dir, host::FileWriteCall writeFile)
{
    std::string path = (dir.path() / "door.log").string();
    // O_APPEND puts each write at the end of the file, and the five seconds bound the wait for the
    // open.
    auto writer = host::FileWriterProcess::start(
        "cannot open the log",
        [&path]() -> host::Outcome<int> { return open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600); },
        std::move(writeFile), Clock::now() + std::chrono::seconds(5));
    EXPECT_TRUE(writer.ok()) << writer.failure().text;
    return std::move(writer.value());
}

// As a stuck NFS server or FUSE daemon answers: the first write waits a second in the kernel.
ssize_t firstWriteStalls(int descriptor, std::string_view bytes)
{
    static bool stalled = false; // the writer process's own
    if (!stalled) {
        stalled = true;
        sleep(1);
    }
    return write(descriptor, bytes.data(), bytes.size());
}

TEST(HostLineOutputTest, AFileThatStallsHoldsTheWriterNoLongerThanALinesWaitAndItsLinesLandInOrderOnceItAnswers)
{
    testing_support::TempDir dir;
    host::LineOutput output(logWriter(dir, firstWriteStalls));

    auto started = Clock::now();
    // False means that no answer came within the line's wait, not that the line was dropped: both
    // lines still reach the file.
    EXPECT_FALSE(output.writeLine("first\n", noteOf));
    EXPECT_FALSE(output.writeLine("second\n", noteOf)) << "taken while the first is still being written";
    auto held = Clock::now() - started;
    EXPECT_GE(held, host::lineRoomWait);
    // The time covers both lines, so even their two waits together must end before the one-second
    // stall does.
    EXPECT_LT(held, std::chrono::milliseconds(900)) << "a line waited for a write that stalls a second";
    EXPECT_EQ(output.lostLines(), 2u) << "lines the file system has not answered count as lost until it does";

    // The count falls back to 0 as the late writes are answered, with no further writeLine() call
    // to prompt it.
    for (auto deadline = Clock::now() + std::chrono::seconds(5); output.lostLines() != 0 && Clock::now() < deadline;)
        usleep(1000);
    EXPECT_EQ(output.lostLines(), 0u);
    EXPECT_TRUE(output.writeLine("third\n", noteOf));
    // No note stands before the third line, since nothing was lost in the end.
    EXPECT_EQ(dir.readText("door.log"), "first\nsecond\nthird\n");
}

TEST(HostLineOutputTest, AFileWriteThatEndsShortIsLostAndTheNextLineStartsOnALineOfItsOwn)
{
    testing_support::TempDir dir;
    // A disk with room for three bytes, then full, then room again.
    int calls = 0;
    // The counter is captured by value and lives on in the writer's copy of the function; the one
    // in the test stays 0. Call 1 writes 3 of the 6 bytes of "first\n", call 2 fails with ENOSPC,
    // and later calls write in full.
    host::LineOutput output(logWriter(dir, [calls](int descriptor, std::string_view bytes) mutable -> ssize_t {
        ++calls;
        if (calls == 2) {
            errno = ENOSPC;
            return -1;
        }
        return write(descriptor, bytes.data(), calls == 1 ? 3 : bytes.size());
    }));

    EXPECT_FALSE(output.writeLine("first\n", noteOf));
    EXPECT_TRUE(output.writeLine("second\n", noteOf));
    // The torn "fir" is closed with a newline, so the note and the next line do not run on from
    // it.
    EXPECT_EQ(dir.readText("door.log"), "fir\nlost 1\nsecond\n");
}

TEST(HostLineOutputTest, ALogWhoseOpenStallsIsAFailureInTimeAndOneThatFailsSaysWhy)
{
    auto started = Clock::now();
    auto stalled = host::FileWriterProcess::start(
        "TALVERIN_LOG: cannot open /stuck/door.log",
        []() -> host::Outcome<int> {
            // Far longer than the 200 ms deadline. The check for under two seconds below shows
            // that start() did not wait for the open to return.
            sleep(3);
            return host::Failure { "never seen" };
        },
        {}, Clock::now() + std::chrono::milliseconds(200));
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(
        stalled.failure().text, "TALVERIN_LOG: cannot open /stuck/door.log: its file system did not answer in time");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));

    auto refused = host::FileWriterProcess::start(
        "TALVERIN_LOG: cannot open /x",
        []() -> host::Outcome<int> { return host::Failure { "TALVERIN_LOG: /x is not a regular file" }; }, {},
        Clock::now() + std::chrono::seconds(5));
    ASSERT_FALSE(refused.ok());
    // When the open itself fails, its own text is passed on alone, without the "cannot open" text
    // that a timeout puts in front.
    EXPECT_EQ(refused.failure().text, "TALVERIN_LOG: /x is not a regular file");
}

TEST(HostLineOutputTest, TheLogsWriterKeepsNoDescriptorOfTheDoorsOpen)
{
    // As the caller's socket would be: once the door lets go, the caller must see the end.
    int ends[2];
    // Made before the writer is started, so that the writer could inherit both ends.
    ASSERT_EQ(pipe(ends), 0);
    testing_support::TempDir dir;
    host::LineOutput output(logWriter(dir, {}));
    EXPECT_TRUE(output.writeLine("first\n", noteOf));
    close(ends[1]);
    HangGuard guard;
    char byte;
    // A read gives 0 once no process holds the write end. If the writer still had it, this would
    // block, which is what the guard is for.
    EXPECT_EQ(read(ends[0], &byte, 1), 0) << "the writer holds the pipe's write end";
    close(ends[0]);
}

} // namespace
