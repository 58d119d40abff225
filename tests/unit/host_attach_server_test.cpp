/*
 * Runs an AttachServer on an emulated PC and plays its clients over a real Unix socket, both from
 * the test's own thread. Text written to the PC's video memory comes out at the peers as screen
 * messages, and keys the peers send come in through the BIOS keyboard. The machine's time is a
 * ManualClock, so nothing moves by itself: whoever waits for the door must call look() between
 * reads. Real time passes only in the short waits for the socket. What the door reports is
 * collected in `notes` and `failures`, which the tests search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "host/attach/attach_server.h"
#include "support/hang_guard.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace host::attach;
using Bytes = std::vector<std::uint8_t>;

// The PC's colour text page begins at B800:0000, with a character byte and an attribute byte for
// each cell.
constexpr std::uint16_t textSegment = 0xB800;
constexpr pc::Nanoseconds pastTheLookInterval = 20ms;
// Bounds the waiting loops. 200 looks of 20 ms move the machine's clock by 4 seconds, which stays
// below the 5 seconds after which a peer without a hello is dropped; a longer loop could run into
// that limit.
constexpr int attempts = 200;

Bytes concatenated(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A peer on the door's control socket, as talverin-attach or anything else may be.
class Peer {
public:
    explicit Peer(const std::string& path)
    {
        m_descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // Success means only that the system has queued the connection; the door takes it up at a
        // later pump. A failure is recorded and left for the test to judge.
        connected = connect(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { close(); }
    // May be called twice: the descriptor is set to -1, so the destructor does not close a number
    // that has since been given to something else.
    void close()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }
    void send(const Bytes& bytes)
    {
        ASSERT_EQ(::send(m_descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Reads what has come, without waiting; false once the door has closed the connection.
    bool readWaiting()
    {
        std::uint8_t buffer[65536];
        for (;;) {
            // A result of 0 is the door's close, seen only after the bytes sent before it have
            // gone to the reader. A negative result is normally just an empty socket; other errors
            // count as still open too, and callers ask again.
            ssize_t got = recv(m_descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0)
                return false;
            if (got < 0)
                return true;
            reader.add({ buffer, static_cast<std::size_t>(got) });
            bytesRead += static_cast<std::size_t>(got);
        }
    }
    int descriptor() const { return m_descriptor; }

    bool connected = false;
    MessageReader reader { maximumPayloadBytes };
    std::size_t bytesRead = 0;

private:
    int m_descriptor = -1;
};

class HostAttachServerTest : public ::testing::Test {
protected:
    HostAttachServerTest()
    {
        ServerConfig config;
        config.directory = temp.str() + "/attach";
        config.door = "talverin";
        // Returns the fixture's `session` as it is at the time of the call, so a test can open or
        // close the session by changing that member.
        config.session = [this] { return session; };
        config.note = [this](std::string_view line) { notes.emplace_back(line); };
        config.failure = [this](std::string_view line) { failures.emplace_back(line); };
        server = std::make_unique<AttachServer>(machine, std::move(config));
        machine.attach(*server);
    }

    void look()
    {
        // The clock has to move first: the pump acts on the time it finds.
        clock.advance(pastTheLookInterval);
        server->pump();
    }
    std::string socketPath()
    {
        look();
        return server->socketPath();
    }
    // The next message for `peer`, the door looking between tries; nothing once the door
    // has closed the connection.
    std::optional<Message> nextFor(Peer& peer)
    {
        // A message already buffered is returned without moving the clock. Otherwise each try
        // pumps the door before it polls, for the door runs in this same thread and could not
        // answer while the test sleeps.
        for (int i = 0; i < attempts; ++i) {
            if (std::optional<Message> message = peer.reader.next())
                return message;
            look();
            pollfd request { peer.descriptor(), POLLIN, 0 };
            poll(&request, 1, 5);
            if (!peer.readWaiting() && !peer.reader.next())
                return std::nullopt;
        }
        ADD_FAILURE() << "no message came";
        return std::nullopt;
    }
    ScreenPicture screenFor(Peer& peer)
    {
        std::optional<Message> message = nextFor(peer);
        EXPECT_TRUE(message && message->type == MessageType::screen);
        std::optional<ScreenPicture> picture = message ? decodeScreen(message->payload) : std::nullopt;
        EXPECT_TRUE(picture.has_value());
        return picture.value_or(ScreenPicture {});
    }
    // Connected, greeted by the door and watching.
    std::unique_ptr<Peer> watcher(const std::string& path)
    {
        // The door speaks first, so its hello is taken before the watcher's goes out. On return no
        // screen has been read yet; the first screenFor gets it.
        auto peer = std::make_unique<Peer>(path);
        EXPECT_TRUE(peer->connected);
        std::optional<Message> hello = nextFor(*peer);
        EXPECT_TRUE(hello && decodeDoorHello(hello->payload));
        peer->send(encodeWatcherHello({ protocolVersion, WatcherWish::watch }));
        return peer;
    }
    void writeText(int row, int column, std::string_view text)
    {
        // Writes only the character bytes and leaves the attributes alone. Row 3, column 10 lands
        // at offset (3 * 80 + 10) * 2 = 500.
        for (std::size_t i = 0; i < text.size(); ++i)
            machine.memory().write8(textSegment, static_cast<std::uint16_t>((row * 80 + column + i) * 2), text[i]);
    }
    std::optional<std::uint16_t> takeKey()
    {
        look();
        // The BIOS service is called only when a key is there, so it has nothing to wait for. It
        // returns the scan code in the high byte of AX and the character in the low one.
        if (!machine.bios().keyWaiting())
            return std::nullopt;
        pc::Registers regs;
        machine.bios().keyboardService(regs);
        return regs.ax;
    }
    bool closedByTheDoor(Peer& peer)
    {
        for (int i = 0; i < attempts; ++i) {
            look();
            if (!peer.readWaiting())
                return true;
            usleep(1000);
        }
        return false;
    }
    bool noted(std::string_view text) const
    {
        return std::ranges::any_of(
            notes, [text](const std::string& note) { return note.find(text) != std::string::npos; });
    }

    // The order of these members counts. The server is built on the machine, the machine on the
    // clock, and the server's callbacks use `session`, `notes` and `failures`; as the last member
    // it is destroyed first, while all of these still exist.
    testing_support::HangGuard guard;
    testing_support::TempDir temp;
    pc::ManualClock clock;
    pc::Machine machine { clock, {} };
    SessionView session { true, 1, "John Doe", 3600 };
    std::vector<std::string> notes;
    std::vector<std::string> failures;
    std::unique_ptr<AttachServer> server;
};

TEST_F(HostAttachServerTest, TheSocketOpensWithTheSessionAndGoesAtExit)
{
    session.open = false;
    EXPECT_EQ(socketPath(), "");
    session.open = true;
    std::string path = socketPath();
    EXPECT_EQ(path, temp.str() + "/attach/node1.talverin.sock");
    Peer lister(path);
    std::optional<Message> hello = nextFor(lister);
    ASSERT_TRUE(hello.has_value());
    std::optional<DoorHello> greeting = decodeDoorHello(hello->payload);
    ASSERT_TRUE(greeting.has_value());
    EXPECT_EQ(greeting->node, 1);
    EXPECT_EQ(greeting->door, "talverin");
    EXPECT_EQ(greeting->caller, "John Doe");
    EXPECT_EQ(greeting->secondsLeft, 3600);
    server->atExit();
    EXPECT_FALSE(std::filesystem::exists(path));
    // No look is needed here: atExit itself must have closed the connection.
    EXPECT_FALSE(lister.readWaiting());
    EXPECT_TRUE(failures.empty());
}

TEST_F(HostAttachServerTest, AWatcherSeesThePageAsItChangesAndItsKeysReachTheBios)
{
    writeText(0, 0, "Node [1]");
    auto peer = watcher(socketPath());
    ScreenPicture first = screenFor(*peer);
    EXPECT_EQ(first.rows, 25);
    EXPECT_EQ(first.role, KeyboardRole::holdsKeys);
    // Eight cells of 16 bytes, each character followed by attribute 7. The d, e and 1 are written
    // as \x64, \x65 and \x31 because as plain letters they would be read as further hex digits of
    // the \x07 before them.
    EXPECT_EQ(std::string(first.cells.begin(), first.cells.begin() + 16),
        std::string("N\x07o\x07\x64\x07\x65\x07 \x07[\x07\x31\x07]\x07"));
    writeText(3, 10, "X");
    ScreenPicture second = screenFor(*peer);
    EXPECT_EQ(second.cells[(3 * 80 + 10) * 2], 'X');

    peer->send(encodeKey({ 0x00, 0x3B })); // F1
    std::optional<std::uint16_t> key;
    for (int i = 0; i < attempts && !key; ++i)
        key = takeKey();
    EXPECT_EQ(key, 0x3B00);
    EXPECT_TRUE(noted("attach: user " + std::to_string(geteuid()) + " watches, holding the keyboard"));
}

TEST_F(HostAttachServerTest, TheFirstWatcherHoldsTheKeyboardAndTheNextTakesItWhenHeLeaves)
{
    std::string path = socketPath();
    auto first = watcher(path);
    EXPECT_EQ(screenFor(*first).role, KeyboardRole::holdsKeys);
    auto second = watcher(path);
    EXPECT_EQ(screenFor(*second).role, KeyboardRole::watching);
    second->send(encodeKey({ 'x', 0x2D }));
    // That a key does not come cannot be waited for, so ten looks give it the time to arrive.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(takeKey(), std::nullopt) << "the watcher's key reached the door";
    first->close();
    // The page has not changed since the last screen; the new role alone must cause one to be
    // sent.
    EXPECT_EQ(screenFor(*second).role, KeyboardRole::holdsKeys);
    second->send(encodeKey({ 'y', 0x15 }));
    std::optional<std::uint16_t> key;
    for (int i = 0; i < attempts && !key; ++i)
        key = takeKey();
    // Scan code 0x15 and 'y' (0x79) make 0x1579. It is the first key to arrive, so the 'x' sent
    // while only watching was thrown away and not kept for later.
    EXPECT_EQ(key, 0x1579);
    EXPECT_TRUE(noted("detached"));
}

TEST_F(HostAttachServerTest, APeerThatBreaksTheProtocolIsDroppedAndTheOthersGoOn)
{
    std::string path = socketPath();
    auto good = watcher(path);
    screenFor(*good);
    struct Case {
        const char* what;
        Bytes sent;
        pc::Nanoseconds silence;
        const char* noted;
    };
    const Case cases[] = {
        { "garbage", { 'G', 'E', 'T', ' ', '/' }, 0ms, "dropped: it sent unknown message type 71" },
        { "a later version", encodeWatcherHello({ 9, WatcherWish::watch }), 0ms,
            "dropped: it speaks protocol version 9, this door 1" },
        { "a huge message", { 0x03, 0xFF, 0xFF }, 0ms, "dropped: it sent a message of 65535 bytes, more than 64" },
        { "a key before its hello", encodeKey({ 'a', 0x1E }), 0ms, "its first message is not a hello" },
        { "a screen from a watcher",
            concatenated(encodeWatcherHello({}),
                encodeScreen({ 25, 0, 0, ScreenCursor::hidden, KeyboardRole::watching, Bytes(4000) })),
            0ms, "more than 64" },
        { "no hello at all", {}, 5s, "dropped: sent no hello within 5 seconds" },
    };
    for (const Case& c : cases) {
        // Two cases expect the same words, "more than 64", so a note from an earlier case must not
        // be there to satisfy a later one.
        notes.clear();
        Peer bad(path);
        ASSERT_TRUE(bad.connected);
        if (!c.sent.empty())
            bad.send(c.sent);
        // Lets the door take up the connection before the clock jumps, so that the 5 seconds of
        // silence count against this peer.
        look();
        clock.advance(c.silence);
        EXPECT_TRUE(closedByTheDoor(bad)) << c.what;
        EXPECT_TRUE(noted(c.noted)) << c.what << ": " << (notes.empty() ? "" : notes.back());
        // Each case writes a different text, so the page changes and the good watcher is due a new
        // screen.
        writeText(0, 0, c.what);
        ScreenPicture picture = screenFor(*good);
        EXPECT_EQ(picture.cells[0], static_cast<std::uint8_t>(c.what[0])) << c.what;
    }
}

TEST_F(HostAttachServerTest, AWatcherThatStopsReadingMissesScreensAndThenGetsTheLatest)
{
    auto peer = watcher(socketPath());
    screenFor(*peer);
    // Far more screens than the socket holds: the door never waits for the watcher.
    constexpr int changes = 2000;
    for (int change = 0; change < changes; ++change) {
        writeText(0, 0, std::to_string(change));
        look();
    }
    writeText(0, 0, "last");
    std::optional<ScreenPicture> latest;
    for (int i = 0; i < attempts; ++i) {
        look();
        peer->readWaiting();
        while (std::optional<Message> message = peer->reader.next())
            latest = decodeScreen(message->payload);
        // The earlier texts all begin with a digit, so an 'l' in the first cell can only be from
        // "last".
        if (latest && latest->cells[0] == 'l')
            break;
        usleep(1000);
    }
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(std::string({ static_cast<char>(latest->cells[0]), static_cast<char>(latest->cells[2]) }), "la");
    std::size_t screenBytes = encodeScreen(*latest).size();
    // The limit is 2000 / 4 = 500 screens. With 25 rows a screen has 4000 bytes of cells, which
    // makes the limit over 2,000,000 bytes: ample for what the socket itself held, but far below
    // the 2000 screens a queue would have delivered.
    EXPECT_LT(peer->bytesRead, static_cast<std::size_t>(changes / 4) * screenBytes)
        << "the screens the watcher did not take were queued for it";
}

} // namespace
