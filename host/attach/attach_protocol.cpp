/*
 * Builds each message as a payload in a Writer and lets encodeMessage put the type and length
 * before it. On the receiving side MessageReader gathers the stream's bytes and cuts whole
 * messages from them; a payload then goes to the decoder for its type. The payload decoders that
 * use Reader read their fields first and judge them afterwards, because a failed read stays failed
 * and one check at the end covers them all. Encoder and decoder must agree on the order and width
 * of the fields, as nothing in the bytes names them.
 */
#include "host/attach/attach_protocol.h"

#include <algorithm>

namespace host::attach {
namespace {

constexpr std::size_t cellBytes = 2;

// 80 columns of 2 bytes make 160 bytes a row.
std::size_t rowBytes()
{
    return static_cast<std::size_t>(screenColumns) * cellBytes;
}

class Writer {
public:
    void byte(std::uint8_t value) { m_bytes.push_back(value); }
    // Lowest byte first: 4005 (0x0FA5) with a count of 2 becomes A5 0F. Bits above the count are
    // dropped silently.
    void little(std::uint64_t value, int count)
    {
        for (int at = 0; at < count; ++at)
            byte(static_cast<std::uint8_t>(value >> (8 * at)));
    }
    // The length goes out as one byte, so a longer text is cut to its first 255 bytes to keep the
    // length true.
    void text(std::string_view value)
    {
        std::string_view cut = value.substr(0, maximumNameBytes);
        byte(static_cast<std::uint8_t>(cut.size()));
        m_bytes.insert(m_bytes.end(), cut.begin(), cut.end());
    }
    void bytes(std::span<const std::uint8_t> value) { m_bytes.insert(m_bytes.end(), value.begin(), value.end()); }
    void magicAndVersion(std::uint8_t version)
    {
        bytes({ reinterpret_cast<const std::uint8_t*>(protocolMagic.data()), protocolMagic.size() });
        byte(version);
    }
    std::vector<std::uint8_t>& result() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Reads fields in order; once a field runs past the end every later read fails too.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }
    bool ok() const { return m_ok; }
    // The decoders of both hellos use this to refuse a payload that is too short and one with
    // bytes left over.
    bool atEnd() const { return m_ok && m_at == m_bytes.size(); }
    // The 0 given after the end looks like a real 0, so a caller must ask ok() or atEnd() before
    // it trusts the value.
    std::uint8_t byte()
    {
        if (!take(1))
            return 0;
        return m_bytes[m_at - 1];
    }
    std::uint64_t little(int count)
    {
        if (!take(static_cast<std::size_t>(count)))
            return 0;
        std::uint64_t value = 0;
        // take() has already moved m_at past the field, so the field starts at m_at - count.
        for (int at = 0; at < count; ++at)
            value |= std::uint64_t { m_bytes[m_at - static_cast<std::size_t>(count) + static_cast<std::size_t>(at)] }
                << (8 * at);
        return value;
    }
    std::string text()
    {
        std::size_t length = byte();
        // If the length byte itself was missing, length is 0, but take(0) still fails because m_ok
        // is already false.
        if (!take(length))
            return {};
        auto start = m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at - length);
        return std::string(start, start + static_cast<std::ptrdiff_t>(length));
    }
    // Cannot fail by itself: after an earlier failure it still returns the unread bytes, and ok()
    // remains false.
    std::span<const std::uint8_t> rest()
    {
        auto left = m_bytes.subspan(m_at);
        m_at = m_bytes.size();
        return left;
    }
    // The magic and the version; nothing when the magic is wrong.
    std::optional<std::uint8_t> magicAndVersion()
    {
        if (!take(protocolMagic.size()))
            return std::nullopt;
        auto magic = m_bytes.subspan(m_at - protocolMagic.size(), protocolMagic.size());
        if (!std::ranges::equal(
                magic, protocolMagic, [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
            return std::nullopt;
        std::uint8_t version = byte();
        if (!m_ok)
            return std::nullopt;
        return version;
    }

private:
    // A failed take leaves m_at where it was. m_at never passes the size, so the subtraction
    // cannot wrap, while m_at + count could with a huge count.
    bool take(std::size_t count)
    {
        if (!m_ok || m_bytes.size() - m_at < count) {
            m_ok = false;
            return false;
        }
        m_at += count;
        return true;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_ok = true;
};

// A new MessageType must be added here too, or MessageReader will put the whole stream in error
// when it meets one.
bool knownType(std::uint8_t type)
{
    return type == static_cast<std::uint8_t>(MessageType::hello)
        || type == static_cast<std::uint8_t>(MessageType::screen)
        || type == static_cast<std::uint8_t>(MessageType::key);
}

} // namespace

// Only the low 16 bits of the size are written, so a payload has to stay below 65536 bytes.
std::vector<std::uint8_t> encodeMessage(MessageType type, std::span<const std::uint8_t> payload)
{
    Writer writer;
    writer.byte(static_cast<std::uint8_t>(type));
    writer.little(payload.size(), 2);
    writer.bytes(payload);
    // result() returns a reference; without the move the bytes would be copied.
    return std::move(writer.result());
}

std::vector<std::uint8_t> encodeDoorHello(const DoorHello& hello)
{
    Writer writer;
    writer.magicAndVersion(hello.version);
    // Signed values pass through the unsigned type of the field's width, so secondsLeft of -1 goes
    // out as FF FF FF FF and decodes to -1 again. The node comes back as 0 to 65535.
    writer.little(static_cast<std::uint16_t>(hello.node), 2);
    writer.little(static_cast<std::uint32_t>(hello.secondsLeft), 4);
    writer.little(static_cast<std::uint64_t>(hello.startedAt), 8);
    writer.text(hello.door);
    writer.text(hello.caller);
    return encodeMessage(MessageType::hello, writer.result());
}

std::vector<std::uint8_t> encodeWatcherHello(const WatcherHello& hello)
{
    Writer writer;
    writer.magicAndVersion(hello.version);
    writer.byte(static_cast<std::uint8_t>(hello.wish));
    return encodeMessage(MessageType::hello, writer.result());
}

// The cells carry no count of their own: the decoder works it out from the rows. 25 rows give 5 +
// 25 * 160 = 4005 bytes of payload.
std::vector<std::uint8_t> encodeScreen(const ScreenPicture& picture)
{
    Writer writer;
    writer.byte(static_cast<std::uint8_t>(picture.rows));
    writer.byte(static_cast<std::uint8_t>(picture.cursorRow));
    writer.byte(static_cast<std::uint8_t>(picture.cursorColumn));
    writer.byte(static_cast<std::uint8_t>(picture.cursor));
    writer.byte(static_cast<std::uint8_t>(picture.role));
    writer.bytes(picture.cells);
    return encodeMessage(MessageType::screen, writer.result());
}

std::vector<std::uint8_t> encodeKey(KeyPress key)
{
    std::uint8_t payload[] = { key.ascii, key.scanCode };
    return encodeMessage(MessageType::key, payload);
}

std::optional<DoorHello> decodeDoorHello(std::span<const std::uint8_t> payload)
{
    Reader reader(payload);
    std::optional<std::uint8_t> version = reader.magicAndVersion();
    if (!version)
        return std::nullopt;
    DoorHello hello;
    hello.version = *version;
    // The fields after the version may be laid out differently in another version, so they are
    // left at their defaults and not read.
    if (*version != protocolVersion)
        return hello;
    hello.node = static_cast<int>(reader.little(2));
    hello.secondsLeft = static_cast<std::int32_t>(static_cast<std::uint32_t>(reader.little(4)));
    hello.startedAt = static_cast<std::int64_t>(reader.little(8));
    hello.door = reader.text();
    hello.caller = reader.text();
    if (!reader.atEnd())
        return std::nullopt;
    return hello;
}

std::optional<WatcherHello> decodeWatcherHello(std::span<const std::uint8_t> payload)
{
    Reader reader(payload);
    std::optional<std::uint8_t> version = reader.magicAndVersion();
    if (!version)
        return std::nullopt;
    WatcherHello hello;
    hello.version = *version;
    if (*version != protocolVersion)
        return hello;
    std::uint8_t wish = reader.byte();
    // The number is checked before the cast, so that wish holds one of the two named values.
    if (!reader.atEnd()
        || (wish != static_cast<std::uint8_t>(WatcherWish::list)
            && wish != static_cast<std::uint8_t>(WatcherWish::watch)))
        return std::nullopt;
    hello.wish = static_cast<WatcherWish>(wish);
    return hello;
}

std::optional<ScreenPicture> decodeScreen(std::span<const std::uint8_t> payload)
{
    Reader reader(payload);
    ScreenPicture picture;
    picture.rows = reader.byte();
    picture.cursorRow = reader.byte();
    picture.cursorColumn = reader.byte();
    std::uint8_t cursor = reader.byte();
    std::uint8_t role = reader.byte();
    std::span<const std::uint8_t> cells = reader.rest();
    bool rowsValid = picture.rows >= minimumScreenRows && picture.rows <= maximumScreenRows;
    // A short payload has left zeros in the fields, which ok() catches here. The number of cells
    // must match the rows exactly: 25 rows need 4000 bytes, no more and no less.
    if (!reader.ok() || !rowsValid || cursor > static_cast<std::uint8_t>(ScreenCursor::block)
        || role > static_cast<std::uint8_t>(KeyboardRole::holdsKeys)
        || cells.size() != static_cast<std::size_t>(picture.rows) * rowBytes())
        return std::nullopt;
    picture.cursor = static_cast<ScreenCursor>(cursor);
    picture.role = static_cast<KeyboardRole>(role);
    picture.cells.assign(cells.begin(), cells.end());
    return picture;
}

std::optional<KeyPress> decodeKey(std::span<const std::uint8_t> payload)
{
    if (payload.size() != 2)
        return std::nullopt;
    return KeyPress { payload[0], payload[1] };
}

// Once the reader has failed, new bytes are thrown away, so the buffer does not grow with a stream
// nobody can cut.
void MessageReader::add(std::span<const std::uint8_t> bytes)
{
    if (!failed())
        m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

// Gives one message a call, so the caller repeats it until it gives nothing. Nothing means either
// that more bytes are needed or that the stream is in error; failed() tells which.
std::optional<Message> MessageReader::next()
{
    if (failed() || m_buffer.size() < headerBytes)
        return std::nullopt;
    std::uint8_t type = m_buffer[0];
    std::size_t length = m_buffer[1] | (std::size_t { m_buffer[2] } << 8);
    if (!knownType(type)) {
        m_error = "unknown message type " + std::to_string(type);
        m_buffer.clear();
        return std::nullopt;
    }
    // Checked as soon as the header is in, before the payload is waited for: with a limit of 64,
    // the header 03 00 01 announces 256 bytes and is refused at once.
    if (length > m_limitBytes) {
        m_error = "a message of " + std::to_string(length) + " bytes, more than " + std::to_string(m_limitBytes);
        m_buffer.clear();
        return std::nullopt;
    }
    // The header stays in the buffer and is read again when more bytes have been added.
    if (m_buffer.size() < headerBytes + length)
        return std::nullopt;
    auto start = m_buffer.begin() + headerBytes;
    Message message { static_cast<MessageType>(type),
        std::vector<std::uint8_t>(start, start + static_cast<std::ptrdiff_t>(length)) };
    // The payload has been copied by now. Erasing the message moves the next header to the front,
    // where the following call expects it.
    m_buffer.erase(m_buffer.begin(), start + static_cast<std::ptrdiff_t>(length));
    return message;
}

} // namespace host::attach
