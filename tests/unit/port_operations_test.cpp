/*
 * Checks the port routines that work through the port table: waiting for the send buffer to drain,
 * the modem lines, carrier detection, option bits and the time needed to send. The fixture
 * installs the defaults and then puts simple functions in their place, which share file-level
 * variables with the tests. No real time passes: a wait moves on only when its abort function
 * advances the test clock.
 */
#include <gtest/gtest.h>

#include "pc/attachment.h"
#include "pc/pc.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"
#include "tests/unit/support/test_machine.h"

namespace {

using namespace serial;
using testing_support::TestMachine;

// Stand-ins for a device layer's entries, so the routines above the table can be watched.
struct ModemControlCall {
    bool dtr;
    bool rts;
};
ModemControlCall g_lastModemControl {};
std::uint8_t g_modemStatus = 0;

// Stores the lines in mcr as well as recording them, because the next setDtr or setRts takes the
// state of the other line from there. Both lines on gives 0x0B, with OUT2 set in each case.
void recordModemControl(PortRecord* port, bool dtr, bool rts)
{
    g_lastModemControl = { dtr, rts };
    port->mcr = static_cast<std::uint8_t>(0x08 | (dtr ? 1 : 0) | (rts ? 2 : 0));
}

std::uint8_t fixedModemStatus(PortRecord*)
{
    return g_modemStatus;
}

void countBuffers(
    PortRecord* port, std::uint16_t& inFree, std::uint16_t& outFree, std::uint16_t& inUsed, std::uint16_t& outUsed)
{
    inFree = static_cast<std::uint16_t>(port->inSize - port->inCount);
    outFree = static_cast<std::uint16_t>(port->outSize - port->outCount);
    inUsed = port->inCount;
    outUsed = port->outCount;
}

// The abort function takes no arguments, so it reaches the clock through this pointer. The fixture
// sets it for each test, and it is valid only while that fixture lives.
pc::ManualClock* g_clock = nullptr;
int g_abortPolls = 0;

// Time moves on one tick each time the wait polls, as it would while the port is busy.
bool tickOnAndGoOn()
{
    ++g_abortPolls;
    g_clock->advanceTicks(1);
    return false;
}

bool abortAtOnce()
{
    return true;
}

// The interrupt routine, as far as the drain wait sees it: one character goes each window.
class DrainingLine final : public pc::Attachment {
public:
    explicit DrainingLine(PortRecord& port)
        : m_port(port)
    {
    }
    // The check keeps the count from going below zero when pumping goes on after the buffer is
    // empty.
    void pump() override
    {
        if (m_port.outCount > 0)
            --m_port.outCount;
    }

private:
    PortRecord& m_port;
};

struct PortOperationsFixture : ::testing::Test {
    PortOperationsFixture()
    {
        // The defaults must go in first, or they would overwrite the entries set below.
        installPortDefaults();
        portTable().reportPortError = reportPortError;
        portTable().setModemControl = recordModemControl;
        portTable().getModemStatus = fixedModemStatus;
        portTable().bufferCounts = countBuffers;
        g_clock = &test.clock;
        g_abortPolls = 0;
        port.outSize = 1000;
        port.inSize = 1000;
        port.errorProc = noErrorProc;
        port.abortFunc = noAbort;
    }
    TestMachine test;
    PortRecord port;
};

TEST_F(PortOperationsFixture, DrainOfAnEmptyBufferReturnsAtOnce)
{
    // Any value other than zero will do here: the wait must clear an old status even when there is
    // nothing to wait for. The clock starts at tick 1000 and must not move.
    portStatus() = 12922;
    waitForDrain(&port, 100);
    EXPECT_EQ(portStatus(), 0);
    EXPECT_EQ(pc::biosTickCount(), 1000u);
}

// One character leaves at each pump and one tick passes at each poll, so the 40 characters are
// gone before the 100 ticks run out.
TEST_F(PortOperationsFixture, DrainEndsWhenTheBufferEmpties)
{
    DrainingLine line(port);
    test.machine.attach(line);
    port.outCount = 40;
    port.abortFunc = tickOnAndGoOn;
    waitForDrain(&port, 100);
    EXPECT_EQ(port.outCount, 0);
    EXPECT_EQ(portStatus(), 0);
}

// A wait of 100 ticks from tick 1000 still holds at 1100 and ends at 1101. The characters stay in
// the buffer.
TEST_F(PortOperationsFixture, HeldBufferTimesOutOnTheTickAfterTheWait)
{
    port.outCount = 5;
    port.abortFunc = tickOnAndGoOn;
    waitForDrain(&port, 100);
    EXPECT_EQ(portStatus(), portStatusCode::waitTimedOut + portStatusCode::reportedOffset);
    EXPECT_EQ(pc::biosTickCount(), 1101u);
    EXPECT_EQ(port.outCount, 5);
}

// The status carries the reporting offset unless the port asks for plain codes; the cause of the
// end is the same in both.
TEST_F(PortOperationsFixture, AbortEndsTheWaitAndIsReported)
{
    port.outCount = 5;
    port.abortFunc = abortAtOnce;
    waitForDrain(&port, 100);
    EXPECT_EQ(portStatus(), portStatusCode::waitAborted + portStatusCode::reportedOffset);
    port.plainStatusCodes = true;
    waitForDrain(&port, 100);
    EXPECT_EQ(portStatus(), portStatusCode::waitAborted);
}

// A timer of zero ticks has not run out in the tick it was set in, only in the next. This routine
// sets the plain code without the offset, and an abort ends the wait although the second timer
// still has ten ticks.
TEST_F(PortOperationsFixture, TimedOutOrAbortedSetsItsOwnCodes)
{
    TickTimer timer;
    setTimer(timer, 0);
    EXPECT_FALSE(timedOutOrAborted(&port, timer));
    test.clock.advanceTicks(1);
    EXPECT_TRUE(timedOutOrAborted(&port, timer));
    EXPECT_EQ(portStatus(), portStatusCode::waitTimedOut);
    setTimer(timer, 10);
    port.abortFunc = abortAtOnce;
    EXPECT_TRUE(timedOutOrAborted(&port, timer));
    EXPECT_EQ(portStatus(), portStatusCode::waitAborted);
}

TEST_F(PortOperationsFixture, OutputFreeIsTheSendBuffersRoom)
{
    port.outCount = 250;
    EXPECT_EQ(outputFree(&port), 750);
}

// The register goes from 0x0A to 0x0B, then 0x09 and 0x08: each call changes its own bit and
// passes the other line on unchanged.
TEST_F(PortOperationsFixture, DtrAndRtsEachKeepTheOtherLine)
{
    port.mcr = 0x0A; // OUT2 and RTS
    setDtr(&port, true);
    EXPECT_TRUE(g_lastModemControl.dtr);
    EXPECT_TRUE(g_lastModemControl.rts);
    setRts(&port, false);
    EXPECT_TRUE(g_lastModemControl.dtr);
    EXPECT_FALSE(g_lastModemControl.rts);
    setDtr(&port, false);
    EXPECT_FALSE(g_lastModemControl.dtr);
    EXPECT_FALSE(g_lastModemControl.rts);
}

// The caller gets all of 0x8B, while the port keeps only the bits under the mask: 0x8B and 0xF0
// give 0x80. Interrupts must be on again afterwards.
TEST_F(PortOperationsFixture, ModemStatusIsReturnedWholeAndKeptMasked)
{
    g_modemStatus = 0x8B; // DCD with change bits
    EXPECT_EQ(readModemStatus(&port, 0xF0), 0x8B);
    EXPECT_EQ(port.msr, 0x80);
    EXPECT_TRUE(pc::currentMachine().cpu().interruptsEnabled());
}

TEST_F(PortOperationsFixture, CarrierFollowsBitSevenOfTheModemStatus)
{
    g_modemStatus = 0x80;
    EXPECT_TRUE(carrierDetect(&port));
    g_modemStatus = 0x7F;
    EXPECT_FALSE(carrierDetect(&port));
}

// The device's own modem status, for a device layer's poll that reads it.
std::uint8_t g_deviceModemStatus = 0;
int g_modemStatusPolls = 0;

// Copies the device's status into the stored one, as a real poll would, so a test can let the two
// differ until the watch looks.
void pollDevice(PortRecord*)
{
    ++g_modemStatusPolls;
    g_modemStatus = g_deviceModemStatus;
}

// The interrupt routine keeps the stored status current where it runs; the watch reads
// the device only where it has not run since the last look.
TEST_F(PortOperationsFixture, TheWatchReadsTheDeviceOnlyWhereNoInterruptCameSinceItsLastLook)
{
    port.pollModemStatus = pollDevice;
    g_modemStatusPolls = 0;
    g_modemStatus = 0x80; // as stored when the port opened
    g_deviceModemStatus = 0x00; // the caller has hung up since
    EXPECT_FALSE(carrierDetectNow(&port));
    EXPECT_EQ(g_modemStatusPolls, 1);

    // The stored status says carrier again while the device still says none. The raised interrupt
    // count makes the watch believe the stored one, but only once: with no further interrupt the
    // next look polls and finds the carrier gone.
    g_modemStatus = 0x80;
    ++port.interruptsServed;
    EXPECT_TRUE(carrierDetectNow(&port)) << "an interrupt came: the stored status stands";
    EXPECT_EQ(g_modemStatusPolls, 1);
    EXPECT_FALSE(carrierDetectNow(&port));
    EXPECT_EQ(g_modemStatusPolls, 2);

    port.pollModemStatus = nullptr;
    g_modemStatus = 0x80;
    EXPECT_TRUE(carrierDetectNow(&port)) << "a device without a poll: the stored status";
}

// The two options cleared first are the bits 0x30. Clearing all sixteen bits afterwards still
// leaves the slave controller's bit.
TEST_F(PortOperationsFixture, ClearingOptionsNeverClearsTheSlavePicBit)
{
    port.options = defaultPortOptions | optSlavePic;
    clearPortOptions(&port, optRestoreOnClose | optDropLinesOnClose);
    EXPECT_EQ(port.options, (defaultPortOptions & ~0x30) | optSlavePic);
    clearPortOptions(&port, 0xFFFF);
    EXPECT_EQ(port.options, optSlavePic);
}

// At 300 baud 1000 characters of 10 bits take 33.3 seconds, or 606.9 ticks, rounded up to 607. At
// 9600 baud 96 characters of 11 bits take 0.11 seconds, just over 2 ticks, which makes 3. A rate
// of zero gives zero ticks, and the result stops at one day.
TEST(TicksToSendTest, AreTheLineTimeOfTheCharactersInBiosTicksRoundedUp)
{
    struct Case {
        std::int32_t baud;
        std::uint8_t parity, dataBits, stopBits;
        std::uint32_t characters;
        std::int32_t ticks;
    };
    // 18.2065 ticks a second; 8N1 is 10 bits a character, 7E2 11.
    const Case cases[] {
        { 300, 0, 8, 1, 1000, 607 }, // 33.3 seconds
        { 600, 0, 8, 1, 1000, 304 }, { 38400, 0, 8, 1, 1, 1 }, { 9600, 2, 7, 2, 96, 3 }, // 2.003 ticks
        { 110, 0, 8, 1, 0, 0 }, { 0, 0, 8, 1, 100, 0 }, // no rate known: nothing to wait for
        { 110, 0, 8, 1, 4000000, ticksPerDay }, // at most a day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " baud, " + std::to_string(c.characters));
        PortRecord port;
        port.baud = c.baud;
        port.parity = c.parity;
        port.dataBits = c.dataBits;
        port.stopBits = c.stopBits;
        EXPECT_EQ(ticksToSend(&port, c.characters), c.ticks);
    }
}

} // namespace
