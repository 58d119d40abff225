#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "host/line/caller_wait_port.h"
#include "host/line/com_cards.h"
#include "host/line/uart_tail_flush.h"
#include "pc/uart_registers.h"
#include "pc/uart_timing.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"
#include "serial/uart_operations.h"
#include "tests/unit/support/uart_layer_test_rig.h"
#include "tests/unit/support/uart_ports.h"

namespace {

using testing_support::TestMachine;
using testing_support::UartRig;

using namespace testing_support::uart_ports;

constexpr std::uint16_t dataPort = com1Port(thr);
constexpr std::uint16_t lineControlPort = com1Port(lcr);
constexpr std::uint16_t modemControlPort = com1Port(mcr);
constexpr std::uint16_t lineStatusPort = com1Port(lsr);
constexpr int exitBySignal = 143;

// The door's own opening: open, keep the lines up at close, close, open again at the
// door file's speed, as start-up does.
void openAsTheDoorDoes(UartRig& rig)
{
    rig.open();
    ASSERT_NE(rig.port, nullptr);
    rig.keepLinesRaised();
    rig.close();
    rig.open();
    ASSERT_NE(rig.port, nullptr);
    serial::portTable().setLine(rig.port, 38400, 0, 8, 1);
    rig.keepLinesRaised();
}

// On the real PC the UART still holds what the BBS left in it; a model that started with
// MCR 0 would have the program's first MCR write (OUT2 on, read back from MCR) lower
// DTR, and a modem would take that for a hang-up.
TEST(HostComCardsTest, TheCardStartsAsTheBbsLeftItAndTheDoorsOpeningNeverLowersDtr)
{
    struct Case {
        const char* name;
        host::ModemOutputs pins;
        std::uint8_t modemControl;
    };
    const Case cases[] {
        { "lines up", { .dtr = true, .rts = true }, 0x0B },
        { "lines down", { .dtr = false, .rts = false }, 0x08 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UartRig rig;
        rig.line.dtr = c.pins.dtr;
        rig.line.rts = c.pins.rts;
        host::setUpAsTheBbsLeftIt(rig.card.uart, c.pins);
        EXPECT_EQ(rig.ioRead(modemControlPort), c.modemControl);
        EXPECT_EQ(rig.ioRead(lineControlPort), eightNoneOne);
        EXPECT_TRUE(rig.line.pinChanges.empty()) << "the line keeps its pins until the program changes them";

        openAsTheDoorDoes(rig);
        for (auto [dtr, rts] : rig.line.pinChanges)
            EXPECT_TRUE(dtr || !c.pins.dtr) << "DTR dropped while the door opened the port";
        EXPECT_TRUE(rig.line.dtr);
        EXPECT_TRUE(rig.line.rts);
        rig.close();
    }
}

// A line whose caller comes after a few slices of waiting.
class LateCallerLine final : public host::HostLine {
public:
    host::CallerWait waitForCaller() override
    {
        ++waits;
        if (waits <= slicesBeforeCaller)
            return host::CallerWaitStatus::waiting;
        return host::CallerWaitStatus::connected;
    }
    host::ModemOutputs modemOutputs() const override { return {}; }
    std::optional<std::uint8_t> receiveByte() override { return std::nullopt; }
    bool transmitByte(std::uint8_t) override { return true; }
    pc::ModemInputs modemInputs() const override { return { true, true, false, waits > slicesBeforeCaller }; }
    void setModemOutputs(bool, bool) override { }

    int slicesBeforeCaller = 2;
    int waits = 0;
};

struct WaitingCard {
    WaitingCard()
        : uart(pc::UartModel::uart16550A, com1, test.machine.irqLine(4), line)
        , wait(test.machine, line, uart, "TALVERIN_COM1", failures)
    {
        test.machine.plugSerialCard(uart, { .portHolder = &wait });
    }

    TestMachine test;
    host::FailureLines failures;
    LateCallerLine line;
    pc::Uart uart;
    host::CallerWaitPort wait;
};

// Ends the program at its first pump, as a termination signal does.
class TerminationAtPump final : public pc::Attachment {
public:
    explicit TerminationAtPump(pc::Machine& machine)
        : m_machine(machine)
    {
    }
    void pump() override { m_machine.end(exitBySignal); }

private:
    pc::Machine& m_machine;
};

TEST(HostCallerWaitPortTest, TheLineWaitsForItsCallerOnlyWhenTheProgramFirstTouchesThePort)
{
    WaitingCard card;
    card.test.machine.interruptWindow();
    EXPECT_EQ(card.line.waits, 0) << "a session that never opens the port never waits";

    // The first access waits until the caller is there, and then reaches the UART.
    EXPECT_EQ(card.test.machine.io().read(lineStatusPort), 0x60);
    EXPECT_EQ(card.line.waits, card.line.slicesBeforeCaller + 1);
    card.test.machine.io().write(com1Port(scr), 0x5A);
    EXPECT_EQ(card.test.machine.io().read(com1Port(scr)), 0x5A);
    EXPECT_EQ(card.line.waits, card.line.slicesBeforeCaller + 1) << "only the first access waits";
}

TEST(HostCallerWaitPortTest, AProgramEndWhileWaitingEndsTheWait)
{
    WaitingCard card;
    card.line.slicesBeforeCaller = 1000000;
    TerminationAtPump termination(card.test.machine);
    card.test.machine.attach(termination);
    EXPECT_EQ(card.test.run([&] { card.test.machine.io().read(lineStatusPort); }), exitBySignal);
    EXPECT_EQ(card.line.waits, 1);
}

// What the line carried at which moment of the machine's clock.
class TimedLine final : public host::HostLine {
public:
    explicit TimedLine(const pc::ManualClock& clock)
        : m_clock(clock)
    {
    }
    host::ModemOutputs modemOutputs() const override { return {}; }
    std::optional<std::uint8_t> receiveByte() override { return std::nullopt; }
    bool transmitByte(std::uint8_t byte) override
    {
        sent.emplace_back(m_clock.monotonic(), byte);
        return true;
    }
    pc::ModemInputs modemInputs() const override { return { true, true, false, carrier }; }
    void setModemOutputs(bool, bool) override { }
    bool paced() const override { return true; }
    bool callerTakesNoOutput() const override { return takesNothing; }

    std::vector<std::pair<pc::Nanoseconds, std::uint8_t>> sent;
    bool carrier = true;
    bool takesNothing = false;

private:
    const pc::ManualClock& m_clock;
};

// Sleeps on the test's clock: each sleep moves it on by the time asked for.
class ClockMovingSleeper final : public pc::IdleSleeper {
public:
    explicit ClockMovingSleeper(pc::ManualClock& clock)
        : m_clock(clock)
    {
    }
    void sleep(std::span<pollfd>, pc::Nanoseconds timeout) override { m_clock.advance(timeout); }

private:
    pc::ManualClock& m_clock;
};

struct PacedCard {
    PacedCard()
        : line(clock)
        , uart(pc::UartModel::uart16550A, com1, irq, line)
        , sleeper(clock)
        , tail(uart, line, clock, sleeper)
    {
        programCom1(uart, divisor2400, eightNoneOne, fifosOnAndCleared);
    }

    pc::ManualClock clock;
    UnconnectedIrq irq;
    TimedLine line;
    pc::Uart uart;
    ClockMovingSleeper sleeper;
    host::UartTailFlush tail;
};

// The last characters of a session (the final CR LF) are still in the UART when the
// program has closed the port; on a real line they still go out, one character time after
// another.
TEST(HostUartTailFlushTest, WhatTheUartHoldsAtTheEndGoesOutAtTheLinesRate)
{
    PacedCard card;
    const std::vector<std::uint8_t> tail { 'b', 'y', 'e', '\r', '\n' };
    for (std::uint8_t byte : tail)
        card.uart.ioWrite(dataPort, byte);
    card.uart.step(card.clock.monotonic());
    pc::Nanoseconds start = card.clock.monotonic();
    ASSERT_TRUE(card.line.sent.empty());

    card.tail.atExit();
    ASSERT_EQ(card.line.sent.size(), tail.size());
    const pc::Nanoseconds characterTime = pc::uartCharacterTime(divisor2400, eightNoneOne);
    for (std::size_t i = 0; i < tail.size(); ++i) {
        EXPECT_EQ(card.line.sent[i].second, tail[i]);
        pc::Nanoseconds expected = start + static_cast<std::int64_t>(i + 1) * characterTime;
        EXPECT_EQ(card.line.sent[i].first, expected) << "character " << i;
    }
    EXPECT_FALSE(card.uart.transmitting());
    EXPECT_EQ(card.uart.ioRead(lineStatusPort) & 0x60, 0x60);
}

TEST(HostUartTailFlushTest, ALineWithoutCarrierGetsNoTail)
{
    PacedCard card;
    card.line.carrier = false;
    card.uart.ioWrite(dataPort, 'x');
    card.tail.atExit();
    EXPECT_TRUE(card.line.sent.empty());
    EXPECT_EQ(card.clock.monotonic(), pc::Nanoseconds { 0 }) << "nothing is waited for";
}

// A caller who has stopped taking output (or whom the BBS said was gone) gets no tail
// either: nothing would take it, and the node would wait for nobody.
TEST(HostUartTailFlushTest, ACallerWhoTakesNothingGetsNoTail)
{
    PacedCard card;
    card.line.takesNothing = true;
    for (std::uint8_t byte : { 'b', 'y', 'e' })
        card.uart.ioWrite(dataPort, byte);
    card.tail.atExit();
    EXPECT_TRUE(card.line.sent.empty());
    EXPECT_EQ(card.clock.monotonic(), pc::Nanoseconds { 0 }) << "nothing is waited for";
}

} // namespace
