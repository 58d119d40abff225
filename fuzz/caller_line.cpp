// The caller's side of a line as the host carries it: a StreamLine over a socket pair (as
// `listen`, `tcp` and `fd:N` sockets are) or a pair of pipes (as `stdio` is), with the
// telnet and UTF-8 options as the input chooses. A script plays the caller and the program
// in turn: the caller sends bytes, reads, closes his sending side or hangs up; the program
// reads, writes, and the line exchanges with its descriptors; at the end the line flushes.
//
// What must hold: carrier, once lost, stays lost; a line without carrier never holds the
// transmitter; a caller who hung up is noticed within a few exchanges, whatever the queues
// hold and whatever he sent before; the program gets no more bytes than the caller sent,
// and on a plain line his bytes in order, all of them while no more than the line's input
// bound waited for the program; what the program wrote to a plain line reaches a caller
// who reads, in order, the end's flush included.
//
// Input: one byte (bit 0: pipes rather than a socket, bit 1: telnet, bit 2: utf8), then
// the script, one step a byte (its low three bits; the rest, and the bytes after some
// steps, are its operands).
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "host/line/line_socket.h"
#include "host/line/line_stdio.h"
#include "host/line/line_stream.h"

namespace {

constexpr int closed = -1;
// How many exchanges a hang-up may take to be noticed: the line reads at least 64 KB an
// exchange when that much is there, keeping what the program has room for and losing the
// rest, and sees the end once it has read what came before it (or, a telnet caller's
// input left unread, at once).
constexpr std::size_t lineReadBytes = 64 * 1024;
constexpr std::size_t exchangesBeyondTheReads = 8;
constexpr std::size_t readChunkBytes = 65536;
// A send of this many operand bytes is a flood instead: the next few bytes again and
// again, as a caller who sends without reading.
constexpr std::size_t floodMark = 31;
constexpr std::size_t floodPatternBytes = 8;
constexpr std::size_t floodBytes = 64 * 1024;

enum class Step : std::uint8_t {
    callerSends,
    callerReads,
    programReads,
    programWrites,
    exchange,
    pump,
    callerEndsSending,
    callerHangsUp,
};

class Caller {
public:
    Caller(bool pipes, host::LineOptions options)
        : m_plain(!options.telnet && !options.utf8)
    {
        std::unique_ptr<host::LineEndpoint> endpoint;
        if (pipes) {
            int toDoor[2];
            int fromDoor[2];
            fuzzing::require(pipe2(toDoor, O_CLOEXEC | O_NONBLOCK) == 0, "a pipe toward the door");
            fuzzing::require(pipe2(fromDoor, O_CLOEXEC | O_NONBLOCK) == 0, "a pipe from the door");
            m_sending = toDoor[1];
            m_reading = fromDoor[0];
            m_doorEnds = { toDoor[0], fromDoor[1] };
            endpoint = std::make_unique<host::StdioEndpoint>(toDoor[0], fromDoor[1]);
        } else {
            int ends[2];
            fuzzing::require(
                socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) == 0, "a socket pair");
            m_sending = m_reading = ends[1];
            // As the BBS hands it over: the end leaves it open rather than wait for the
            // caller to close, which this caller never does while the line ends.
            m_doorEnds = { ends[0] };
            endpoint = std::make_unique<host::SocketEndpoint>(ends[0], host::SocketOwnership::inherited);
        }
        line = std::make_unique<host::StreamLine>(std::move(endpoint), options);
    }
    ~Caller()
    {
        line.reset();
        hangUp();
        for (int descriptor : m_doorEnds)
            close(descriptor);
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    bool carrier() const { return line->modemInputs().dcd; }

    void send(std::span<const std::uint8_t> bytes)
    {
        if (m_sending == closed || m_endedSending)
            return;
        ssize_t wrote = ::write(m_sending, bytes.data(), bytes.size());
        if (wrote > 0)
            m_sent.insert(m_sent.end(), bytes.begin(), bytes.begin() + wrote);
    }

    void read()
    {
        if (m_reading == closed)
            return;
        std::vector<std::uint8_t> buffer(readChunkBytes);
        ssize_t got = ::read(m_reading, buffer.data(), buffer.size());
        if (got > 0)
            m_received.insert(m_received.end(), buffer.begin(), buffer.begin() + got);
    }

    void readAll()
    {
        for (std::size_t before = m_received.size() + 1; before != m_received.size();) {
            before = m_received.size();
            read();
        }
    }

    void endSending()
    {
        if (m_sending == closed || m_endedSending)
            return;
        if (m_sending == m_reading)
            shutdown(m_sending, SHUT_WR);
        else
            closeEnd(m_sending);
        m_endedSending = true;
    }

    void hangUp()
    {
        if (m_sending != m_reading && m_sending != closed)
            close(m_sending);
        if (m_reading != closed)
            close(m_reading);
        m_sending = m_reading = closed;
        m_hungUp = true;
    }

    bool plain() const { return m_plain; }
    bool hungUp() const { return m_hungUp; }
    bool endedSending() const { return m_endedSending || m_hungUp; }
    const std::vector<std::uint8_t>& sent() const { return m_sent; }
    const std::vector<std::uint8_t>& received() const { return m_received; }

    std::unique_ptr<host::StreamLine> line;

private:
    static void closeEnd(int& descriptor)
    {
        close(descriptor);
        descriptor = closed;
    }

    bool m_plain;
    int m_sending = closed;
    int m_reading = closed;
    std::vector<int> m_doorEnds;
    bool m_endedSending = false;
    bool m_hungUp = false;
    std::vector<std::uint8_t> m_sent;
    std::vector<std::uint8_t> m_received;
};

bool isPrefix(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Whether `part` is `whole` with some bytes left out, the rest in order.
bool isSubsequence(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole)
{
    auto next = whole.begin();
    for (std::uint8_t byte : part) {
        next = std::find(next, whole.end(), byte);
        if (next == whole.end())
            return false;
        ++next;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // As the door does from its start: a reader who has gone is a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::InputReader input(data, size);
    std::uint8_t choice = input.byte();
    host::LineOptions options { .telnet = (choice & 0x02) != 0, .utf8 = (choice & 0x04) != 0, .pace = false };
    Caller caller((choice & 0x01) != 0, options);
    std::vector<std::uint8_t> programGot;
    std::vector<std::uint8_t> programWrote;
    bool carrierLost = false;
    // Whether more input than the line's bound ever waited for the program: some may be lost.
    bool mayHaveLost = false;

    auto checkCarrier = [&] {
        bool carrier = caller.carrier();
        fuzzing::require(!(carrierLost && carrier), "a lost carrier never comes back");
        carrierLost = !carrier;
    };
    while (!input.empty()) {
        std::uint8_t stepByte = input.byte();
        auto count = static_cast<std::size_t>(stepByte >> 3) * 64 + 1;
        switch (static_cast<Step>(stepByte & 0x07)) {
        case Step::callerSends:
            if (std::size_t operands = stepByte >> 3; operands == floodMark) {
                std::span<const std::uint8_t> pattern = input.bytes(floodPatternBytes);
                std::vector<std::uint8_t> flood;
                while (!pattern.empty() && flood.size() < floodBytes)
                    flood.insert(flood.end(), pattern.begin(), pattern.end());
                caller.send(flood);
            } else {
                caller.send(input.bytes(operands));
            }
            break;
        case Step::callerReads:
            caller.read();
            break;
        case Step::programReads:
            for (std::size_t i = 0; i < count; ++i) {
                if (auto byte = caller.line->receiveByte())
                    programGot.push_back(*byte);
            }
            break;
        case Step::programWrites:
            for (std::size_t i = 0; i < count; ++i) {
                auto byte = static_cast<std::uint8_t>(programWrote.size() * 7 + stepByte);
                bool taken = caller.line->transmitByte(byte);
                fuzzing::require(taken || caller.carrier(), "a line without carrier never holds the transmitter");
                if (!taken)
                    break;
                if (caller.carrier() && !caller.hungUp())
                    programWrote.push_back(byte);
            }
            break;
        case Step::exchange:
            caller.line->exchangeNow();
            break;
        case Step::pump:
            caller.line->pump();
            break;
        case Step::callerEndsSending:
            caller.endSending();
            break;
        case Step::callerHangsUp:
            caller.hangUp();
            break;
        }
        checkCarrier();
        fuzzing::require(programGot.size() <= caller.sent().size(), "the line never makes input of its own");
        mayHaveLost = mayHaveLost || caller.sent().size() - programGot.size() > host::incomingLimitBytes;
        if (caller.plain() && !mayHaveLost)
            fuzzing::require(isPrefix(programGot, caller.sent()), "a plain line gives the program the caller's bytes");
        if (caller.plain())
            fuzzing::require(isSubsequence(programGot, caller.sent()), "a plain line keeps the caller's order");
    }

    // A caller who has gone is noticed, though nobody reads what he sent.
    if (caller.endedSending()) {
        std::size_t exchanges = caller.sent().size() / lineReadBytes + exchangesBeyondTheReads;
        for (std::size_t exchange = 0; exchange < exchanges && caller.carrier(); ++exchange)
            caller.line->exchangeNow();
        fuzzing::require(!caller.carrier(), "a caller who hung up is noticed whatever the queues hold");
    }
    // A caller who stays and reads gets all that the program wrote, the end's flush included.
    if (!caller.hungUp()) {
        caller.readAll();
        caller.line->atExit();
        caller.readAll();
        if (caller.plain() && caller.carrier())
            fuzzing::require(caller.received() == programWrote, "a plain line takes the program's bytes to the caller");
    } else {
        caller.line->atExit();
    }
    return 0;
}
