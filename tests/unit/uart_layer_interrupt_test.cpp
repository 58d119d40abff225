#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "serial/pic_registers.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"
#include "serial/uart_registers.h"
#include "tests/unit/support/passing_time.h"
#include "tests/unit/support/uart_layer_test_rig.h"

namespace {

using namespace serial::uart;
using serial::portStatus;
using serial::portTable;
using testing_support::UartRig;
using testing_support::UartRigOptions;

constexpr std::uint16_t com1Base = 0x3F8;

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return { text.begin(), text.end() };
}

UartRigOptions rigWith(pc::UartModel model)
{
    UartRigOptions options;
    options.model = model;
    return options;
}

struct ModelCase {
    const char* name;
    pc::UartModel model;
};

class UartInterruptOnEachModel : public ::testing::TestWithParam<ModelCase> { };

TEST_P(UartInterruptOnEachModel, ReceivesInArrivalOrder)
{
    UartRig rig(rigWith(GetParam().model));
    rig.open();
    ASSERT_EQ(portStatus(), 0);
    rig.receive(bytesOf("Hello, caller"));
    EXPECT_EQ(rig.port->inCount, 13);
    EXPECT_EQ(rig.takeReceived(), bytesOf("Hello, caller"));
    EXPECT_EQ(portStatus(), 0);
    rig.close();
}

// The first character goes out from the foreground, the rest from transmit interrupts;
// once the buffer is empty the transmit interrupt is off again and the next putChar
// starts afresh.
TEST_P(UartInterruptOnEachModel, SendsQueuedCharactersAndStopsTheTransmitInterrupt)
{
    UartRig rig(rigWith(GetParam().model));
    rig.open();
    for (char ch : std::string("The quick brown fox"))
        portTable().putChar(rig.port, static_cast<std::uint8_t>(ch));
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("The quick brown fox"));
    EXPECT_EQ(rig.port->outCount, 0);
    EXPECT_TRUE(rig.port->txIdle);
    EXPECT_FALSE(rig.port->txIntOn);
    EXPECT_EQ(rig.uartRegister(regInterruptEnable), ierActive);
    portTable().putChar(rig.port, '!');
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent.back(), '!');
    rig.close();
}

INSTANTIATE_TEST_SUITE_P(UartLayer, UartInterruptOnEachModel,
    ::testing::Values(ModelCase { "uart8250B", pc::UartModel::uart8250B },
        ModelCase { "uart16450", pc::UartModel::uart16450 }, ModelCase { "uart16550", pc::UartModel::uart16550 },
        ModelCase { "uart16550A", pc::UartModel::uart16550A }),
    testing_support::CaseName {});

// The processor runs on between the transmitter's THRE and the interrupt that serves it, so
// a program that queues characters one after another finds the routine sending all it has
// queued meanwhile in one interrupt, and each character costs five port accesses there.
TEST(UartInterruptSending, SendsWhatWasQueuedMeanwhileInOneInterrupt)
{
    UartRig rig;
    rig.open();
    int interrupts = 0;
    int accesses = 0;
    rig.test.machine.io().setTrace([&](std::uint16_t port, std::uint8_t value, pc::IoDirection direction) {
        ++accesses;
        if (port == serial::pic::masterCommandPort && value == serial::pic::nonSpecificEndOfInterrupt
            && direction == pc::IoDirection::write)
            ++interrupts;
    });
    const std::string text = "0123456789";
    for (char ch : text)
        portTable().putChar(rig.port, static_cast<std::uint8_t>(ch));
    rig.drainOutput();
    rig.test.machine.io().setTrace(nullptr);
    EXPECT_EQ(rig.line.sent, bytesOf(text));
    EXPECT_EQ(interrupts, 1);
    // The foreground's IER, LSR and THR for the first; five for each of the nine others;
    // the routine's IIR, LSR, IER, IIR, end of interrupt and IER rewrite at the end.
    EXPECT_EQ(accesses, 3 + 9 * 5 + 8);
    rig.close();
}

TEST(UartInterruptOrder, InterleavesSendingAndReceiving)
{
    UartRig rig;
    rig.open();
    for (char ch : std::string("out"))
        portTable().putChar(rig.port, static_cast<std::uint8_t>(ch));
    rig.receive(bytesOf("in"));
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("out"));
    EXPECT_EQ(rig.takeReceived(), bytesOf("in"));
    rig.close();
}

TEST(UartInterruptLineStatus, KeepsABreakInTheLineStatusCopy)
{
    UartRig rig;
    rig.open();
    rig.line.breaksToDeliver = 1;
    rig.runWindows(3);
    EXPECT_NE(rig.port->lsr & lsrBreak, 0);
    // The break arrives as a NUL character.
    EXPECT_EQ(rig.takeReceived(), (std::vector<std::uint8_t> { 0 }));
    rig.close();
}

