// A UART card in a machine, served by an interrupt routine through the 8259s, as the
// program serves it.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/idle_wait.h"
#include "pc/pc.h"
#include "pc/pic_registers.h"
#include "pc/uart.h"
#include "tests/unit/support/test_machine.h"
#include "tests/unit/support/test_serial_line.h"
#include "tests/unit/support/uart_ports.h"

namespace {

using pc::UartModel;
using pc::UartRegister;
using testing_support::TestSerialLine;
using namespace testing_support::uart_ports;

constexpr std::uint8_t irq4Vector = 0x0C;
constexpr std::uint8_t irq4MaskBit = 0x10;
constexpr std::uint16_t picCommand = pc::masterPicCommandPort;
constexpr std::uint16_t picMask = pc::masterPicDataPort;
constexpr std::uint8_t endOfInterrupt = pc::ocw2NonSpecificEoi;

struct Served {
    std::string received;
    int interrupts = 0;
};
Served g_served;

std::uint8_t comIn(UartRegister reg)
{
    return pc::inPort(com1Port(reg));
}

void comOut(UartRegister reg, std::uint8_t value)
{
    pc::outPort(com1Port(reg), value);
}

void serveCause(std::uint8_t cause)
{
    switch (cause & 0x0E) {
    case pc::iirLineStatus:
        comIn(lsr);
        break;
    case pc::iirReceivedData:
    case pc::iirCharacterTimeout:
        g_served.received += static_cast<char>(comIn(rbr));
        break;
    case pc::iirModemStatus:
        comIn(msr);
        break;
    default:
        break;
    }
}

void loopingRoutine()
{
    ++g_served.interrupts;
    for (std::uint8_t cause = comIn(iir); !(cause & pc::iirNoInterrupt); cause = comIn(iir))
        serveCause(cause);
    pc::outPort(picCommand, endOfInterrupt);
}

void oneCauseRoutine()
{
    ++g_served.interrupts;
    serveCause(comIn(iir));
    pc::outPort(picCommand, endOfInterrupt);
}

struct MachineCard {
    MachineCard()
        : uart(UartModel::uart16450, com1, test.machine.irqLine(4), line)
    {
        g_served = {};
        line.inputs = {};
        test.machine.plugSerialCard(uart);
    }
    void open(pc::InterruptHandler routine, std::uint8_t enable)
    {
        pc::setInterruptVector(irq4Vector, routine);
        pc::outPort(picMask, static_cast<std::uint8_t>(pc::inPort(picMask) & ~irq4MaskBit));
        comOut(mcr, pc::mcrDtr | pc::mcrRts | pc::mcrOut2);
        comOut(ier, enable);
    }
    void runWindows(int count)
    {
        for (int i = 0; i < count; ++i)
            test.machine.interruptWindow();
    }

    testing_support::TestMachine test;
    TestSerialLine line;
    pc::Uart uart;
};

TEST(UartMachineTest, ARoutineThatLoopsUntilIirBit0ReceivesEveryByte)
{
    MachineCard card;
    card.open(loopingRoutine, pc::ierReceivedData | pc::ierLineStatus);
    card.line.feed("hello");
    card.runWindows(10);
    EXPECT_EQ(g_served.received, "hello");
}

TEST(UartMachineTest, ARoutineThatServesOneCausePerInterruptStallsUntilIerIsRewritten)
{
    MachineCard card;
    card.open(oneCauseRoutine, pc::ierReceivedData | pc::ierLineStatus);
    card.line.breaksToDeliver = 1;
    card.runWindows(5);
    // The break left two causes; serving one kept the line high, so no new edge came.
    EXPECT_EQ(g_served.interrupts, 1);
    EXPECT_EQ(g_served.received, "");
    EXPECT_EQ(comIn(lsr) & pc::lsrDataReady, pc::lsrDataReady);
    comOut(ier, 0);
    comOut(ier, pc::ierReceivedData | pc::ierLineStatus);
    card.runWindows(1);
    EXPECT_EQ(g_served.interrupts, 2);
    EXPECT_EQ(g_served.received, std::string(1, '\0'));
}

// A program that waits for its output to drain, as a door does: the interrupt routine
// feeds THR from a buffer while the program reads the tick count. The machine sleeps until
// each character is done, and every wake comes late, as poll() does on a busy host; the
// characters still leave at the programmed rate.

std::string g_toSend;

void feedingRoutine()
{
    for (std::uint8_t cause = comIn(iir); !(cause & pc::iirNoInterrupt); cause = comIn(iir)) {
        if ((cause & 0x0E) == pc::iirTransmitEmpty && !g_toSend.empty()) {
            comOut(thr, static_cast<std::uint8_t>(g_toSend.front()));
            g_toSend.erase(0, 1);
        }
    }
    pc::outPort(picCommand, endOfInterrupt);
}

class LateSleeper final : public pc::IdleSleeper {
public:
    LateSleeper(pc::ManualClock& clock, pc::Nanoseconds lateness)
        : m_clock(clock)
        , m_lateness(lateness)
    {
    }
    void sleep(std::span<pollfd>, pc::Nanoseconds timeout) override
    {
        timeouts.push_back(timeout);
        m_clock.advance(timeout + m_lateness);
    }
    std::vector<pc::Nanoseconds> timeouts;

private:
    pc::ManualClock& m_clock;
    pc::Nanoseconds m_lateness;
};

TEST(UartMachineTest, APacedLineKeepsItsRateWhenTheIdleWaitWakesLate)
{
    MachineCard card;
    card.line.pacedLine = true;
    LateSleeper sleeper(card.test.clock, characterTime9600 * 5 / 2);
    card.test.machine.setIdleSleeper(sleeper);
    comOut(lcr, pc::lcrDivisorLatch | eightNoneOne);
    comOut(dll, divisor9600);
    comOut(dlm, 0);
    comOut(lcr, eightNoneOne);
    g_toSend = "0123456789abcdefghij";
    card.open(feedingRoutine, pc::ierTransmitEmpty);
    pc::Nanoseconds start = card.test.clock.monotonic();
    while (card.test.clock.monotonic() - start < characterTime9600 * 15)
        pc::biosTickCount();
    // The first sleep waits for the end of the first character; the line has sent one
    // character a character time since, though each wake came 2.5 of them late.
    ASSERT_FALSE(sleeper.timeouts.empty());
    EXPECT_EQ(sleeper.timeouts.front(), characterTime9600);
    pc::Nanoseconds elapsed = card.test.clock.monotonic() - start;
    EXPECT_EQ(card.line.sent.size(), static_cast<std::size_t>(elapsed / characterTime9600));
}

} // namespace
