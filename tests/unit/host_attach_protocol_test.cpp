/*
 * Puts the attach protocol's messages through encoder, reader and decoder in memory, with no
 * socket. The work is split in two: MessageReader cuts a byte stream into messages by their
 * three-byte header (a type, then the length with its low byte first), and a decoder judges one
 * payload on its own. Payloads and headers are therefore damaged in separate tests, a payload only
 * after onlyMessage has taken its header off.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/attach/attach_protocol.h"

namespace {

using namespace host::attach;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes concatenated(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The payload of the one message `encoded` holds, through the reader as a peer takes it.
Message onlyMessage(const Bytes& encoded)
{
    MessageReader reader(maximumPayloadBytes);
    reader.add(encoded);
    std::optional<Message> message = reader.next();
    EXPECT_TRUE(message.has_value()) << reader.error();
    EXPECT_FALSE(reader.next().has_value());
    // After a failure an empty hello keeps the test running; decoding its payload gives nothing.
    return message.value_or(Message { MessageType::hello, {} });
}

ScreenPicture pictureOfRows(int rows)
{
    ScreenPicture picture;
    picture.rows = rows;
    picture.cursorRow = rows - 1;
    picture.cursorColumn = 79;
    picture.cursor = ScreenCursor::block;
    picture.role = KeyboardRole::holdsKeys;
    // Characters run through 256 values and attributes through 127, from 0x80 to 0xFE, as % binds
    // tighter than |. A pair comes back only after 256 * 127 = 32512 cells, so a cell lost,
    // doubled or shifted makes the pictures differ.
    for (int cell = 0; cell < rows * screenColumns; ++cell) {
        picture.cells.push_back(static_cast<std::uint8_t>(cell));
        picture.cells.push_back(static_cast<std::uint8_t>(0x80 | cell % 0x7F));
    }
    return picture;
}

TEST(HostAttachProtocolTest, EveryMessageComesBackAsItWasSent)
{
    // The values strain the encoding: a negative number must keep its sign, 1,798,000,000 needs 31
    // bits, and the last name holds a two-byte UTF-8 character.
    DoorHello hello { protocolVersion, 255, -42, 1'798'000'000, "talverin-news", "J\xC3\xB6rg Doe" };
    Message door = onlyMessage(encodeDoorHello(hello));
    EXPECT_EQ(door.type, MessageType::hello);
    EXPECT_EQ(decodeDoorHello(door.payload), hello);

    for (WatcherWish wish : { WatcherWish::list, WatcherWish::watch }) {
        Message watcher = onlyMessage(encodeWatcherHello({ protocolVersion, wish }));
        EXPECT_EQ(decodeWatcherHello(watcher.payload), (WatcherHello { protocolVersion, wish }));
    }
    for (int rows : { minimumScreenRows, 43, maximumScreenRows }) {
        Message screen = onlyMessage(encodeScreen(pictureOfRows(rows)));
        EXPECT_EQ(screen.type, MessageType::screen);
        EXPECT_EQ(decodeScreen(screen.payload), pictureOfRows(rows)) << rows << " rows";
    }
    Message key = onlyMessage(encodeKey({ 0x00, 0x3B }));
    EXPECT_EQ(decodeKey(key.payload), (KeyPress { 0x00, 0x3B }));
}

TEST(HostAttachProtocolTest, ANameLongerThanAFieldHoldsIsCut)
{
    DoorHello hello;
    hello.caller = std::string(300, 'x');
    std::optional<DoorHello> back = decodeDoorHello(onlyMessage(encodeDoorHello(hello)).payload);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->caller, std::string(maximumNameBytes, 'x'));
}

TEST(HostAttachProtocolTest, AHelloOfAnotherVersionIsReturnedForItsVersionAlone)
{
    // The bytes behind version 9 are filler that fits neither hello. A decoder must stop at a
    // version it does not know and still return it, so that the door can name the peer's version
    // when it drops it.
    Bytes later = concatenated({ bytesOf(protocolMagic), { 9, 0xEE, 0xEE, 0xEE } });
    std::optional<WatcherHello> watcher = decodeWatcherHello(later);
    ASSERT_TRUE(watcher.has_value());
    EXPECT_EQ(watcher->version, 9);
    std::optional<DoorHello> door = decodeDoorHello(later);
    ASSERT_TRUE(door.has_value());
    EXPECT_EQ(door->version, 9);
}

TEST(HostAttachProtocolTest, PayloadsThatAreNotTheirMessageWholeAreRefused)
{
    Bytes watcherHello = onlyMessage(encodeWatcherHello({})).payload;
    Bytes doorHello = onlyMessage(encodeDoorHello({ protocolVersion, 1, 60, 0, "door", "caller" })).payload;
    Bytes screen = onlyMessage(encodeScreen(pictureOfRows(25))).payload;
    struct Case {
        const char* what;
        bool refused;
    };
    // Both helpers take the bytes by value, so each case damages a fresh copy. `count` must not
    // exceed the size, or the unsigned subtraction would wrap.
    auto without = [](Bytes bytes, std::size_t count) {
        bytes.resize(bytes.size() - count);
        return bytes;
    };
    auto with = [](Bytes bytes, std::size_t at, std::uint8_t value) {
        bytes[at] = value;
        return bytes;
    };
    // The decoders run while this table is built; a row keeps only whether nothing came back. In
    // the 24 and 61 row cases just the row count in byte 0 changes and the cells of 25 rows stay,
    // so the length no longer fits either.
    Case cases[] = {
        { "watcher hello, wrong magic", !decodeWatcherHello(with(watcherHello, 0, 'X')) },
        { "watcher hello, no wish", !decodeWatcherHello(without(watcherHello, 1)) },
        { "watcher hello, unknown wish", !decodeWatcherHello(with(watcherHello, 5, 7)) },
        { "watcher hello, a byte too many", !decodeWatcherHello(concatenated({ watcherHello, { 0 } })) },
        { "door hello, caller cut short", !decodeDoorHello(without(doorHello, 2)) },
        { "door hello, a byte too many", !decodeDoorHello(concatenated({ doorHello, { 0 } })) },
        { "empty", !decodeDoorHello({}) && !decodeWatcherHello({}) && !decodeScreen({}) && !decodeKey({}) },
        { "screen, a cell short", !decodeScreen(without(screen, 2)) },
        { "screen, 24 rows", !decodeScreen(with(screen, 0, 24)) },
        { "screen, 61 rows", !decodeScreen(with(screen, 0, 61)) },
        { "screen, unknown cursor", !decodeScreen(with(screen, 3, 3)) },
        { "screen, unknown role", !decodeScreen(with(screen, 4, 2)) },
        { "key, three bytes", !decodeKey(Bytes { 1, 2, 3 }) },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.refused) << c.what;
}

TEST(HostAttachProtocolTest, TheReaderTakesMessagesInAnyPiecesAndInOrder)
{
    Bytes stream
        = concatenated({ encodeKey({ 'a', 0x1E }), encodeScreen(pictureOfRows(25)), encodeKey({ 'b', 0x30 }) });
    // Pieces of one byte split even the header, so the reader has to keep an unfinished message
    // between calls. The whole stream at once puts three messages into one add, which is why the
    // loop below calls next until it gives nothing.
    for (std::size_t piece : { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 7 }, stream.size() }) {
        MessageReader reader(maximumPayloadBytes);
        std::vector<MessageType> types;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            std::size_t end = std::min(stream.size(), at + piece);
            reader.add({ stream.data() + at, end - at });
            while (std::optional<Message> message = reader.next())
                types.push_back(message->type);
        }
        EXPECT_EQ(types, (std::vector<MessageType> { MessageType::key, MessageType::screen, MessageType::key }))
            << "pieces of " << piece;
        EXPECT_EQ(reader.bufferedBytes(), 0u);
        EXPECT_FALSE(reader.failed());
    }
}

TEST(HostAttachProtocolTest, TheReaderFailsForGoodOnAnUnknownTypeOrAnOversizedMessage)
{
    struct Case {
        const char* what;
        Bytes header;
        const char* error;
    };
    // Each case is a bare header with no payload behind it: the reader must fail on the header and
    // not wait for the rest. The third length is 65 + 0 * 256 = 65, one over the limit. 'G' is 71,
    // so plain text is read as a type.
    const Case cases[] = {
        { "unknown type", { 'G', 'E', 'T' }, "unknown message type 71" },
        { "type 0", { 0, 0, 0 }, "unknown message type 0" },
        { "over the limit", { 0x03, 65, 0 }, "a message of 65 bytes, more than 64" },
        { "the largest length", { 0x02, 0xFF, 0xFF }, "a message of 65535 bytes, more than 64" },
    };
    for (const Case& c : cases) {
        MessageReader reader(maximumWatcherPayloadBytes);
        reader.add(c.header);
        EXPECT_FALSE(reader.next().has_value()) << c.what;
        EXPECT_TRUE(reader.failed()) << c.what;
        EXPECT_EQ(reader.error(), c.error);
        // A well-formed message after the fault is not taken: the framing is lost.
        reader.add(encodeKey({ 'a', 0x1E }));
        EXPECT_FALSE(reader.next().has_value()) << c.what;
        // What arrives after the fault is not kept either, so a peer that goes on sending cannot
        // make the buffer grow.
        EXPECT_EQ(reader.bufferedBytes(), 0u) << c.what;
    }
}

} // namespace