// The transmitter is busy with a character the line does not take: the routine must not
// wait for it with interrupts off when a modem line changes meanwhile.
TEST(UartInterruptModemStatus, AChangeWhileTheLineHoldsTheTransmitterWaitsForNothing)
{
    UartRig rig;
    testing_support::PassingTime time(rig.test.clock, 100000);
    rig.test.machine.attach(time);
    rig.open();
    rig.line.acceptsBytes = false;
    for (char ch : std::string("held"))
        portTable().putChar(rig.port, static_cast<std::uint8_t>(ch));
    rig.runWindows(40);
    rig.line.inputs.dsr = false;
    rig.runWindows(40);
    EXPECT_NE(rig.port->msr & msrDeltaDsr, 0);
    rig.line.acceptsBytes = true;
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("held"));
    rig.close();
}

TEST(UartInterruptModemStatus, KeepsChangeBitsUntilAReaderClearsThem)
{
    UartRig rig;
    rig.open();
    ASSERT_TRUE(serial::carrierDetect(rig.port));
    rig.line.inputs.dcd = false;
    rig.runWindows(2);
    EXPECT_FALSE(serial::carrierDetect(rig.port));
    EXPECT_NE(rig.port->msr & msrDeltaDcd, 0);
    rig.line.inputs.cts = false;
    rig.runWindows(2);
    EXPECT_EQ(rig.port->msr & (msrDeltaDcd | msrDeltaCts | msrCts | msrDcd), msrDeltaDcd | msrDeltaCts);
    std::uint8_t status = serial::readModemStatus(rig.port, static_cast<std::uint8_t>(~msrStickyChanges));
    EXPECT_EQ(status & msrStickyChanges, msrDeltaDcd | msrDeltaCts);
    EXPECT_EQ(rig.port->msr & msrStickyChanges, 0);
    rig.close();
}

