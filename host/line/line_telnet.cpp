#include "host/line/line_telnet.h"

#include <array>
#include <new>

namespace host {
namespace {

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t nul = 0x00;

constexpr short endOfOptions = -1;

// What we do ourselves (WILL) and what we want of the client (DO); libtelnet refuses
// every option not listed here.
constexpr std::array<telnet_telopt_t, 4> supportedOptions { {
    { TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT },
    { TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO },
    { TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO },
    { endOfOptions, 0, 0 },
} };

struct Offer {
    unsigned char command;
    unsigned char option;
};

constexpr std::array<Offer, 5> openingOffers { {
    { TELNET_WILL, TELNET_TELOPT_ECHO },
    { TELNET_WILL, TELNET_TELOPT_SGA },
    { TELNET_DO, TELNET_TELOPT_SGA },
    { TELNET_WILL, TELNET_TELOPT_BINARY },
    { TELNET_DO, TELNET_TELOPT_BINARY },
} };

// The last byte of IAC SE, which ends a subnegotiation.
constexpr std::uint8_t subnegotiationEnd = 0xF0;

// A whole zlib stream holding no data. Its end is what makes libtelnet stop inflating.
constexpr std::array<char, 8> emptyCompressedStream { '\x78', '\x9C', '\x03', '\x00', '\x00', '\x00', '\x00', '\x01' };

std::span<const std::uint8_t> bytesOf(const char* buffer, std::size_t size)
{
    return { reinterpret_cast<const std::uint8_t*>(buffer), size };
}

} // namespace

TelnetProtocol::TelnetProtocol(ByteQueue& toClient)
    : m_toClient(toClient)
{
    m_telnet = telnet_init(supportedOptions.data(), handleEvent, 0, this);
    if (!m_telnet)
        throw std::bad_alloc();
}

TelnetProtocol::~TelnetProtocol()
{
    telnet_free(m_telnet);
}

void TelnetProtocol::negotiate()
{
    for (const Offer& offer : openingOffers)
        telnet_negotiate(m_telnet, offer.command, offer.option);
}

void TelnetProtocol::send(std::uint8_t byte)
{
    char data = static_cast<char>(byte);
    telnet_send(m_telnet, &data, 1);
    if (byte == carriageReturn && !m_sendingBinary) {
        char padding = static_cast<char>(nul);
        telnet_send(m_telnet, &padding, 1);
    }
}

void TelnetProtocol::receive(std::span<const std::uint8_t> fromClient, ByteQueue& data)
{
    m_receivedData = &data;
    // libtelnet starts inflating the client's bytes when a COMPRESS2 subnegotiation ends,
    // whether or not compression was ever agreed, and we never agree to it. Handed over one
    // at a time, no byte after the marker has been inflated when libtelnet returns, and the
    // empty stream ends the inflation at once. A subnegotiation cut short by IAC and some
    // other command drops that command's byte on this path, so it goes in once more.
    for (const std::uint8_t& byte : fromClient) {
        const char* oneByte = reinterpret_cast<const char*>(&byte);
        telnet_recv(m_telnet, oneByte, 1);
        if (!m_inflating)
            continue;
        telnet_recv(m_telnet, emptyCompressedStream.data(), emptyCompressedStream.size());
        if (byte != subnegotiationEnd)
            telnet_recv(m_telnet, oneByte, 1);
    }
    m_receivedData = nullptr;
}

bool TelnetProtocol::takeBreak()
{
    bool taken = m_breakReceived;
    m_breakReceived = false;
    return taken;
}

void TelnetProtocol::handleEvent(telnet_t*, telnet_event_t* event, void* self)
{
    auto& protocol = *static_cast<TelnetProtocol*>(self);
    switch (event->type) {
    case TELNET_EV_DATA:
        protocol.receiveData(bytesOf(event->data.buffer, event->data.size));
        break;
    case TELNET_EV_SEND:
        protocol.m_toClient.append(bytesOf(event->data.buffer, event->data.size));
        break;
    case TELNET_EV_IAC:
        if (event->iac.cmd == TELNET_BREAK)
            protocol.m_breakReceived = true;
        break;
    case TELNET_EV_COMPRESS:
        protocol.m_inflating = event->compress.state != 0;
        break;
    case TELNET_EV_DO:
    case TELNET_EV_DONT:
        if (event->neg.telopt == TELNET_TELOPT_BINARY)
            protocol.m_sendingBinary = event->type == TELNET_EV_DO;
        break;
    default:
        // Everything else (the client's own options, subnegotiations, malformed
        // sequences) libtelnet has already answered or dropped.
        break;
    }
}

void TelnetProtocol::receiveData(std::span<const std::uint8_t> bytes)
{
    for (std::uint8_t byte : bytes) {
        bool endsEnter = m_afterCarriageReturn && (byte == lineFeed || byte == nul);
        m_afterCarriageReturn = byte == carriageReturn;
        if (!endsEnter)
            m_receivedData->push(byte);
    }
}

} // namespace host
