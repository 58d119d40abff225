// A UART card on a bus of its own, register by register: detection, the THRE rule,
// interrupt causes, status registers, loopback, FIFOs, pacing, timed events and break.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/io_bus.h"
#include "pc/uart.h"
#include "pc/uart_timing.h"
#include "tests/unit/support/test_serial_line.h"
#include "tests/unit/support/uart_ports.h"

namespace {

using pc::UartModel;
using pc::UartRegister;
using testing_support::TestSerialLine;
using namespace testing_support::uart_ports;

// Read together, the two bits tell where characters wait: both set means the transmitter is idle,
// only the holding bit means the shift register is busy, and neither means that both are occupied.
constexpr std::uint8_t transmitterBits = pc::lsrTransmitHoldingEmpty | pc::lsrTransmitterEmpty;
constexpr pc::Nanoseconds oneNanosecond { 1 };

// Takes the place of the interrupt controller's input. It counts rising edges as well as keeping
// the level, because an edge-triggered controller notices a new interrupt only when the line has
// been low in between.
class LevelProbe final : public pc::IrqLine {
public:
    void setLevel(bool high) override
    {
        // Setting a line high that is high already is no new edge.
        if (high && !level)
            ++risingEdges;
        level = high;
    }
    bool level = false;
    int risingEdges = 0;
};

// A card on its own bus. Every access is followed by a step at the same moment, as the
// machine's interrupt window follows every port access.
struct Card {
    // The modem inputs are on the line before the UART is constructed. Signals present from the
    // start therefore count as levels and not as changes: with all four on, the first MSR read
    // gives F0h without delta bits.
    explicit Card(UartModel model = UartModel::uart16550A, pc::ModemInputs inputs = {})
        : line(withInputs(inputs))
        , uart(model, com1, irq, line)
    {
        uart.attachTo(bus);
    }
    // Lets the constructor prepare the line inside its initializer list, ahead of the UART that is
    // given it.
    static TestSerialLine withInputs(pc::ModemInputs inputs)
    {
        TestSerialLine line;
        line.inputs = inputs;
        return line;
    }

    std::uint8_t read(UartRegister reg)
    {
        // The value is taken before the step, so a byte or cause that the step brings in shows up
        // only in the next read.
        std::uint8_t value = bus.read(port(reg));
        settle();
        return value;
    }
    void write(UartRegister reg, std::uint8_t value)
    {
        bus.write(port(reg), value);
        settle();
    }
    void settle() { uart.step(clock.monotonic()); }
    // Moves the clock in one jump and steps once, however long the time is. Events that fell due
    // in between have to be caught up by that single step.
    void wait(pc::Nanoseconds time)
    {
        clock.advance(time);
        settle();
    }
    // The divisor registers share their ports with the data register and IER, so the latch bit
    // must be set before they are written and cleared afterwards. Divisor 0180h goes out as 80h
    // and then 01h. Left set, the latch bit would send the next THR write into the divisor.
    void setRate(std::uint16_t divisor, std::uint8_t lineControl)
    {
        write(lcr, pc::lcrDivisorLatch | lineControl);
        write(dll, static_cast<std::uint8_t>(divisor));
        write(dlm, static_cast<std::uint8_t>(divisor >> 8));
        write(lcr, lineControl);
    }
    // IER as given, OUT2 on so that the interrupt reaches the line.
    void enableInterrupts(std::uint8_t enable)
    {
        // Replaces the whole register, so DTR, RTS and loopback are switched off by this call.
        write(mcr, pc::mcrOut2);
        write(ier, enable);
    }
    // Reading IIR has a side effect: when it reports the THRE cause, it also clears it. The mask
    // drops the FIFO bits, so the result compares directly with the cause constants.
    std::uint8_t interruptCause() { return read(iir) & 0x0F; }
    // Does not look at the data-ready bit, so the caller must know that enough bytes are there.
    // The step after each read lets an unpaced line hand over its next byte, which is how a card
    // with a one-byte buffer can deliver a longer text.
    std::string readAll(int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += static_cast<char>(read(rbr));
        return text;
    }
    static std::uint16_t port(UartRegister reg) { return com1Port(reg); }

