// A telnet client's bytes as the `telnet` line option receives them: option negotiation,
// subnegotiations, IAC commands and IAC IAC, CR LF and CR NUL, malformed and cut-off
// sequences; then, with the `utf8` option as well, the data decoded from UTF-8 into code
// page 437. The protocol keeps its state from one read to the next, so the same bytes read
// all at once and read one at a time must give the program the same data and the client
// the same replies.
//
// Input: one byte (bit 0: decode the data as the utf8 option does), then the client's bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "host/line/line_queue.h"
#include "host/line/line_telnet.h"
#include "host/line/line_utf8.h"

namespace {

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t interpretAsCommand = 0xFF;

std::vector<std::uint8_t> taken(host::ByteQueue& queue)
{
    std::span<const std::uint8_t> bytes = queue.front();
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    queue.clear();
    return copy;
}

struct ClientSide {
    host::ByteQueue toClient;
    host::ByteQueue data;
    host::TelnetProtocol telnet { toClient };
    ClientSide() { telnet.negotiate(); }
};

// What the program's output looks like after the client's bytes: the binary option that
// they negotiated decides whether a CR goes out as CR NUL.
void sendProbe(ClientSide& side)
{
    for (std::uint8_t byte : { carriageReturn, interpretAsCommand, std::uint8_t { 'x' } })
        side.telnet.send(byte);
}

void requireUtf8RoundTrip(const std::vector<std::uint8_t>& data)
{
    host::Utf8Translation fromCaller;
    host::ByteQueue decoded;
    for (std::uint8_t byte : data)
        fromCaller.decode(byte, decoded);
    std::vector<std::uint8_t> cp437 = taken(decoded);
    fuzzing::require(cp437.size() <= data.size(), "UTF-8 decoding never makes more characters than bytes");
    // Every code page 437 text goes out to a UTF-8 terminal and comes back as it was.
    host::Utf8Translation toCaller;
    host::ByteQueue encoded;
    for (std::uint8_t byte : cp437)
        toCaller.encode(byte, encoded);
    for (std::uint8_t byte : taken(encoded))
        toCaller.decode(byte, decoded);
    fuzzing::require(taken(decoded) == cp437, "code page 437 survives the way to a UTF-8 terminal and back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    constexpr std::uint8_t utf8Bit = 0x01;
    bool utf8 = (input.byte() & utf8Bit) != 0;
    std::span<const std::uint8_t> fromClient = input.rest();

    ClientSide whole;
    whole.telnet.receive(fromClient, whole.data);
    ClientSide byteByByte;
    for (std::size_t i = 0; i < fromClient.size(); ++i)
        byteByByte.telnet.receive(fromClient.subspan(i, 1), byteByByte.data);
    sendProbe(whole);
    sendProbe(byteByByte);

    std::vector<std::uint8_t> received = taken(whole.data);
    fuzzing::require(received == taken(byteByByte.data), "the data does not depend on how the bytes were read");
    fuzzing::require(
        taken(whole.toClient) == taken(byteByByte.toClient), "the replies do not depend on how the bytes were read");
    fuzzing::require(whole.telnet.takeBreak() == byteByByte.telnet.takeBreak(),
        "a break does not depend on how the bytes were read");
    fuzzing::require(received.size() <= fromClient.size(), "the protocol never makes data of its own");
    if (utf8)
        requireUtf8RoundTrip(received);
    return 0;
}