// A card wired to another IRQ than the one the library unmasks: its interrupt never comes,
// and the stored status keeps the carrier the caller has dropped. The watch's look reads
// the UART itself, and stores what it read as the interrupt routine would have.
TEST(UartInterruptModemStatus, AWatchSeesAHangUpOnAPortWhoseInterruptNeverComes)
{
    struct Case {
        const char* name;
        int cardIrq;
        bool storedCarrierAfter;
    };
    const Case cases[] { { "the card at the IRQ the library took", 4, false }, { "the card at another IRQ", 5, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UartRigOptions options;
        options.irq = c.cardIrq;
        UartRig rig(options);
        rig.open();
        ASSERT_TRUE(serial::carrierDetectNow(rig.port));
        rig.line.inputs.dcd = false;
        rig.runWindows(2);
        EXPECT_EQ(serial::carrierDetect(rig.port), c.storedCarrierAfter);
        EXPECT_FALSE(serial::carrierDetectNow(rig.port));
        EXPECT_NE(rig.port->msr & msrDeltaDcd, 0);
        EXPECT_TRUE(pc::currentMachine().cpu().interruptsEnabled());
        rig.close();
    }
}

class UartFifoMode : public ::testing::Test {
protected:
    UartFifoMode()
    {
        // FIFOs that were on before the open stay on, with the 14-byte trigger.
        rig.writeUartRegister(regFifoControl, fcrEnable | fcrTrigger1);
        rig.open(0, 100, 100);
    }
    ~UartFifoMode() override { rig.close(); }

    UartRig rig;
};

TEST_F(UartFifoMode, DrainsTheWholeFifoInOneInterrupt)
{
    // The routine reads on while LSR reports data. An unpaced line brings nothing while it
    // runs, so the characters beyond the FIFO's 16 come with the next interrupt.
    rig.line.feed(std::vector<std::uint8_t>(20, 'f'));
    rig.runWindows(1);
    EXPECT_EQ(rig.port->inCount, 16);
    // Below the trigger level the rest comes with the character time-out.
    rig.runWindows(1);
    rig.test.clock.advance(std::chrono::milliseconds(5));
    rig.runWindows(2);
    EXPECT_EQ(rig.port->inCount, 20);
}

// A caller's flood on an unpaced line comes a FIFO-full at a time, and the program's own
// code runs between two of them, as on a real port: a program that reads what has come
// takes the whole flood, and one that reads nothing loses only what its buffer cannot hold.
TEST_F(UartFifoMode, AFloodComesAFifoFullAtATimeWithTheProgramRunningBetween)
{
    constexpr std::size_t floodBytes = 20000;
    std::vector<std::uint8_t> flood(floodBytes);
    for (std::size_t index = 0; index < floodBytes; ++index)
        flood[index] = static_cast<std::uint8_t>(index * 7);
    rig.line.feed(flood);
    std::vector<std::uint8_t> taken;
    bool overflowReported = false;
    std::uint16_t mostWaiting = 0;
    // Each pass of the program's loop is one port access of its own and whatever it reads.
    for (int pass = 0; pass < 10 * static_cast<int>(floodBytes) && taken.size() < floodBytes; ++pass) {
        pc::inPort(0x80);
        mostWaiting = std::max(mostWaiting, rig.port->inCount);
        while (portTable().charReady(rig.port)) {
            std::uint8_t ch = 0;
            portTable().getChar(rig.port, ch);
            overflowReported = overflowReported || portStatus() == 12921;
            taken.push_back(ch);
        }
    }
    EXPECT_EQ(taken, flood);
    EXPECT_FALSE(overflowReported);
    EXPECT_LE(mostWaiting, 16);

    rig.line.feed(flood);
    for (int pass = 0; pass < 10 * static_cast<int>(floodBytes) && !rig.line.incoming.empty(); ++pass)
        pc::inPort(0x80);
    rig.test.clock.advance(std::chrono::milliseconds(5));
    rig.runWindows(2);
    // With the buffer full the routine leaves at each character it drops, and the last 13,
    // below the trigger level, each wait in the FIFO for a time-out of their own.
    EXPECT_EQ(rig.port->inCount, 100);
    EXPECT_EQ(rig.port->overflowCount, floodBytes - 100 - 13);
}

TEST_F(UartFifoMode, TakesCharactersBelowTheTriggerAtTheCharacterTimeOut)
{
    rig.receive(bytesOf("abc"));
    EXPECT_EQ(rig.port->inCount, 0);
    // Four character times at 9600 baud are a little over 4 ms.
    rig.test.clock.advance(std::chrono::milliseconds(5));
    rig.runWindows(2);
    EXPECT_EQ(rig.takeReceived(), bytesOf("abc"));
}

TEST_F(UartFifoMode, CountsWhatTheFullBufferDropsAcrossRounds)
{
    rig.close();
    rig.open(0, 10, 10);
    rig.receive(std::vector<std::uint8_t>(16, 'o'));
    EXPECT_EQ(rig.port->inCount, 10);
    EXPECT_EQ(rig.port->overflowCount, 1);
    // The routine leaves at the first character it drops; below the trigger level each
    // of the rest comes with a character time-out of its own.
    for (int round = 0; round < 5; ++round) {
        rig.test.clock.advance(std::chrono::milliseconds(5));
        rig.runWindows(2);
    }
    EXPECT_EQ(rig.port->inCount, 10);
    EXPECT_EQ(rig.port->overflowCount, 6);
    EXPECT_EQ(rig.uartRegister(regLineStatus) & lsrDataReady, 0);
}

TEST(UartReceiveOverflow, DropsAndCountsAndReportsOnce)
{
    UartRig rig;
    rig.open(0, 10, 10);
    rig.receive(bytesOf("0123456789ABCDE"));
    EXPECT_EQ(rig.port->inCount, 10);
    EXPECT_EQ(rig.port->overflowCount, 5);
    std::uint8_t ch = 0;
    portTable().getChar(rig.port, ch);
    EXPECT_EQ(ch, '0');
    EXPECT_EQ(portStatus(), 12921);
    EXPECT_EQ(rig.port->overflowCount, 0);
    portTable().getChar(rig.port, ch);
    EXPECT_EQ(ch, '1');
    EXPECT_EQ(portStatus(), 0);
    rig.close();
}

// The 8259 takes the rising edge of the UART's line. On an 8250B, whose IER the routine
// leaves alone, a cause left pending keeps the line high and no edge comes again.
TEST(UartInterruptRoutine, ServesEveryPendingCauseBeforeItEnds)
{
    UartRig rig(rigWith(pc::UartModel::uart8250B));
    rig.open();
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    rig.line.feed({ 'r' });
    rig.line.inputs.dcd = false;
    rig.runWindows(1);
    pc::restoreInterrupts(flag);
    rig.runWindows(2);
    EXPECT_EQ(rig.port->inCount, 1);
    EXPECT_FALSE(serial::carrierDetect(rig.port));
    rig.receive(bytesOf("more"));
    EXPECT_EQ(rig.takeReceived(), bytesOf("rmore"));
    rig.close();
}

// Counts the writes of IER that the interrupt routine makes after its end of interrupt.
int interruptEnableWritesForOneCharacter(pc::UartModel model)
{
    UartRig rig(rigWith(model));
    rig.open();
    int writes = 0;
    rig.test.machine.io().setTrace([&](std::uint16_t port, std::uint8_t, pc::IoDirection direction) {
        if (port == com1Base + regInterruptEnable && direction == pc::IoDirection::write)
            ++writes;
    });
    rig.receive({ 'x' });
    rig.test.machine.io().setTrace(nullptr);
    EXPECT_EQ(rig.takeReceived(), (std::vector<std::uint8_t> { 'x' }));
    rig.close();
    return writes;
}

TEST(UartInterruptEnd, RewritesIerExceptOnAn8250B)
{
    EXPECT_EQ(interruptEnableWritesForOneCharacter(pc::UartModel::uart16450), 2);
    EXPECT_EQ(interruptEnableWritesForOneCharacter(pc::UartModel::uart8250B), 0);
}

} // namespace