    // Members are constructed in this order. The UART comes last because it is given irq and line
    // and is attached to the bus, and so it is also the first to be destroyed.
    pc::ManualClock clock;
    pc::IoBus bus;
    LevelProbe irq;
    TestSerialLine line;
    pc::Uart uart;
};

// Detection as the serial library runs it on open: the presence tests, the scratch
// register, then FIFO control C1h and IIR bits 7-6.
enum DetectedType { noUart, type8250B, type16450, type16550, type16550A, unexpectedFifoBits };

// Restores IER and the scratch register where it has changed them, but reprograms FIFO control, so
// it is meant for a card whose FIFOs are not in use yet. A test that fails early returns before
// FCR is touched.
DetectedType detect(Card& card)
{
    // Bits that the registers leave unused must read zero. An address without a card reads FFh and
    // fails at the first comparison.
    bool looksPresent = (card.read(ier) & 0xF0) == 0 && (card.read(iir) & 0x30) == 0 && (card.read(mcr) & 0xE0) == 0;
    std::uint8_t savedIer = card.read(ier);
    card.write(ier, 0);
    bool ierWritable = card.read(ier) == 0;
    // Put back before the result is judged, so the early return leaves IER as it was found.
    card.write(ier, savedIer);
    if (!looksPresent || !ierWritable)
        return noUart;
    std::uint8_t savedScratch = card.read(scr);
    card.write(scr, 0xF0);
    // Only the 8250B lacks this register. It reads FFh here, so there is nothing to restore on
    // this path.
    if (card.read(scr) != 0xF0)
        return type8250B;
    card.write(scr, savedScratch);
    // The FIFO state must be read before C1h is written, since that write switches the FIFOs on
    // and hides whether they were on already.
    std::uint8_t before = card.read(iir);
    card.write(fcr, 0xC1);
    std::uint8_t after = card.read(iir);
    // Both bits set means the FIFOs were on, and they are then left on. Otherwise they are
    // switched off again, after the answer to the probe has been saved in "after".
    if ((before & 0xC0) != 0xC0) {
        card.write(fcr, 0x01);
        card.write(fcr, 0x00);
    }
    // An idle 16550A answers C1h, which shifts down to 3, and a 16550 answers 81h, which gives 2.
    // The value 1 fits no known type.
    switch (after >> 6) {
    case 0:
        return type16450;
    case 2:
        return type16550;
    case 3:
        return type16550A;
    default:
        return unexpectedFifoBits;
    }
}

TEST(UartDetectionTest, EachModelIsDetectedAsItsOwnType)
{
    struct Case {
        UartModel model;
        DetectedType expected;
    };
    for (Case c : { Case { UartModel::uart8250B, type8250B }, Case { UartModel::uart16450, type16450 },
             Case { UartModel::uart16550, type16550 }, Case { UartModel::uart16550A, type16550A } }) {
        Card card(c.model);
        EXPECT_EQ(detect(card), c.expected) << static_cast<int>(c.model);
        // Detection leaves FIFOs that were off switched off again.
        EXPECT_EQ(card.read(iir), pc::iirNoInterrupt) << static_cast<int>(c.model);
    }
}

// Writing all ones shows which bits exist. The presence tests in detect() rely on exactly these
// zero bits.
TEST(UartDetectionTest, UnusedRegisterBitsReadZero)
{
    Card card;
    card.write(ier, 0xFF);
    card.write(mcr, 0xFF);
    EXPECT_EQ(card.read(ier), 0x0F);
    EXPECT_EQ(card.read(mcr), 0x1F);
    EXPECT_EQ(card.read(iir) & 0x30, 0);
}

TEST(UartDetectionTest, The8250BHasNoScratchRegister)
{
    Card old(UartModel::uart8250B);
    old.write(scr, 0x5A);
    EXPECT_EQ(old.read(scr), 0xFF);
    Card newer(UartModel::uart16450);
    newer.write(scr, 0x5A);
    EXPECT_EQ(newer.read(scr), 0x5A);
}

// With the latch bit set, the low divisor byte goes to the port of THR and the high byte to that
// of IER. A card that missed the latch would transmit 80h and change IER from 05h to 01h.
TEST(UartRegisterTest, DivisorWritesNeitherTransmitNorChangeIer)
{
    Card card;
    card.write(ier, 0x05);
    card.setRate(0x0180, eightNoneOne);
    // Opening the latch again only to read the divisor changes no setting, so the line must not be
    // told a second time.
    card.write(lcr, pc::lcrDivisorLatch | eightNoneOne);
    EXPECT_EQ(card.read(dll), 0x80);
    EXPECT_EQ(card.read(dlm), 0x01);
    card.write(lcr, eightNoneOne);
    EXPECT_EQ(card.read(ier), 0x05);
    EXPECT_EQ(card.line.sentText(), "");
    // The line hears the finished setting once, not the half-written divisor.
    ASSERT_EQ(card.line.settingsHeard.size(), 1u);
    EXPECT_EQ(card.line.settingsHeard[0].divisor, 0x0180);
    EXPECT_EQ(card.line.settingsHeard[0].lineControl, eightNoneOne);
}

// The time is bits times divisor divided by 115200 seconds, rounded down to whole nanoseconds.
// Divisor 12 with 10 bits gives 1041666 ns. Five data bits with a start bit and 1.5 stop bits make
// 7.5 bits, hence 781250 ns.
TEST(UartTimingTest, CharacterTimeFollowsDivisorAndFraming)
{
    struct Case {
        std::uint16_t divisor;
        std::uint8_t lineControl;
        std::int64_t nanoseconds;
    };
    for (Case c : {
             Case { 12, 0x03, 1041666 }, // 9600 baud, 8N1: 10 bits
             Case { 1, 0x03, 86805 }, // 115200 baud
             Case { 0, 0x03, 5688888888 }, // divisor 0 counts 65536
             Case { 12, 0x1F, 1250000 }, // 8 data bits, parity, 2 stop bits: 12 bits
             Case { 12, 0x04, 781250 }, // 5 data bits with 1.5 stop bits
         }) {
        EXPECT_EQ(pc::uartCharacterTime(c.divisor, c.lineControl).count(), c.nanoseconds)
            << c.divisor << " " << int(c.lineControl);
    }
}

// The THRE rule.

TEST(UartThreTest, ThreIsNotLostWhenIirReportsAHigherPriorityCause)
{
    Card card;
    card.enableInterrupts(pc::ierReceivedData | pc::ierTransmitEmpty);
    card.line.feed("x");
    card.settle();
    // This read reports received data and so must leave the waiting THRE cause alone. Only a read
    // that reports THRE itself clears it, which the last two reads show.
    EXPECT_EQ(card.interruptCause(), pc::iirReceivedData);
    EXPECT_EQ(card.read(rbr), 'x');
    EXPECT_EQ(card.interruptCause(), pc::iirTransmitEmpty);
    EXPECT_EQ(card.interruptCause(), pc::iirNoInterrupt);
}

TEST(UartThreTest, EnablingThreWhileTheHoldingRegisterIsEmptyRaisesItAgain)
{
    Card card;
    card.enableInterrupts(pc::ierTransmitEmpty);
    EXPECT_EQ(card.irq.risingEdges, 1);
    EXPECT_EQ(card.interruptCause(), pc::iirTransmitEmpty);
    EXPECT_FALSE(card.irq.level);
    // The earlier IIR read has cleared the cause although THR stayed empty. Switching the enable
    // bit off and on raises it afresh, which lets a driver restart its sending without writing a
    // byte first.
    card.write(ier, 0);
    card.write(ier, pc::ierTransmitEmpty);
    EXPECT_EQ(card.irq.risingEdges, 2);
    EXPECT_EQ(card.interruptCause(), pc::iirTransmitEmpty);
}

TEST(UartThreTest, BackPressureHoldsTheByteInTheShiftRegister)
{
    Card card;
    // The line is unpaced, so the refusal is the only thing that can hold a character back.
    card.line.acceptsBytes = false;
    card.enableInterrupts(pc::ierTransmitEmpty);
    EXPECT_EQ(card.interruptCause(), pc::iirTransmitEmpty);
    // The first byte goes on into the shift register and waits there; THR is free again.
    card.write(thr, 'A');
    EXPECT_EQ(card.read(lsr) & transmitterBits, pc::lsrTransmitHoldingEmpty);
    EXPECT_EQ(card.interruptCause(), pc::iirTransmitEmpty);
    // The second waits in THR, and writing it ended the THRE cause.
    card.write(thr, 'B');
    EXPECT_EQ(card.interruptCause(), pc::iirNoInterrupt);
    // Time alone frees nothing: after ten character times both registers are still full. Once the
    // line accepts again, a single step sends both characters.
    card.wait(characterTime9600 * 10);
    EXPECT_EQ(card.read(lsr) & transmitterBits, 0);
    EXPECT_EQ(card.line.sentText(), "");
    card.line.acceptsBytes = true;
    card.settle();
    EXPECT_EQ(card.line.sentText(), "AB");
    EXPECT_EQ(card.read(lsr) & transmitterBits, transmitterBits);
    EXPECT_EQ(card.interruptCause(), pc::iirTransmitEmpty);
}

// Interrupt causes and their clearing.

TEST(UartInterruptTest, IirReportsCausesByPriorityAndEachReadClearsItsOwn)
{
    Card card;
    card.enableInterrupts(0x0F);
    // The modem change and the break arrive in the same step, so all four causes are pending
    // together and only their priority decides the order. The break also brings a 00h character,
    // which is the received-data cause that follows it.
    card.line.inputs.cts = true;
    card.line.breaksToDeliver = 1;
    card.settle();
    EXPECT_EQ(card.interruptCause(), pc::iirLineStatus);
    EXPECT_EQ(card.read(lsr) & pc::lsrBreak, pc::lsrBreak);
    EXPECT_EQ(card.interruptCause(), pc::iirReceivedData);
    EXPECT_EQ(card.read(rbr), 0x00);
    EXPECT_EQ(card.interruptCause(), pc::iirTransmitEmpty);
    // Unlike THRE, this cause is not ended by reading IIR. It stays until MSR is read on the next
    // line.
    EXPECT_EQ(card.interruptCause(), pc::iirModemStatus);
    EXPECT_EQ(card.read(msr) & pc::msrDeltaCts, pc::msrDeltaCts);
    EXPECT_EQ(card.interruptCause(), pc::iirNoInterrupt);
}

TEST(UartInterruptTest, RewritingIerGivesTheControllerANewEdge)
{
    Card card;
    card.enableInterrupts(pc::ierReceivedData);
    card.line.feed("ab");
    card.settle();
    EXPECT_EQ(card.irq.risingEdges, 1);
    // The two bytes are still unread, so the level would stay high and give no second edge.
    // Disabling the interrupt drops the line, and enabling it again raises it for the same data.
    card.write(ier, 0);
    EXPECT_FALSE(card.irq.level);
    card.write(ier, pc::ierReceivedData);
    EXPECT_TRUE(card.irq.level);
    EXPECT_EQ(card.irq.risingEdges, 2);
}

TEST(UartInterruptTest, Out2ConnectsTheInterruptToTheLine)
{
    Card card;
    card.write(ier, pc::ierReceivedData);
    card.line.feed("a");
    card.settle();
    // IIR shows the cause whether or not OUT2 is set. OUT2 only gates the way from the UART to the
    // interrupt line, and the last write drops it by setting DTR alone.
    EXPECT_EQ(card.interruptCause(), pc::iirReceivedData);
    EXPECT_FALSE(card.irq.level);
    card.write(mcr, pc::mcrOut2);
    EXPECT_TRUE(card.irq.level);
    card.write(mcr, pc::mcrDtr);
    EXPECT_FALSE(card.irq.level);
}

TEST(UartLineStatusTest, OneReadOfLsrClearsOverrunAndBreak)
{
    Card card;
    card.line.pacedLine = true;
    card.setRate(divisor9600, eightNoneOne);
    // The break is received first and fills the one-byte buffer with 00h. One character time later
    // "b" finds it unread, which sets overrun beside the break bit. Reading LSR clears both
    // conditions but leaves the data waiting.
    card.line.breaksToDeliver = 1;
    card.line.feed("b");
    card.settle();
    card.wait(characterTime9600);
    EXPECT_EQ(card.read(lsr), pc::lsrDataReady | pc::lsrOverrun | pc::lsrBreak | transmitterBits);
    EXPECT_EQ(card.read(lsr), pc::lsrDataReady | transmitterBits);
}

TEST(UartModemStatusTest, OneReadOfMsrClearsEveryDeltaAndTeriMarksOnlyTheFallOfRi)
{
    Card card(UartModel::uart16550A, pc::ModemInputs { true, true, true, true });
    EXPECT_EQ(card.read(msr), 0xF0);
    card.line.inputs = pc::ModemInputs {};
    card.settle();
    // All four inputs fell at once, so all four low bits are set, the one for RI because its fall
    // is what TERI records. When RI rises afterwards, only its level appears.
    EXPECT_EQ(card.read(msr), pc::msrDeltaBits);
    EXPECT_EQ(card.read(msr), 0x00);
    card.line.inputs.ri = true;
    card.settle();
    EXPECT_EQ(card.read(msr), pc::msrRi);
}

// Carrier is present from the start and raises nothing. Its loss sets the delta bit, which holds
// the interrupt until MSR is read.
TEST(UartModemStatusTest, CarrierLossRaisesTheModemStatusInterrupt)
{
    pc::ModemInputs connected;
    connected.dcd = true;
    Card card(UartModel::uart16550A, connected);
    card.enableInterrupts(pc::ierModemStatus);
    EXPECT_FALSE(card.irq.level);
    card.line.inputs.dcd = false;
    card.settle();
    EXPECT_TRUE(card.irq.level);
    EXPECT_EQ(card.interruptCause(), pc::iirModemStatus);
    EXPECT_EQ(card.read(msr), pc::msrDeltaDcd);
    EXPECT_FALSE(card.irq.level);
}

// Loopback.

TEST(UartLoopbackTest, EnteringAndLeavingLoopbackChangesTheModemInputs)
{
    Card card;
    // In loopback the outputs feed the inputs: RTS drives CTS, DTR drives DSR, OUT1 drives RI and
    // OUT2 drives DCD.
    card.write(mcr, pc::mcrLoopback | pc::mcrDtr | pc::mcrRts | pc::mcrOut1 | pc::mcrOut2);
    // CTS, DSR, RI and DCD all rose; RI rising leaves no TERI.
    EXPECT_EQ(card.read(msr), 0xF0 | pc::msrDeltaCts | pc::msrDeltaDsr | pc::msrDeltaDcd);
    // Dropping OUT1 lets RI fall, and that is what sets the trailing-edge bit.
    card.write(mcr, pc::mcrLoopback | pc::mcrDtr | pc::mcrRts | pc::mcrOut2);
    EXPECT_EQ(card.read(msr), pc::msrCts | pc::msrDsr | pc::msrDcd | pc::msrTrailingEdgeRi);
    // The inputs come from the line again, where all are off. Three of them fall, while RI was low
    // already and leaves no mark.
    card.write(mcr, pc::mcrDtr | pc::mcrRts | pc::mcrOut2);
    EXPECT_EQ(card.read(msr), pc::msrDeltaCts | pc::msrDeltaDsr | pc::msrDeltaDcd);
}

TEST(UartLoopbackTest, TransmittedBytesComeBackAndNothingReachesTheLine)
{
    Card card;
    card.write(mcr, pc::mcrDtr | pc::mcrRts);
    EXPECT_TRUE(card.line.dtr);
    // The line sees DTR and RTS go off although MCR still has both set. The same holds for the
    // break bit set below. Leaving loopback puts all of them on the line as the registers have
    // them.
    card.write(mcr, pc::mcrLoopback | pc::mcrDtr | pc::mcrRts);
    EXPECT_FALSE(card.line.dtr);
    EXPECT_FALSE(card.line.rts);
    card.write(lcr, eightNoneOne | pc::lcrBreak);
    EXPECT_FALSE(card.line.breakOn);
    // Bytes from outside are taken off the line and dropped, not kept until loopback ends.
    card.line.feed("far side");
    card.write(thr, 'L');
    EXPECT_EQ(card.read(lsr) & pc::lsrDataReady, pc::lsrDataReady);
    EXPECT_EQ(card.read(rbr), 'L');
    EXPECT_EQ(card.line.sentText(), "");
    // The far side's bytes never reach the cut-off receiver.
    EXPECT_EQ(card.read(lsr) & pc::lsrDataReady, 0);
    EXPECT_TRUE(card.line.incoming.empty());
    card.write(mcr, pc::mcrDtr | pc::mcrRts);
    EXPECT_TRUE(card.line.dtr);
    EXPECT_TRUE(card.line.breakOn);
}

TEST(UartLoopbackTest, LoopbackKeepsTheInterruptOffTheBus)
{
    Card card;
    card.write(ier, pc::ierReceivedData);
    // OUT2 is set, so loopback alone keeps the line low here. The cause stays pending and reaches
    // the line as soon as loopback is left.
    card.write(mcr, pc::mcrLoopback | pc::mcrOut2);
    card.write(thr, 'L');
    EXPECT_EQ(card.interruptCause(), pc::iirReceivedData);
    EXPECT_FALSE(card.irq.level);
    card.write(mcr, pc::mcrOut2);
    EXPECT_TRUE(card.irq.level);
}

// FIFOs.

TEST(UartFifoTest, ReceivedDataInterruptWaitsForTheTriggerLevel)
{
    struct Case {
        std::uint8_t control;
        int triggerBytes;
    };
    // The top two bits of FCR choose the level and bit 0 switches the FIFOs on.
    for (Case c : { Case { 0x01, 1 }, Case { 0x41, 4 }, Case { 0x81, 8 }, Case { 0xC1, 14 } }) {
        Card card;
        card.write(fcr, c.control);
        card.enableInterrupts(pc::ierReceivedData);
        // One byte short of the level, which for level 1 means none at all. The clock stands still
        // throughout, so a character time-out cannot be mistaken for the expected interrupt.
        card.line.feed(std::string(static_cast<std::size_t>(c.triggerBytes - 1), 'a'));
        card.settle();
        EXPECT_EQ(card.read(iir), pc::iirFifo16550A | pc::iirNoInterrupt) << c.triggerBytes;
        card.line.feed("b");
        card.settle();
        EXPECT_EQ(card.read(iir), pc::iirFifo16550A | pc::iirReceivedData) << c.triggerBytes;
        EXPECT_TRUE(card.irq.level) << c.triggerBytes;
    }
}

TEST(UartFifoTest, AnUnpacedLineFillsTheFifoAndKeepsTheRestWaiting)
{
    Card card;
    card.write(fcr, 0xC1);
    card.line.feed(std::string(20, 'z'));
    card.settle();
    // The FIFO takes 16 of the 20 bytes. The other four stay with the line and move up as reads
    // make room, so nothing is overrun.
    EXPECT_EQ(card.line.incoming.size(), 4u);
    EXPECT_EQ(card.readAll(16), std::string(16, 'z'));
    EXPECT_EQ(card.read(lsr) & pc::lsrOverrun, 0);
}

TEST(UartFifoTest, CharacterTimeoutComesFourCharacterTimesAfterTheLastActivity)
{
    Card card;
    card.setRate(divisor9600, eightNoneOne);
    card.write(fcr, 0xC1);
    card.enableInterrupts(pc::ierReceivedData);
    // Three bytes stay below the trigger level of 14, so only the time-out can report them.
    card.line.feed("abc");
    card.settle();
    card.wait(characterTime9600 * 4 - oneNanosecond);
    EXPECT_EQ(card.interruptCause(), pc::iirNoInterrupt);
    card.wait(oneNanosecond);
    EXPECT_EQ(card.interruptCause(), pc::iirCharacterTimeout);
    EXPECT_TRUE(card.irq.level);
    // Reading RBR ends the time-out and starts the timer again.
    EXPECT_EQ(card.read(rbr), 'a');
    EXPECT_EQ(card.interruptCause(), pc::iirNoInterrupt);
    card.wait(characterTime9600 * 3);
    // A character coming in starts it again as well.
    card.line.feed("d");
    card.settle();
    // Six character times have passed since the read but only three since "d", so the time-out
    // must still be off. One more completes the four.
    card.wait(characterTime9600 * 3);
    EXPECT_EQ(card.interruptCause(), pc::iirNoInterrupt);
    card.wait(characterTime9600);
    EXPECT_EQ(card.interruptCause(), pc::iirCharacterTimeout);
}

TEST(UartFifoTest, FifoClearBitsEmptyTheFifosAndDoNotStick)
{
    Card card;
    card.write(fcr, 0x01);
    card.line.feed("abc");
    card.settle();
    // The clear bit acts once. If it stayed in force, the "q" fed next would be lost too.
    card.write(fcr, 0x01 | pc::fcrClearReceive);
    EXPECT_EQ(card.read(lsr) & pc::lsrDataReady, 0);
    card.line.feed("q");
    card.settle();
    EXPECT_EQ(card.read(rbr), 'q');

    // With the line refusing, "A" moves into the shift register while "B" and "C" wait in the
    // FIFO. Clearing the FIFO drops those two, and "D" then follows "A" out.
    card.line.acceptsBytes = false;
    card.write(thr, 'A');
    card.write(thr, 'B');
    card.write(thr, 'C');
    EXPECT_EQ(card.read(lsr) & transmitterBits, 0);
    card.write(fcr, 0x01 | pc::fcrClearTransmit);
    // The shift register keeps its character.
    EXPECT_EQ(card.read(lsr) & transmitterBits, pc::lsrTransmitHoldingEmpty);
    card.line.acceptsBytes = true;
    card.write(thr, 'D');
    EXPECT_EQ(card.line.sentText(), "AD");
}

TEST(UartFifoTest, The16550ShowsTheFifoBitButWorksByteByByte)
{
    Card card(UartModel::uart16550);
    card.write(fcr, 0xC1);
    card.enableInterrupts(pc::ierReceivedData);
    card.line.feed("ab");
    card.settle();
    // C1h would ask for 14 bytes on a 16550A. This model raises the interrupt at the first byte
    // and holds just that one, leaving the second on the line.
    EXPECT_EQ(card.read(iir), pc::iirFifo16550 | pc::iirReceivedData);
    EXPECT_EQ(card.line.incoming.size(), 1u);
    EXPECT_EQ(card.readAll(2), "ab");
}

TEST(UartFifoTest, FifoControlIsIgnoredWithoutFifos)
{
    for (UartModel model : { UartModel::uart8250B, UartModel::uart16450 }) {
        Card card(model);
        card.write(fcr, 0xC1);
        EXPECT_EQ(card.read(iir), pc::iirNoInterrupt);
    }
}

// Pacing and overrun.

TEST(UartPacingTest, APacedLineOverrunsAnUnreadReceiveBuffer)
{
    // This model has no FIFO, so a single unread character is enough to cause an overrun.
    Card card(UartModel::uart16450);
    card.line.pacedLine = true;
    card.setRate(divisor9600, eightNoneOne);
    card.line.feed("ab");
    card.settle();
    // "a" arrived with the first step, so "b" is due exactly one character time later, and the
    // overrun must not show before that.
    card.wait(characterTime9600 - oneNanosecond);
    EXPECT_EQ(card.read(lsr) & pc::lsrOverrun, 0);
    card.wait(oneNanosecond);
    EXPECT_EQ(card.read(lsr) & pc::lsrOverrun, pc::lsrOverrun);
    // The new character overwrote the unread one.
    EXPECT_EQ(card.read(rbr), 'b');
}

// Seventeen characters meet a FIFO of 16. Here the newest is dropped and the stored ones survive,
// the opposite of the one-byte buffer, where the new character replaces the old.
TEST(UartPacingTest, APacedLineOverrunsAFullFifoAndLosesTheNewCharacter)
{
    Card card;
    card.line.pacedLine = true;
    card.setRate(divisor9600, eightNoneOne);
    card.write(fcr, 0x01);
    card.line.feed("0123456789abcdefX");
    for (int i = 0; i < 17; ++i)
        card.wait(characterTime9600);
    EXPECT_EQ(card.read(lsr) & pc::lsrOverrun, pc::lsrOverrun);
    EXPECT_EQ(card.readAll(16), "0123456789abcdef");
    EXPECT_EQ(card.read(lsr) & pc::lsrDataReady, 0);
}

// Without pacing the line holds back what the buffer cannot take, so ten idle character times do
// no harm.
TEST(UartPacingTest, AnUnpacedLineWaitsForTheProgramToRead)
{
    Card card(UartModel::uart16450);
    card.line.feed("abc");
    card.wait(characterTime9600 * 10);
    EXPECT_EQ(card.readAll(3), "abc");
    EXPECT_EQ(card.read(lsr) & pc::lsrOverrun, 0);
}

TEST(UartPacingTest, APacedLineSendsOneCharacterPerCharacterTime)
{
    Card card(UartModel::uart16450);
    card.line.pacedLine = true;
    card.setRate(divisor9600, eightNoneOne);
    // "A" moves straight into the shift register, which leaves THR free for "B" at the same
    // moment.
    card.write(thr, 'A');
    card.write(thr, 'B');
    card.wait(characterTime9600 - oneNanosecond);
    EXPECT_EQ(card.line.sentText(), "");
    card.wait(oneNanosecond);
    EXPECT_EQ(card.line.sentText(), "A");
    EXPECT_EQ(card.read(lsr) & transmitterBits, pc::lsrTransmitHoldingEmpty);
    card.wait(characterTime9600);
    EXPECT_EQ(card.line.sentText(), "AB");
    EXPECT_EQ(card.read(lsr) & transmitterBits, transmitterBits);
}

TEST(UartPacingTest, PacedSendingKeepsItsRateWhenStepsAreSparse)
{
    Card card;
    card.line.pacedLine = true;
    card.setRate(divisor9600, eightNoneOne);
    card.write(fcr, 0x01);
    for (char c : std::string("12345"))
        card.write(thr, static_cast<std::uint8_t>(c));
    // One step covers three character times and must send three characters. Each one is timed from
    // the end of the one before, so time already elapsed is not lost.
    card.wait(characterTime9600 * 3);
    EXPECT_EQ(card.line.sentText(), "123");
    card.wait(characterTime9600 * 2);
    EXPECT_EQ(card.line.sentText(), "12345");
}

// A paced stream keeps the line's rate when steps come between its characters: a
// character that was due while the receiver was busy counts from the end of the one
// before, not from the step that found it.
TEST(UartPacingTest, APacedLineBringsAStreamAtItsRateWhenStepsComeBetweenCharacters)
{
    Card card;
    card.line.pacedLine = true;
    card.setRate(divisor9600, eightNoneOne);
    // The FIFO must be on: up to ten characters pile up unread, which would overrun a one-byte
    // buffer.
    card.write(fcr, 0x01);
    card.line.feed("0123456789abcdef");
    card.settle();
    const pc::Nanoseconds stepTime = characterTime9600 * 3 / 5;
    for (int step = 0; step < 16; ++step)
        card.wait(stepTime);
    // Sixteen steps of 0.6 character times after the first character come to 9.6
    // character times: ten characters in all, where counting each from the step that
    // found it would give nine.
    EXPECT_EQ(card.line.incoming.size(), 6u);
    EXPECT_EQ(card.readAll(10), "0123456789");
}

TEST(UartPacingTest, AnIdleLinesFirstCharacterArrivesWhenTheLineBringsIt)
{
    Card card(UartModel::uart16450);
    card.line.pacedLine = true;
    card.setRate(divisor9600, eightNoneOne);
    // Idle time earns no credit. If it did, "y" would arrive together with "x" and overrun it.
    card.wait(characterTime9600 * 10);
    card.line.feed("xy");
    card.settle();
    EXPECT_EQ(card.read(rbr), 'x');
    // The next one comes a full character time after it, not sooner.
    card.wait(characterTime9600 - oneNanosecond);
    EXPECT_EQ(card.read(lsr) & pc::lsrDataReady, 0);
    card.wait(oneNanosecond);
    EXPECT_EQ(card.read(rbr), 'y');
}

// The idle wait sleeps until the UART's next timed event.

TEST(UartDeadlineTest, APacedTransmitterWakesAtTheEndOfEachCharacter)
{
    Card card(UartModel::uart16450);
    card.line.pacedLine = true;
    card.setRate(divisor9600, eightNoneOne);
    EXPECT_EQ(card.uart.nextDeadline(), std::nullopt);
    pc::Nanoseconds start = card.clock.monotonic();
    card.write(thr, 'A');
    card.write(thr, 'B');
    // Writing the second character does not move the deadline: it belongs to the one in the shift
    // register.
    EXPECT_EQ(card.uart.nextDeadline(), start + characterTime9600);
    card.wait(characterTime9600);
    // Counted from the end of the first character, so the deadlines stay on the line's own rhythm.
    EXPECT_EQ(card.uart.nextDeadline(), start + characterTime9600 * 2);
    card.wait(characterTime9600);
    EXPECT_EQ(card.line.sentText(), "AB");
    EXPECT_EQ(card.uart.nextDeadline(), std::nullopt);
}

TEST(UartDeadlineTest, NoTimedEventWhileUnpacedOrHeldBackByTheFarSide)
{
    Card unpaced;
    // Without pacing the character leaves at once, so no end of transmission is left to wait for.
    unpaced.write(thr, 'A');
    EXPECT_EQ(unpaced.uart.nextDeadline(), std::nullopt);

    Card held(UartModel::uart16450);
    held.line.pacedLine = true;
    held.line.acceptsBytes = false;
    held.setRate(divisor9600, eightNoneOne);
    held.write(thr, 'A');
    held.wait(characterTime9600);
    // The far side refused the character: only the host can free the line now.
    EXPECT_EQ(held.uart.nextDeadline(), std::nullopt);
}

TEST(UartDeadlineTest, TheCharacterTimeOutAndAPacedReceiverHaveTheirMoments)
{
    Card card;
    card.setRate(divisor9600, eightNoneOne);
    card.write(fcr, 0xC1);
    // Three bytes stay below the trigger level, so the next event is the time-out, four character
    // times after they came in.
    card.line.feed("abc");
    card.settle();
    pc::Nanoseconds received = card.clock.monotonic();
    EXPECT_EQ(card.uart.nextDeadline(), received + characterTime9600 * 4);
    card.wait(characterTime9600 * 4);
    // The time-out is set: nothing more to wait for until the program reads.
    EXPECT_EQ(card.uart.nextDeadline(), std::nullopt);
    // Moves the read away from the moment of the time-out, so the new deadline is seen to count
    // from the read.
    card.wait(characterTime9600);
    card.read(rbr);
    EXPECT_EQ(card.uart.nextDeadline(), card.clock.monotonic() + characterTime9600 * 4);

    Card paced(UartModel::uart16450);
    paced.line.pacedLine = true;
    paced.setRate(divisor9600, eightNoneOne);
    paced.line.feed("xy");
    paced.settle();
    // "x" has arrived and "y" is due one character time later. Without a FIFO there is no time-out
    // to compete with it.
    EXPECT_EQ(paced.uart.nextDeadline(), paced.clock.monotonic() + characterTime9600);
}

TEST(UartBreakTest, BreakGoesOutAndComesIn)
{
    Card card;
    card.write(lcr, eightNoneOne | pc::lcrBreak);
    EXPECT_TRUE(card.line.breakOn);
    card.write(lcr, eightNoneOne);
    EXPECT_FALSE(card.line.breakOn);

    // Only the line-status interrupt is enabled, so reading LSR drops the line even though the 00h
    // character is still waiting in the receiver.
    card.enableInterrupts(pc::ierLineStatus);
    card.line.breaksToDeliver = 1;
    card.settle();
    EXPECT_TRUE(card.irq.level);
    EXPECT_EQ(card.interruptCause(), pc::iirLineStatus);
    EXPECT_EQ(card.read(lsr) & (pc::lsrBreak | pc::lsrDataReady), pc::lsrBreak | pc::lsrDataReady);
    EXPECT_FALSE(card.irq.level);
    EXPECT_EQ(card.read(rbr), 0x00);
}

// Through a loopback plug the card's own break comes back as the line held at space. Only a
// space of a whole character time or more is a break; a driver's probe that sets LCR's break
// bit for a couple of microseconds leaves no trace.
TEST(UartBreakTest, OnlyASpaceOfAWholeCharacterTimeIsReceivedAsABreak)
{
    struct Case {
        const char* name;
        pc::Nanoseconds held;
        bool isBreak;
    };
    const Case cases[] {
        { "a probe's 2 us", std::chrono::microseconds(2), false },
        { "just short of a character", characterTime9600 - oneNanosecond, false },
        { "a character time", characterTime9600, true },
        { "many character times", characterTime9600 * 25, true },
    };
    for (const Case& c : cases) {
        Card card;
        card.line.loopsBreak = true;
        card.setRate(divisor9600, eightNoneOne);
        card.write(fcr, 0x01);
        // Both interrupts are enabled, so a break or a stray character alike would raise the line.
        // Cases that are too short must leave it low.
        card.enableInterrupts(pc::ierLineStatus | pc::ierReceivedData);
        card.write(lcr, eightNoneOne | pc::lcrBreak);
        card.wait(c.held);
        card.write(lcr, eightNoneOne);
        // Waiting on after the release shows that a space cut short does not turn into a break
        // later.
        card.wait(characterTime9600);
        std::uint8_t expectedStatus = c.isBreak ? pc::lsrBreak | pc::lsrDataReady : 0;
        EXPECT_EQ(card.irq.level, c.isBreak) << c.name;
        EXPECT_EQ(card.read(lsr) & (pc::lsrBreak | pc::lsrDataReady), expectedStatus) << c.name;
        if (c.isBreak) {
            EXPECT_EQ(card.read(rbr), 0x00) << c.name;
            // One break character however long the space lasted.
            EXPECT_EQ(card.read(lsr) & (pc::lsrBreak | pc::lsrDataReady), 0) << c.name;
        }
    }
}

TEST(UartDeadlineTest, ASpaceHeldOnTheLineWakesTheMachineWhenItBecomesABreak)
{
    Card card;
    card.line.loopsBreak = true;
    card.setRate(divisor9600, eightNoneOne);
    card.write(lcr, eightNoneOne | pc::lcrBreak);
    // A space becomes a break after one character time, so that is when the machine has to wake.
    // Once the break is recorded, holding the line longer brings no further event.
    EXPECT_EQ(card.uart.nextDeadline(), card.clock.monotonic() + characterTime9600);
    card.wait(characterTime9600);
    EXPECT_EQ(card.uart.nextDeadline(), std::nullopt);
}

// The break belongs to its character in the FIFO: clearing the receive FIFO takes both.
TEST(UartBreakTest, ClearingTheReceiveFifoClearsTheBreakItHeld)
{
    Card card;
    card.write(fcr, 0x01);
    card.line.breaksToDeliver = 1;
    card.settle();
    // Bit 0 is written along with the clear bit to keep the FIFOs on, so the clearing alone
    // accounts for the missing break and data bits.
    card.write(fcr, pc::fcrEnable | pc::fcrClearReceive);
    EXPECT_EQ(card.read(lsr) & (pc::lsrBreak | pc::lsrDataReady), 0);
    EXPECT_EQ(card.interruptCause(), pc::iirNoInterrupt);
}

} // namespace
