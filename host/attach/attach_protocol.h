// The messages between a running door and talverin-attach on the door's control socket
// (docs/attach-protocol.md). Each message is a type byte, a payload length of two bytes
// (little-endian) and the payload. The door speaks first, with its hello; the watcher
// answers with its own, naming the protocol version it speaks and whether it only asks
// who is on the node or watches.
//
// Everything here is pure: messages are built into bytes and taken back out of bytes, so
// that every accepted and refused input can be shown in a test and fuzzed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::attach {

inline constexpr std::uint8_t protocolVersion = 1;
inline constexpr std::string_view protocolMagic = "TVAT";
inline constexpr std::size_t headerBytes = 3;
// The largest payload either side accepts: a screen of 60 rows and its header fits.
inline constexpr std::size_t maximumPayloadBytes = 16384;
// What a watcher may send in one message: its hello and keys are a few bytes.
inline constexpr std::size_t maximumWatcherPayloadBytes = 64;
inline constexpr int screenColumns = 80;
inline constexpr int minimumScreenRows = 25;
inline constexpr int maximumScreenRows = 60;
inline constexpr std::size_t maximumNameBytes = 255;

enum class MessageType : std::uint8_t {
    hello = 0x01, // both ways: the door's session, the watcher's version and wish
    screen = 0x02, // door to watcher: the whole local screen
    key = 0x03, // watcher to door: one PC key
};

struct Message {
    MessageType type;
    std::vector<std::uint8_t> payload;
};

// What the door tells every peer first.
struct DoorHello {
    std::uint8_t version = protocolVersion;
    int node = 0;
    std::int32_t secondsLeft = 0;
    std::int64_t startedAt = 0; // seconds since the epoch
    std::string door; // UTF-8
    std::string caller; // UTF-8
    friend bool operator==(const DoorHello&, const DoorHello&) = default;
};

enum class WatcherWish : std::uint8_t { list = 1, watch = 2 };

struct WatcherHello {
    std::uint8_t version = protocolVersion;
    WatcherWish wish = WatcherWish::watch;
    friend bool operator==(const WatcherHello&, const WatcherHello&) = default;
};

enum class ScreenCursor : std::uint8_t { hidden = 0, underline = 1, block = 2 };

// Whether this watcher's keys reach the door: one watcher holds the keyboard at a time.
enum class KeyboardRole : std::uint8_t { watching = 0, holdsKeys = 1 };

struct ScreenPicture {
    int rows = minimumScreenRows;
    int cursorRow = 0; // from 0
    int cursorColumn = 0;
    ScreenCursor cursor = ScreenCursor::underline;
    KeyboardRole role = KeyboardRole::watching;
    std::vector<std::uint8_t> cells; // a character byte and an attribute byte a cell, rows * 80
    friend bool operator==(const ScreenPicture&, const ScreenPicture&) = default;
};

struct KeyPress {
    std::uint8_t ascii;
    std::uint8_t scanCode;
    friend bool operator==(KeyPress, KeyPress) = default;
};

std::vector<std::uint8_t> encodeMessage(MessageType type, std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> encodeDoorHello(const DoorHello& hello);
std::vector<std::uint8_t> encodeWatcherHello(const WatcherHello& hello);
std::vector<std::uint8_t> encodeScreen(const ScreenPicture& picture);
std::vector<std::uint8_t> encodeKey(KeyPress key);

// Each gives nothing for a payload that is not that message whole: wrong length, wrong
// magic, a value out of its range. A hello of another version is returned as it is, so
// that the reader can say which version it met.
std::optional<DoorHello> decodeDoorHello(std::span<const std::uint8_t> payload);
std::optional<WatcherHello> decodeWatcherHello(std::span<const std::uint8_t> payload);
std::optional<ScreenPicture> decodeScreen(std::span<const std::uint8_t> payload);
std::optional<KeyPress> decodeKey(std::span<const std::uint8_t> payload);

// Cuts a byte stream into messages. A header announcing more than the limit, or a type
// that is not known, puts the reader in error for good: the stream has lost its framing.
class MessageReader {
public:
    explicit MessageReader(std::size_t limitBytes)
        : m_limitBytes(limitBytes)
    {
    }

    void add(std::span<const std::uint8_t> bytes);
    // The next whole message, if there is one.
    std::optional<Message> next();
    bool failed() const { return !m_error.empty(); }
    // What went wrong, for the log.
    const std::string& error() const { return m_error; }
    std::size_t bufferedBytes() const { return m_buffer.size(); }

private:
    std::size_t m_limitBytes;
    std::vector<std::uint8_t> m_buffer;
    std::string m_error;
};

} // namespace host::attach
