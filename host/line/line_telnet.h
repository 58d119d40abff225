// The `telnet` line option: the telnet protocol between the program's byte stream and a
// caller's telnet client, carried out by libtelnet, which keeps the parser's state from
// one read to the next, so that a command split across reads is still understood.
//
// We offer to echo and to suppress go-ahead (the door echoes what it wants shown, one
// character at a time) and ask for binary both ways, since the program's output is code
// page 437 and uses all eight bits. FFh in the output is sent doubled; commands in the
// input are answered or dropped, and IAC IAC arrives as one FFh. Compression is never
// agreed, so a client's compression marker leaves the bytes after it as they are. A
// client's Enter comes as CR LF or CR NUL and reaches the program as the one CR a terminal
// on a serial line sends. While the client refuses binary, a CR in the output goes as
// CR NUL, as the protocol asks of a bare CR.
#pragma once

#include <cstdint>
#include <span>

#include <libtelnet.h>

#include "host/line/line_queue.h"

namespace host {

class TelnetProtocol {
public:
    // Everything the protocol sends to the client (data and replies) goes to `toClient`.
    explicit TelnetProtocol(ByteQueue& toClient);
    ~TelnetProtocol();
    TelnetProtocol(const TelnetProtocol&) = delete;
    TelnetProtocol& operator=(const TelnetProtocol&) = delete;

    // The opening offers, sent once the client is connected.
    void negotiate();
    void send(std::uint8_t byte);
    // The client's bytes as read; the program's data from them is appended to `data`.
    void receive(std::span<const std::uint8_t> fromClient, ByteQueue& data);
    // True once for each break the client sent (IAC BRK).
    bool takeBreak();

private:
    static void handleEvent(telnet_t* telnet, telnet_event_t* event, void* self);
    void receiveData(std::span<const std::uint8_t> bytes);

    telnet_t* m_telnet = nullptr;
    ByteQueue& m_toClient;
    ByteQueue* m_receivedData = nullptr;
    bool m_sendingBinary = false;
    bool m_afterCarriageReturn = false;
    bool m_breakReceived = false;
    bool m_inflating = false;
};

} // namespace host
