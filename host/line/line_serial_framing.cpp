#include "host/line/line_serial_framing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "pc/uart_registers.h"

namespace host {
namespace {

constexpr std::array<StandardSpeed, 17> standardSpeeds { {
    { 50, B50 },
    { 75, B75 },
    { 110, B110 },
    { 134, B134 },
    { 150, B150 },
    { 200, B200 },
    { 300, B300 },
    { 600, B600 },
    { 1200, B1200 },
    { 1800, B1800 },
    { 2400, B2400 },
    { 4800, B4800 },
    { 9600, B9600 },
    { 19200, B19200 },
    { 38400, B38400 },
    { 57600, B57600 },
    { 115200, B115200 },
} };

// The parity bits of the line control register beyond parity enable.
constexpr std::uint8_t lcrEvenParity = 0x10;
constexpr std::uint8_t lcrStickParity = 0x20;

constexpr std::array<tcflag_t, 4> characterSizes { CS5, CS6, CS7, CS8 };

constexpr std::uint8_t markByte = 0xFF;
constexpr std::uint8_t markNul = 0x00;

tcflag_t framingFlags(std::uint8_t lineControl)
{
    tcflag_t flags = characterSizes[lineControl & pc::lcrWordLengthBits];
    if (lineControl & pc::lcrTwoStopBits)
        flags |= CSTOPB; // 1.5 stop bits with 5-bit words: termios counts that as two
    if (lineControl & pc::lcrParityEnable) {
        flags |= PARENB;
        bool even = lineControl & lcrEvenParity;
        if (lineControl & lcrStickParity)
            flags |= CMSPAR | (even ? 0 : PARODD); // stick: even gives space, odd gives mark
        else if (!even)
            flags |= PARODD;
    }
    return flags;
}

} // namespace

std::optional<StandardSpeed> nearestStandardSpeed(std::uint16_t divisor)
{
    if (divisor == 0)
        return std::nullopt;
    // Nearest as a ratio: a receiver tolerates a few percent of error whatever the rate.
    double baud = static_cast<double>(uartBaudAtDivisorOne) / divisor;
    auto distance = [baud](const StandardSpeed& candidate) { return std::fabs(std::log(candidate.baud / baud)); };
    return *std::min_element(standardSpeeds.begin(), standardSpeeds.end(),
        [&](const StandardSpeed& a, const StandardSpeed& b) { return distance(a) < distance(b); });
}

void applyLineSettings(pc::LineSettings line, termios& settings)
{
    if (auto speed = nearestStandardSpeed(line.divisor)) {
        cfsetispeed(&settings, speed->speed);
        cfsetospeed(&settings, speed->speed);
    }
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    settings.c_cflag |= framingFlags(line.lineControl);
}

void MarkedInput::decode(std::span<const std::uint8_t> raw, ByteQueue& data)
{
    for (std::uint8_t byte : raw) {
        switch (m_state) {
        case State::data:
            if (byte == markByte)
                m_state = State::afterMark;
            else
                data.push(byte);
            break;
        case State::afterMark:
            if (byte == markNul) {
                m_state = State::afterMarkAndNul;
            } else {
                data.push(byte); // FFh FFh: the one FFh (nothing else follows a lone FFh)
                m_state = State::data;
            }
            break;
        case State::afterMarkAndNul:
            if (byte == markNul)
                m_breakReceived = true;
            else
                data.push(byte);
            m_state = State::data;
            break;
        }
    }
}

bool MarkedInput::takeBreak()
{
    bool taken = m_breakReceived;
    m_breakReceived = false;
    return taken;
}

} // namespace host
