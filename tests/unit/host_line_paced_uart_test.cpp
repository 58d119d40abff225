#include <gtest/gtest.h>

#include <memory>
#include <sys/socket.h>

#include "host/line/line_socket.h"
#include "host/line/line_stream.h"
#include "pc/uart.h"
#include "tests/unit/support/host_line_test_support.h"
#include "tests/unit/support/uart_ports.h"

namespace {

using namespace line_test_support;

using namespace testing_support::uart_ports;

constexpr std::uint16_t dataPort = com1Port(thr);
constexpr std::uint16_t lineStatusPort = com1Port(lsr);
constexpr std::uint8_t holdingEmpty = pc::lsrTransmitHoldingEmpty;
constexpr std::uint8_t transmitterEmpty = pc::lsrTransmitterEmpty;

// A UART programmed for 2400 baud with its FIFO on, over a paced socket line whose far
// end the test holds.
struct PacedSocketUart {
    PacedSocketUart()
    {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        line = std::make_unique<host::StreamLine>(
            std::make_unique<host::SocketEndpoint>(ends[0], host::SocketOwnership::owned),
            host::LineOptions { .pace = true });
        caller = ends[1];
        EXPECT_EQ(line->waitForCaller().value(), host::CallerWaitStatus::connected);
        uart = std::make_unique<pc::Uart>(pc::UartModel::uart16550A, com1, irq, *line);
        programCom1(*uart, divisor2400, eightNoneOne, fifosOnAndCleared);
    }
    ~PacedSocketUart()
    {
        if (caller >= 0)
            close(caller);
    }

    UnconnectedIrq irq;
    std::unique_ptr<host::StreamLine> line;
    std::unique_ptr<pc::Uart> uart;
    int caller = -1;
};

// The whole way out, with the program keeping the FIFO full and the test playing the
// machine's clock.
TEST(HostLinePacedUartTest, AtTwentyFourHundredBaudTheCallerReceivesTwoHundredFortyCharactersASecond)
{
    PacedSocketUart paced;
    pc::Uart& uart = *paced.uart;
    host::StreamLine& line = *paced.line;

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
    shutdown(paced.caller, SHUT_WR);
    line.atExit();
    // Ten bits a character: 240 in the second, give or take the one on the wire.
    Bytes received = readFrom(paced.caller, 1000);
    EXPECT_GE(received.size(), 239u);
    EXPECT_LE(received.size(), 241u);
}

// A caller who hangs up while a listing goes out: the line has no carrier, and the
// characters still in the FIFO no longer wait their turn on the wire, as they do not on a
// line that is not paced. So the door reaches its end at once instead of sending the rest
// of its listing to nobody at 2400 baud.
TEST(HostLinePacedUartTest, WhenTheCarrierDropsThePacedTransmitterHoldsNothingBack)
{
    PacedSocketUart paced;
    pc::Uart& uart = *paced.uart;
    for (int i = 0; i < 16; ++i)
        uart.ioWrite(dataPort, static_cast<std::uint8_t>('a' + i));
    uart.step(pc::Nanoseconds { 0 });
    uart.step(std::chrono::milliseconds(1));
    EXPECT_FALSE(uart.ioRead(lineStatusPort) & holdingEmpty) << "a paced line sent sixteen characters in 1 ms";

    close(paced.caller);
    paced.caller = -1;
    ASSERT_TRUE(pumpUntil(*paced.line, [&] { return !paced.line->modemInputs().dcd; }));
    uart.step(std::chrono::milliseconds(2));
    EXPECT_EQ(uart.ioRead(lineStatusPort) & (holdingEmpty | transmitterEmpty), holdingEmpty | transmitterEmpty);
    // And what the program writes from now on goes at once too.
    uart.ioWrite(dataPort, 'z');
    EXPECT_TRUE(uart.ioRead(lineStatusPort) & holdingEmpty);
}

} // namespace
