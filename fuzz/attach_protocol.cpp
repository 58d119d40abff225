// The control socket's protocol as a peer on the socket may speak it: anyone of the door's
// user can connect and send any bytes. The bytes go to the message reader under both
// sides' limits and to every decoder, and through a real socket to a door's attach server
// on a test machine, in pieces the input chooses, with the machine's clock moving.
//
// Input: the first byte cuts the rest into pieces (its low four bits, plus one, give the
// size of each); bit 4 makes the peer close at the end, bit 5 lets five seconds pass
// between pieces (a slow peer).
//
// What must hold: a decoded message encodes back to the bytes it came from; a reader in
// error takes nothing more; the server keeps no more than one screen queued for a peer,
// never more peers than it allows, and its socket stays open for the next peer; a well-
// behaved watcher connected after the input is still greeted and sent the screen.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <span>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "host/attach/attach_protocol.h"
#include "host/attach/attach_server.h"

namespace {

using namespace host::attach;
using Bytes = std::vector<std::uint8_t>;

constexpr int looksPerPiece = 2;
constexpr int looksForTheWatcher = 50;

void checkDecoders(std::span<const std::uint8_t> payload)
{
    if (std::optional<DoorHello> hello = decodeDoorHello(payload); hello && hello->version == protocolVersion) {
        Bytes again = encodeDoorHello(*hello);
        fuzzing::require(Bytes(again.begin() + headerBytes, again.end()) == Bytes(payload.begin(), payload.end()),
            "a door hello encodes back to its bytes");
    }
    if (std::optional<WatcherHello> hello = decodeWatcherHello(payload); hello && hello->version == protocolVersion) {
        Bytes again = encodeWatcherHello(*hello);
        fuzzing::require(Bytes(again.begin() + headerBytes, again.end()) == Bytes(payload.begin(), payload.end()),
            "a watcher hello encodes back to its bytes");
    }
    if (std::optional<ScreenPicture> picture = decodeScreen(payload)) {
        Bytes again = encodeScreen(*picture);
        fuzzing::require(Bytes(again.begin() + headerBytes, again.end()) == Bytes(payload.begin(), payload.end()),
            "a screen encodes back to its bytes");
    }
    if (std::optional<KeyPress> key = decodeKey(payload))
        fuzzing::require(payload.size() == 2, "a key is two bytes");
}

void readAll(std::span<const std::uint8_t> bytes, std::size_t limit)
{
    MessageReader reader(limit);
    reader.add(bytes);
    while (std::optional<Message> message = reader.next()) {
        fuzzing::require(message->payload.size() <= limit, "no message beyond the limit");
        checkDecoders(message->payload);
    }
    if (reader.failed()) {
        reader.add(encodeKey({ 'a', 0x1E }));
        fuzzing::require(!reader.next() && reader.bufferedBytes() == 0, "a reader in error takes nothing more");
    }
}

int connectTo(const std::string& path)
{
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return descriptor;
}

struct Door {
    Door()
    {
        directory = std::filesystem::temp_directory_path() / ("talverin-fuzz-attach-" + std::to_string(getpid()));
        ServerConfig config;
        config.directory = directory.string();
        config.door = "fuzz";
        config.session = [] { return SessionView { true, 1, "caller", 60 }; };
        config.note = [](std::string_view) {};
        config.failure = [](std::string_view line) { fuzzing::fail(line); };
        server = std::make_unique<AttachServer>(machine, std::move(config));
        look();
        fuzzing::require(!server->socketPath().empty(), "the control socket opens");
    }
    void look()
    {
        clock.advance(std::chrono::milliseconds(20));
        server->pump();
    }

    std::filesystem::path directory;
    pc::ManualClock clock;
    pc::Machine machine { clock, {} };
    std::unique_ptr<AttachServer> server;
};

Door& door()
{
    static Door shared;
    return shared;
}

void sendToTheDoor(const std::uint8_t* data, std::size_t size)
{
    Door& d = door();
    std::uint8_t control = size > 0 ? data[0] : 0;
    std::size_t piece = (control & 0x0F) + 1u;
    bool closeAtEnd = (control & 0x10) != 0;
    bool slow = (control & 0x20) != 0;
    int peer = connectTo(d.server->socketPath());
    for (std::size_t at = 1; at < size; at += piece) {
        std::size_t length = std::min(piece, size - at);
        send(peer, data + at, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        for (int look = 0; look < looksPerPiece; ++look)
            d.look();
        if (slow)
            d.clock.advance(std::chrono::seconds(5));
        d.machine.memory().write8(0xB800, 0, static_cast<std::uint8_t>(at));
    }
    if (closeAtEnd)
        close(peer);
    d.look();
    fuzzing::require(d.server->watcherCount() <= 8, "no more peers than allowed");

    // A well-behaved watcher still gets its greeting and the screen.
    int watcher = connectTo(d.server->socketPath());
    Bytes hello = encodeWatcherHello({});
    send(watcher, hello.data(), hello.size(), MSG_NOSIGNAL);
    MessageReader reader(maximumPayloadBytes);
    bool sawScreen = false;
    for (int look = 0; look < looksForTheWatcher && !sawScreen; ++look) {
        d.look();
        std::uint8_t buffer[16384];
        ssize_t got = recv(watcher, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0)
            reader.add({ buffer, static_cast<std::size_t>(got) });
        while (std::optional<Message> message = reader.next())
            sawScreen = sawScreen || message->type == MessageType::screen;
    }
    fuzzing::require(sawScreen, "a watcher after the input is sent the screen");
    close(watcher);
    if (!closeAtEnd)
        close(peer);
    d.look();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::span<const std::uint8_t> bytes(data, size);
    readAll(bytes, maximumWatcherPayloadBytes);
    readAll(bytes, maximumPayloadBytes);
    sendToTheDoor(data, size);
    return 0;
}
