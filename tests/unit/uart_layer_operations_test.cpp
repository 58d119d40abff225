/*
 * Runs the port operations against a UART on a test machine and compares what they leave behind:
 * the status code, the registers, the fields of the port record and the bytes the line saw. Most
 * calls go through portTable(), and the error procedure gathers its codes in g_reported, which is
 * shared by all tests and must be cleared before use. Nothing moves by itself: interrupts are
 * served when a test runs windows or an operation touches the machine, and time passes when the
 * clock is advanced or an attachment does it. Table-driven tests open their own rig, while the
 * others share a fixture with 10-byte buffers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "pc/attachment.h"
#include "pc/pc.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"
#include "serial/uart_flow.h"
#include "serial/uart_registers.h"
#include "tests/unit/support/passing_time.h"
#include "tests/unit/support/uart_layer_test_rig.h"

namespace {

using namespace serial::uart;
using serial::PortRecord;
using serial::portStatus;
using serial::portTable;
using testing_support::UartRig;
using testing_support::UartRigOptions;

constexpr std::uint8_t xon = 0x11;
constexpr std::uint8_t xoff = 0x13;

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return { text.begin(), text.end() };
}

// What a port's error procedure was called with.
std::vector<std::uint16_t> g_reported;
// Leaves the code as it came, although the reference would let an error procedure change it, so
// the status a test reads afterwards is the one the operation chose.
void recordReport(void*, std::uint16_t& code)
{
    g_reported.push_back(code);
}

// When on, moves the clock on a little at every interrupt window, as time passes on a
// real machine while a program polls.
class PassingTime final : public pc::Attachment {
public:
    explicit PassingTime(pc::ManualClock& clock)
        : m_clock(clock)
    {
    }
    // One millisecond a window is a small part of a BIOS tick, which lasts about 55 ms, so a
    // polling loop passes through many windows in one tick and cannot skip a tick.
    void pump() override
    {
        if (on)
            m_clock.advance(std::chrono::milliseconds(1));
    }
    // Off at first, so that other tests keep full control of the clock. A test that waits for a
    // time-out must turn it on, since a tick count that stands still would never end the wait.
    bool on = false;

private:
    pc::ManualClock& m_clock;
};

// The buffers hold only 10 bytes each way, so that a test can fill one, overflow it or go round
// its end with a short string.
class UartOperations : public ::testing::Test {
protected:
    UartOperations()
    {
        rig.open(0, 10, 10);
        // Cleared after the open and before the procedure is installed, so that a test finds only
        // its own reports. The port record is reached through rig.port, so the open has to come
        // first.
        g_reported.clear();
        rig.port->errorProc = recordReport;
        rig.test.machine.attach(time);
    }
    ~UartOperations() override { rig.close(); }

    std::uint8_t take()
    {
        std::uint8_t ch = 0;
        portTable().getChar(rig.port, ch);
        return ch;
    }

    // Holds output back by dropping CTS and making it gate sending. The windows let the interrupt
    // routine store the changed modem status before the gate goes on. From then on even the first
    // character stays in the buffer, until a test raises CTS again.
    void holdSending()
    {
        rig.line.inputs.cts = false;
        rig.runWindows(2);
        portTable().setHardwareFlow(rig.port, true, 10, 10, serial::hwFlowCtsGates);
    }

    UartRig rig;
    // Declared after the rig because it keeps a reference to the rig's clock. Members are
    // destroyed in reverse order, so the clock outlives it.
    PassingTime time { rig.test.clock };
};

struct BaudCase {
    const char* name;
    std::int32_t baud;
    std::uint16_t divisor;
};

class UartSetLineBaud : public ::testing::TestWithParam<BaudCase> { };

// Each byte of the divisor lands in its own latch register.
TEST_P(UartSetLineBaud, WritesTheDivisorOf115200DividedByTheRate)
{
    const BaudCase& c = GetParam();
    UartRig rig;
    rig.open();
    portTable().setLine(rig.port, c.baud, 0, 8, 1);
    EXPECT_EQ(portStatus(), 0);
    EXPECT_EQ(rig.divisorLatch(), c.divisor);
    // Stops the test here if the line heard no settings, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(rig.line.settingsHeard.empty());
    EXPECT_EQ(rig.line.settingsHeard.back().divisor, c.divisor);
    EXPECT_EQ(rig.port->baud, c.baud);
    rig.close();
}

// The divisor is 115200 divided by the rate, rounded down: 115200 / 110 is 1047.27, giving 1047.
// That is 0x0417, and 384 is 0x0180, so the first two rows have something in both latch bytes and
// would show them swapped or one missing. The other rows need only the low byte.
INSTANTIATE_TEST_SUITE_P(UartLayer, UartSetLineBaud,
    ::testing::Values(BaudCase { "b110", 110, 1047 }, BaudCase { "b300", 300, 384 }, BaudCase { "b2400", 2400, 48 },
        BaudCase { "b9600", 9600, 12 }, BaudCase { "b19200", 19200, 6 }, BaudCase { "b57600", 57600, 2 },
        BaudCase { "b115200", 115200, 1 }),
    testing_support::CaseName {});

// The expected LCR value is built from data bits less 5 in bits 0 and 1, a second stop bit in bit
// 2 and parity in bits 3 to 5. For e82 that is 0x03 + 0x04 + 0x18 = 0x1F.
struct FramingCase {
    const char* name;
    std::uint8_t parity;
    std::uint8_t dataBits;
    std::uint8_t stopBits;
    std::uint8_t lineControl;
};

class UartFraming : public ::testing::TestWithParam<FramingCase> { };

TEST_P(UartFraming, IsWrittenAndReadBack)
{
    const FramingCase& c = GetParam();
    UartRig rig;
    rig.open();
    // A rate of 0 asks for the framing alone, and the divisor stays as the open left it.
    portTable().setLine(rig.port, 0, c.parity, c.dataBits, c.stopBits);
    EXPECT_EQ(rig.uartRegister(regLineControl), c.lineControl);
    EXPECT_EQ(rig.port->lcr, c.lineControl);
    std::int32_t baud = 0;
    // The starting values lie outside every row, so a field that getLine failed to fill would not
    // match by chance.
    std::uint8_t parity = 9, dataBits = 0, stopBits = 0;
    portTable().getLine(rig.port, baud, parity, dataBits, stopBits, true);
    EXPECT_EQ(portStatus(), 0);
    EXPECT_EQ(baud, 9600) << "the UART's divisor, which a framing-only set leaves";
    EXPECT_EQ(parity, c.parity);
    EXPECT_EQ(dataBits, c.dataBits);
    EXPECT_EQ(stopBits, c.stopBits);
    rig.close();
}

INSTANTIATE_TEST_SUITE_P(UartLayer, UartFraming,
    ::testing::Values(FramingCase { "n81", 0, 8, 1, 0x03 }, FramingCase { "o71", 1, 7, 1, 0x0A },
        FramingCase { "e82", 2, 8, 2, 0x1F }, FramingCase { "m51", 3, 5, 1, 0x28 },
        FramingCase { "s62", 4, 6, 2, 0x3D }),
    testing_support::CaseName {});

// Codes outside their ranges are the caller's fault, but they must not open the divisor
// latch or start a break, which would leave the port deaf.
TEST(UartSetLineWithCodesOutOfRange, KeepsToTheFramingBits)
{
    UartRig rig;
    rig.open();
    for (std::uint8_t parity : { 5, 255 }) {
        for (std::uint8_t dataBits : { 0, 4, 9, 255 }) {
            // Data bits are coded as the count less 5, which goes wrong without a mask: 0 less 5
            // is 0xFB in a byte, with the divisor latch, break and parity bits all set. Parity
            // codes above 4 must come out as no parity.
            portTable().setLine(rig.port, 0, parity, dataBits, 3);
            EXPECT_EQ(rig.uartRegister(regLineControl) & (lcrDivisorLatch | lcrBreak | lcrParityMask), 0);
        }
    }
    // With the divisor latch open, the receive register's address would reach the divisor instead,
    // so a character that arrives shows that the latch is shut.
    rig.receive({ 'd' });
    EXPECT_EQ(rig.takeReceived(), (std::vector<std::uint8_t> { 'd' }));
    rig.close();
}

TEST(UartGetLine, ReadsParityNoneWheneverTheEnableBitIsClearAndDivisorZeroAs115200)
{
    UartRig rig;
    // The divisor shares its addresses with the data and interrupt enable registers and is reached
    // only while the latch bit is set. All of this is written before the open, which takes the
    // port's settings from the UART.
    rig.writeUartRegister(regLineControl, lcrDivisorLatch);
    rig.writeUartRegister(regDivisorLow, 0);
    rig.writeUartRegister(regDivisorHigh, 0);
    // Shuts the latch and sets 8 data bits, 1 stop bit and the two parity selection bits (0x30),
    // but not the enable bit (0x08). The selection bits must then count for nothing.
    rig.writeUartRegister(regLineControl, 0x33);
    rig.open();
    EXPECT_EQ(rig.port->baud, 115200);
    EXPECT_EQ(rig.port->parity, 0);
    EXPECT_EQ(rig.port->dataBits, 8);
    rig.close();
}

TEST_F(UartOperations, SetLineRefusesRatesOutsideTheRangeAndChangesNothing)
{
    // Sets a known state to compare with: divisor 48 and LCR 0x03. The refused calls below ask for
    // different framing as well, so one that applied its framing before checking the rate would be
    // noticed.
    portTable().setLine(rig.port, 2400, 0, 8, 1);
    // 109 and 115201 lie just outside the range, whose ends 110 and 115200 are accepted in the
    // baud table.
    for (std::int32_t baud : { 109, 115201, -9600 }) {
        portTable().setLine(rig.port, baud, 2, 7, 2);
        EXPECT_EQ(portStatus(), 18903) << baud;
        EXPECT_EQ(rig.divisorLatch(), 48);
        EXPECT_EQ(rig.uartRegister(regLineControl), 0x03);
        EXPECT_EQ(rig.port->baud, 2400);
        EXPECT_EQ(rig.port->dataBits, 8);
    }
    EXPECT_EQ(g_reported, (std::vector<std::uint16_t> { 18903, 18903, 18903 }));
    std::int32_t baud = 0;
    std::uint8_t parity = 0, dataBits = 0, stopBits = 0;
    portTable().getLine(rig.port, baud, parity, dataBits, stopBits, false);
    EXPECT_EQ(baud, 2400);
    EXPECT_EQ(dataBits, 8);
}

TEST_F(UartOperations, GetCharOnAnEmptyBufferGivesNoCharacter)
{
    // Starts as something other than 255, so that the 255 must come from getChar.
    std::uint8_t ch = 'q';
    portTable().getChar(rig.port, ch);
    EXPECT_EQ(ch, 255);
    EXPECT_EQ(portStatus(), 2922);
    // The error procedure is given 12922 where portStatus() shows 2922, so a caller has to compare
    // with a different number in each place.
    EXPECT_EQ(g_reported, (std::vector<std::uint16_t> { 12922 }));
}

struct ConditionCase {
    const char* name;
    std::uint8_t lineErrors;
    bool overflowed;
    std::uint16_t first;
    std::uint16_t second;
};

class UartReceiveConditions : public ::testing::TestWithParam<ConditionCase> { };

// Parity and framing errors cannot come from a test line, so they are put into the
// port's copy of the line status as the interrupt routine would have stored them.
TEST_P(UartReceiveConditions, AreReportedOneACallInTheirOrder)
{
    const ConditionCase& c = GetParam();
    UartRig rig;
    rig.open(0, 10, 10);
    // Twelve characters into a 10-byte buffer leave 0 to 9 waiting and two counted as dropped.
    rig.receive(bytesOf(c.overflowed ? "0123456789AB" : "01"));
    rig.port->lsr |= c.lineErrors;
    std::uint8_t ch = 0;
    portTable().getChar(rig.port, ch);
    EXPECT_EQ(ch, '0');
    EXPECT_EQ(portStatus(), c.first);
    portTable().getChar(rig.port, ch);
    EXPECT_EQ(ch, '1');
    EXPECT_EQ(portStatus(), c.second);
    EXPECT_EQ(rig.port->lsr & lsrLineErrors, 0);
    rig.close();
}

// Of several line errors only the foremost is reported, in the order overrun, parity, framing, and
// the call clears the others with it, so the second code is 0. Dropped characters are counted
// apart from the line status, so after a framing error they are still reported by the next call.
INSTANTIATE_TEST_SUITE_P(UartLayer, UartReceiveConditions,
    ::testing::Values(ConditionCase { "nothing", 0, false, 0, 0 },
        ConditionCase { "parityThenClear", lsrParityError, false, 12902, 0 },
        ConditionCase { "framing", lsrFramingError, false, 12903, 0 },
        ConditionCase { "overrunBeforeParity", lsrOverrun | lsrParityError, false, 12901, 0 },
        ConditionCase { "parityBeforeFraming", lsrParityError | lsrFramingError, false, 12902, 0 },
        ConditionCase { "overflowAlone", 0, true, 12921, 0 },
        ConditionCase { "framingBeforeOverflow", lsrFramingError, true, 12903, 12921 }),
    testing_support::CaseName {});

// A real overrun: a paced line brings characters at the line rate while interrupts are off.
TEST_F(UartOperations, ReportsAnOverrunBeforeDroppedCharacters)
{
    // Fills the buffer with ten characters and drops two, so that the overrun made below meets an
    // overflow already waiting.
    rig.receive(bytesOf("0123456789AB"));
    ASSERT_EQ(rig.port->overflowCount, 2);
    rig.line.pacedLine = true;
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    rig.line.feed({ 'y', 'z' });
    for (int character = 0; character < 2; ++character) {
        // Ten milliseconds is well over the time of one character at 9600 baud, so each pass
        // brings one in. Nobody reads 'y' while interrupts are off, and 'z' overwrites it.
        rig.test.clock.advance(std::chrono::milliseconds(10));
        rig.runWindows(1);
    }
    pc::restoreInterrupts(flag);
    rig.runWindows(2);
    EXPECT_NE(rig.port->lsr & lsrOverrun, 0);
    // The routine reads the surviving 'z' once interrupts are back, finds the buffer still full
    // and drops it: two from before and one now.
    EXPECT_EQ(rig.port->overflowCount, 3);
    take();
    EXPECT_EQ(portStatus(), 12901);
    take();
    EXPECT_EQ(portStatus(), 12921);
    take();
    EXPECT_EQ(portStatus(), 0);
    EXPECT_EQ(g_reported, (std::vector<std::uint16_t> { 12901, 12921 }));
}

// Sending a byte polls LSR, and that read takes the overrun from the UART before the
// interrupt routine sees it.
TEST_F(UartOperations, KeepsAnOverrunThatSendingReadFromTheUart)
{
    rig.line.pacedLine = true;
    pc::InterruptFlag flag = pc::saveAndDisableInterrupts();
    rig.line.feed({ 'y', 'z' });
    for (int character = 0; character < 2; ++character) {
        rig.test.clock.advance(std::chrono::milliseconds(10));
        rig.runWindows(1);
    }
    portTable().putChar(rig.port, 's');
    pc::restoreInterrupts(flag);
    rig.runWindows(2);
    // 'y' was lost in the overrun, so 'z' is the only character left to take, and the overrun is
    // reported with it.
    EXPECT_EQ(take(), 'z');
    EXPECT_EQ(portStatus(), 12901);
}

TEST_F(UartOperations, ReadLineStatusDiscardsErrorsNotYetReported)
{
    rig.receive({ 'p' });
    // Put into the port's copy only; the UART itself has no error. The read leaves the copy equal
    // to the status it returns, so the parity error is gone and the next getChar reports nothing.
    rig.port->lsr |= lsrParityError;
    std::uint8_t status = portTable().readLineStatus(rig.port);
    EXPECT_EQ(status & lsrLineErrors, 0);
    EXPECT_NE(status & lsrTransmitHoldingEmpty, 0);
    EXPECT_EQ(rig.port->lsr, status);
    EXPECT_EQ(take(), 'p');
    EXPECT_EQ(portStatus(), 0);
}

TEST_F(UartOperations, PeekCharLooksAheadAcrossTheBufferEndWithoutTaking)
{
    rig.receive(bytesOf("abcdefgh"));
    // Leaves 'g' and 'h'. With six more, fourteen characters have gone through a 10-byte buffer,
    // so the eight that wait run over its end.
    for (int i = 0; i < 6; ++i)
        take();
    rig.receive(bytesOf("ijklmn"));
    ASSERT_EQ(rig.port->inCount, 8);
    std::string peeked;
    for (std::uint16_t position = 1; position <= 8; ++position) {
        std::uint8_t ch = 0;
        portTable().peekChar(rig.port, ch, position);
        EXPECT_EQ(portStatus(), 0);
        peeked += static_cast<char>(ch);
    }
    EXPECT_EQ(peeked, "ghijklmn");
    EXPECT_EQ(rig.port->inCount, 8);
    // Positions count from 1 for the oldest character, so 0 and one more than the count are both
    // refused, as on an empty buffer.
    for (std::uint16_t position : { 0, 9 }) {
        std::uint8_t ch = 0;
        portTable().peekChar(rig.port, ch, position);
        EXPECT_EQ(ch, 255) << position;
        EXPECT_EQ(portStatus(), 2922) << position;
    }
    EXPECT_EQ(g_reported, (std::vector<std::uint16_t> { 12922, 12922 }));
    EXPECT_EQ(take(), 'g');
}

TEST_F(UartOperations, PutCharRefusesAFullSendBuffer)
{
    holdSending();
    for (char ch : std::string("0123456789"))
        portTable().putChar(rig.port, static_cast<std::uint8_t>(ch));
    EXPECT_EQ(portStatus(), 0);
    EXPECT_FALSE(portTable().transmitReady(rig.port));
    // The eleventh character is refused and not queued: it raises no count here, and it is missing
    // from what the line gets once CTS returns.
    portTable().putChar(rig.port, 'X');
    EXPECT_EQ(portStatus(), 12921);
    std::uint16_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    portTable().bufferCounts(rig.port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(outFree, 0);
    EXPECT_EQ(outUsed, 10);
    EXPECT_EQ(inFree, 10);
    EXPECT_EQ(inUsed, 0);
    EXPECT_EQ(serial::outputFree(rig.port), 0);
    rig.line.inputs.cts = true;
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("0123456789"));
    EXPECT_TRUE(portTable().transmitReady(rig.port));
}

TEST_F(UartOperations, UnbufferedPutCharWritesTheUartDirectly)
{
    rig.port->txBuffered = false;
    EXPECT_TRUE(portTable().transmitReady(rig.port));
    portTable().putChar(rig.port, 'u');
    EXPECT_EQ(portStatus(), 0);
    EXPECT_EQ(rig.port->outCount, 0);
    // The character is in the transmitter and not in the buffer, so drainOutput would have nothing
    // to wait for; the windows let the line take it.
    rig.runWindows(2);
    EXPECT_EQ(rig.line.sent, bytesOf("u"));
}

TEST_F(UartOperations, SendBreakSendsANulAndABreakAndPutsLcrBack)
{
    portTable().setLine(rig.port, 9600, 0, 8, 1);
    portTable().sendBreak(rig.port);
    EXPECT_EQ(portStatus(), 0);
    rig.runWindows(2);
    EXPECT_EQ(rig.line.breaksSent, 1);
    EXPECT_EQ(rig.line.sent, (std::vector<std::uint8_t> { 0 }));
    EXPECT_EQ(rig.uartRegister(regLineControl), 0x03);
}

// A line that takes nothing keeps the transmitter full: the break is given up once the
// UART has had time enough at the port's rate, with LCR as it was.
TEST(UartSendBreak, GivesUpOnATransmitterThatNeverEmpties)
{
    struct Case {
        const char* name;
        std::int32_t baud;
    };
    // The time allowed grows with the character time. Eighteen characters of 10 bits take about 19
    // ms at 9600 baud, less than one tick, but about 1.6 seconds, or 30 ticks, at 110 baud.
    const Case cases[] { { "9600 baud", 9600 }, { "110 baud", 110 } };
    UartRig rig;
    // The qualified name is needed because this file has a class of the same name, which has to be
    // switched on.
    testing_support::PassingTime time(rig.test.clock, 200000);
    rig.test.machine.attach(time);
    rig.open(0, 10, 10);
    g_reported.clear();
    rig.port->errorProc = recordReport;
    rig.line.acceptsBytes = false;
    for (char ch : std::string("stuck"))
        portTable().putChar(rig.port, static_cast<std::uint8_t>(ch));
    // Gives the transmitter time to take what it can from the buffer, so that it is full when the
    // break is asked for.
    rig.runWindows(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portTable().setLine(rig.port, c.baud, 0, 8, 1);
        g_reported.clear();
        std::uint32_t start = pc::biosTickCount();
        portTable().sendBreak(rig.port);
        std::uint32_t spent = pc::biosTickCount() - start;
        EXPECT_EQ(portStatus(), 12923);
        EXPECT_EQ(g_reported, (std::vector<std::uint16_t> { 12923 }));
        EXPECT_EQ(rig.uartRegister(regLineControl), 0x03);
        // Giving up must leave interrupts on as well, or the port would receive nothing more.
        EXPECT_TRUE(pc::currentMachine().cpu().interruptsEnabled());
        // Eighteen characters' time and a tick either side.
        EXPECT_LE(spent, static_cast<std::uint32_t>(serial::ticksToSend(rig.port, 18) + 3));
    }
    EXPECT_EQ(rig.line.breaksSent, 0);
    rig.close();
}

TEST_F(UartOperations, ModemControlWritesDtrAndRtsWithOut2)
{
    portTable().setModemControl(rig.port, true, false);
    // OUT2 stays set whatever DTR and RTS are, because on a PC it lets the UART's interrupt reach
    // the bus.
    EXPECT_EQ(rig.uartRegister(regModemControl), mcrDtr | mcrOut2);
    EXPECT_TRUE(rig.line.dtr);
    EXPECT_FALSE(rig.line.rts);
    // Changes the register behind the port's back. getModemControl must read the UART and bring
    // the stored copy up to date, and the variables below start with the opposite values to show
    // that it did.
    rig.writeUartRegister(regModemControl, mcrRts | mcrOut2);
    bool dtr = true, rts = false;
    portTable().getModemControl(rig.port, dtr, rts);
    EXPECT_FALSE(dtr);
    EXPECT_TRUE(rts);
    EXPECT_EQ(rig.port->mcr, mcrRts | mcrOut2);
}

TEST_F(UartOperations, FlushingInputRaisesThrottledLinesAndSendsXon)
{
    // Raised first so that the throttle has a line to drop and the flush has one to raise again.
    serial::setRts(rig.port, true);
    portTable().setHardwareFlow(rig.port, true, 10, 10, serial::hwFlowRtsThrottles);
    portTable().setSoftwareFlow(rig.port, true, 10, 10, serial::swFlowSendXoff);
    rig.receive(bytesOf("0123456789A"));
    ASSERT_FALSE(rig.line.rts);
    ASSERT_EQ(rig.line.sent, (std::vector<std::uint8_t> { xoff }));
    // Emptying the input has to undo both kinds of throttling, or the other end would wait for a
    // release that no later read brings.
    portTable().flushBuffers(rig.port, true, false);
    EXPECT_FALSE(portTable().charReady(rig.port));
    EXPECT_TRUE(rig.line.rts);
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, (std::vector<std::uint8_t> { xoff, xon }));
    rig.receive(bytesOf("new"));
    EXPECT_EQ(rig.takeReceived(), bytesOf("new"));
}

TEST_F(UartOperations, FlushingBothWhileSendingIsHeldDiscardsTheXonWithTheRest)
{
    portTable().setSoftwareFlow(rig.port, true, 10, 10, serial::swFlowSendXoff);
    rig.receive(bytesOf("0123456789A"));
    ASSERT_EQ(rig.line.sent, (std::vector<std::uint8_t> { xoff }));
    // Comes after the XOFF has gone out. From here on anything queued stays in the buffer,
    // including the XON that flushing the input calls for, and the output flush throws it away
    // together with 'q'.
    holdSending();
    portTable().putChar(rig.port, 'q');
    portTable().flushBuffers(rig.port, true, true);
    EXPECT_EQ(rig.port->outCount, 0);
    EXPECT_FALSE(rig.port->xoffSent);
    rig.line.inputs.cts = true;
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, (std::vector<std::uint8_t> { xoff }));
}

TEST_F(UartOperations, WaitForDrainEndsWhenTheBufferIsEmpty)
{
    time.on = true;
    // Nothing has been queued yet, so this checks that a wait on an empty buffer succeeds.
    serial::waitForDrain(rig.port, 100);
    EXPECT_EQ(portStatus(), 0);
    for (char ch : std::string("drained"))
        portTable().putChar(rig.port, static_cast<std::uint8_t>(ch));
    serial::waitForDrain(rig.port, 100);
    EXPECT_EQ(portStatus(), 0);
    EXPECT_EQ(rig.port->outCount, 0);
    // An empty buffer does not mean that the last character has left the transmitter, so the line
    // is given two more windows.
    rig.runWindows(2);
    EXPECT_EQ(rig.line.sent, bytesOf("drained"));
}

TEST_F(UartOperations, WaitForDrainTimesOutOnTheTickAfterItsLength)
{
    time.on = true;
    holdSending();
    portTable().putChar(rig.port, 'w');
    std::uint32_t start = pc::biosTickCount();
    serial::waitForDrain(rig.port, 5);
    std::uint32_t end = pc::biosTickCount();
    EXPECT_EQ(portStatus(), 12923);
    // A timer holds through its last tick and runs out on the next, so a wait of 5 ends when the
    // count has moved by 6. The character is still queued afterwards.
    EXPECT_EQ(end - start, 6u);
    EXPECT_EQ(rig.port->outCount, 1);
    EXPECT_EQ(g_reported, (std::vector<std::uint16_t> { 12923 }));
}

} // namespace
