#include <gtest/gtest.h>

#include <memory>
#include <sys/socket.h>

#include "host/line_socket.h"
#include "host/line_stream.h"
#include "host_line_test_support.h"
#include "pc/uart.h"

namespace {

using namespace line_test_support;

constexpr std::uint16_t base = 0x3F8;
constexpr std::uint16_t dataPort = base + 0;
constexpr std::uint16_t divisorHighPort = base + 1;
constexpr std::uint16_t fifoControlPort = base + 2;
constexpr std::uint16_t lineControlPort = base + 3;
constexpr std::uint16_t lineStatusPort = base + 5;
constexpr std::uint8_t divisorLatch = 0x80;
constexpr std::uint8_t eightNoneOne = 0x03;
constexpr std::uint8_t enableAndClearFifos = 0x07;
constexpr std::uint8_t holdingEmpty = 0x20;
// The divisor that a door programs for 2400 baud.
constexpr std::uint8_t divisorFor2400Baud = 48;

class NoIrq final : public pc::IrqLine {
public:
    void setLevel(bool) override { }
};

// The whole way out: a UART programmed for 2400 baud over a paced socket line, with the
// program keeping the FIFO full and the test playing the machine's clock.
TEST(HostLinePacedUartTest, AtTwentyFourHundredBaudTheCallerReceivesTwoHundredFortyCharactersASecond)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    host::StreamLine line(
        std::make_unique<host::SocketEndpoint>(ends[0], host::SocketOwnership::owned), { .pace = true });
    ASSERT_EQ(line.waitForCaller().status, host::CallerWaitStatus::connected);
    NoIrq irq;
    pc::Uart uart(pc::UartModel::uart16550A, base, irq, line);
    uart.ioWrite(lineControlPort, divisorLatch | eightNoneOne);
    uart.ioWrite(dataPort, divisorFor2400Baud);
    uart.ioWrite(divisorHighPort, 0);
    uart.ioWrite(lineControlPort, eightNoneOne);
    uart.ioWrite(fifoControlPort, enableAndClearFifos);

    std::size_t written = 0;
    constexpr auto stepTime = std::chrono::microseconds(500);
    for (pc::Nanoseconds now { 0 }; now < std::chrono::seconds(1); now += stepTime) {
        if (uart.ioRead(lineStatusPort) & holdingEmpty) {
            for (int i = 0; i < 16; ++i)
                uart.ioWrite(dataPort, static_cast<std::uint8_t>('A' + written++ % 26));
        }
        uart.step(now);
        line.pump();
    }
    // The end: the caller has everything that left the UART, and nothing more.
    shutdown(ends[1], SHUT_WR);
    line.atExit();
    // Ten bits a character: 240 in the second, give or take the one on the wire.
    Bytes received = readFrom(ends[1], 1000);
    EXPECT_GE(received.size(), 239u);
    EXPECT_LE(received.size(), 241u);
    close(ends[1]);
}

} // namespace
