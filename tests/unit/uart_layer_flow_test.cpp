/*
 * Checks software and hardware flow control of the UART layer in both directions: throttling the
 * other side as the receive buffer fills, and holding our own output when the other side asks. A
 * test turns flow control on through portTable(), feeds bytes or changes input lines on the rig,
 * lets the output drain, and compares the bytes sent, the output lines and the reported flow
 * state. The fixture opens a port with DTR and RTS raised; the parameterized tests open a rig of
 * their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"
#include "serial/uart_flow.h"
#include "tests/unit/support/uart_layer_test_rig.h"

namespace {

using serial::portStatus;
using serial::portTable;
using testing_support::UartRig;

constexpr std::uint8_t xon = 0x11;
constexpr std::uint8_t xoff = 0x13;
constexpr std::uint16_t bufferBytes = 200;

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return { text.begin(), text.end() };
}

// Dots, because they are neither XON nor XOFF and so just fill the buffer.
std::vector<std::uint8_t> filler(std::size_t count)
{
    return std::vector<std::uint8_t>(count, '.');
}

class UartFlow : public ::testing::Test {
protected:
    UartFlow()
    {
        rig.open(0, bufferBytes, bufferBytes);
        serial::setDtr(rig.port, true);
        serial::setRts(rig.port, true);
    }
    ~UartFlow() override { rig.close(); }

    // Reads until no more than count bytes are left in the receive buffer; when it already holds
    // that few, nothing is taken.
    void takeUntilWaiting(std::uint16_t count)
    {
        std::uint8_t ch = 0;
        while (rig.port->inCount > count)
            portTable().getChar(rig.port, ch);
    }

    void queue(const std::string& text)
    {
        for (char ch : text)
            portTable().putChar(rig.port, static_cast<std::uint8_t>(ch));
    }

    UartRig rig;
};

TEST_F(UartFlow, SendsXoffOnceAtTheThresholdAndXonOnceDrainedBelowTheOther)
{
    // Both thresholds are crossed strictly: 100 waiting bytes send nothing and the 101st sends
    // XOFF, 50 left send nothing and 49 send XON. The 20 bytes in between must not cause a second
    // XOFF.
    portTable().setSoftwareFlow(rig.port, true, 100, 50, serial::swFlowSendXoff);
    ASSERT_EQ(portStatus(), 0);
    EXPECT_EQ(portTable().softwareFlowState(rig.port), serial::flowNothingHeld);
    rig.receive(filler(100));
    EXPECT_TRUE(rig.line.sent.empty());
    rig.receive(filler(1));
    EXPECT_EQ(rig.line.sent, (std::vector<std::uint8_t> { xoff }));
    rig.receive(filler(20));
    EXPECT_EQ(rig.line.sent, (std::vector<std::uint8_t> { xoff }));
    EXPECT_EQ(portTable().softwareFlowState(rig.port), serial::flowReceivingThrottled);
    takeUntilWaiting(50);
    EXPECT_EQ(rig.line.sent, (std::vector<std::uint8_t> { xoff }));
    takeUntilWaiting(49);
    EXPECT_EQ(rig.line.sent, (std::vector<std::uint8_t> { xoff, xon }));
    EXPECT_EQ(portTable().softwareFlowState(rig.port), serial::flowNothingHeld);
}

TEST_F(UartFlow, ObeysXoffAndXonWithoutStoringThem)
{
    portTable().setSoftwareFlow(rig.port, true, 0, 0, serial::swFlowObeyXoff);
    ASSERT_EQ(portStatus(), 0);
    // XOFF stops our sending, not our receiving, so the b after it is still stored.
    rig.receive({ 'a', xoff, 'b' });
    EXPECT_EQ(portTable().softwareFlowState(rig.port), serial::flowSendingHeld);
    queue("held");
    rig.drainOutput();
    EXPECT_TRUE(rig.line.sent.empty());
    EXPECT_EQ(rig.port->outCount, 4);
    rig.receive({ xon });
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("held"));
    EXPECT_EQ(rig.takeReceived(), bytesOf("ab"));
    EXPECT_EQ(portTable().softwareFlowState(rig.port), serial::flowNothingHeld);
}

TEST_F(UartFlow, SetFlowCharsWithEqualCharactersResumesAndKeepsThePair)
{
    portTable().setSoftwareFlow(rig.port, true, 0, 0, serial::swFlowObeyXoff);
    rig.receive({ xoff });
    queue("go");
    rig.drainOutput();
    // Shows that go is really held; otherwise its arrival after the next call would prove nothing.
    ASSERT_TRUE(rig.line.sent.empty());
    // Equal characters could not tell stop from go. The call releases the held output but leaves
    // the old pair in place; the later call with Q and S does replace it.
    portTable().setFlowChars(rig.port, 'x', 'x', true);
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("go"));
    EXPECT_EQ(rig.port->xonChar, xon);
    EXPECT_EQ(rig.port->xoffChar, xoff);
    portTable().setFlowChars(rig.port, 'Q', 'S', false);
    rig.receive({ 'S' });
    queue("!");
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("go"));
    rig.receive({ 'Q' });
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("go!"));
}

TEST_F(UartFlow, CtsGatesSendingAndItsRiseResumes)
{
    rig.line.inputs.cts = false;
    // Lets the port run with CTS already low before flow control is turned on, so the gate has to
    // start out closed instead of seeing the line fall.
    rig.runWindows(2);
    portTable().setHardwareFlow(rig.port, true, 100, 50, serial::hwFlowCtsGates);
    ASSERT_EQ(portStatus(), 0);
    queue("wait");
    rig.drainOutput();
    EXPECT_TRUE(rig.line.sent.empty());
    EXPECT_EQ(rig.port->outCount, 4);
    EXPECT_EQ(portTable().hardwareFlowState(rig.port), serial::flowSendingHeld);
    // The rise alone must restart the output; no further byte is queued to push it.
    rig.line.inputs.cts = true;
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("wait"));
    EXPECT_EQ(portTable().hardwareFlowState(rig.port), serial::flowNothingHeld);
}

struct GateCase {
    // held is the expected outcome; cts and dsr are the input levels set before flow control is
    // turned on.
    const char* name;
    std::uint16_t options;
    bool cts;
    bool dsr;
    bool held;
};

class UartSendingGates : public ::testing::TestWithParam<GateCase> { };

TEST_P(UartSendingGates, HoldSendingUnlessEachGateHasItsLevel)
{
    const GateCase& c = GetParam();
    UartRig rig;
    rig.open();
    rig.line.inputs.cts = c.cts;
    rig.line.inputs.dsr = c.dsr;
    rig.runWindows(2);
    portTable().setHardwareFlow(rig.port, true, 100, 50, c.options);
    portTable().putChar(rig.port, 'g');
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent.empty(), c.held);
    EXPECT_EQ(portTable().hardwareFlowState(rig.port), c.held ? serial::flowSendingHeld : serial::flowNothingHeld);
    rig.close();
}

// A ReadyLow option turns the level round, so a low line lets bytes go and a high one holds them.
// With two gates a single wrong level is enough to hold. In the single-gate rows the other input
// has the opposite level, so a gate on the wrong line would show. Options that throttle receiving
// put no gate on sending.
INSTANTIATE_TEST_SUITE_P(UartLayer, UartSendingGates,
    ::testing::Values(GateCase { "ctsHigh", serial::hwFlowCtsGates, true, false, false },
        GateCase { "ctsLow", serial::hwFlowCtsGates, false, true, true },
        GateCase { "ctsReadyLowAndLow", serial::hwFlowCtsGates | serial::hwFlowCtsReadyLow, false, true, false },
        GateCase { "ctsReadyLowButHigh", serial::hwFlowCtsGates | serial::hwFlowCtsReadyLow, true, true, true },
        GateCase { "dsrHigh", serial::hwFlowDsrGates, false, true, false },
        GateCase { "dsrLow", serial::hwFlowDsrGates, true, false, true },
        GateCase { "dsrReadyLowAndLow", serial::hwFlowDsrGates | serial::hwFlowDsrReadyLow, true, false, false },
        GateCase { "bothNeedBoth", serial::hwFlowCtsGates | serial::hwFlowDsrGates, true, false, true },
        GateCase { "throttleOnlyNeverGates", serial::hwFlowRtsThrottles, false, false, false }),
    testing_support::CaseName {});

TEST_F(UartFlow, DropsRtsAtTheThresholdAndRaisesItBelowTheOther)
{
    portTable().setHardwareFlow(rig.port, true, 100, 50, serial::hwFlowRtsThrottles);
    ASSERT_EQ(portStatus(), 0);
    rig.receive(filler(100));
    EXPECT_TRUE(rig.line.rts);
    rig.receive(filler(1));
    EXPECT_FALSE(rig.line.rts);
    // Only RTS was chosen as the throttle, so DTR stays raised.
    EXPECT_TRUE(rig.line.dtr);
    EXPECT_EQ(portTable().hardwareFlowState(rig.port), serial::flowReceivingThrottled);
    takeUntilWaiting(50);
    EXPECT_FALSE(rig.line.rts);
    takeUntilWaiting(49);
    EXPECT_TRUE(rig.line.rts);
    EXPECT_EQ(portTable().hardwareFlowState(rig.port), serial::flowNothingHeld);
}

TEST_F(UartFlow, ALineWhoseReadyLevelIsLowRisesToThrottle)
{
    // With DtrReadyLow, low means ready, so the line starts low, rises at the 101st byte and falls
    // again at 49.
    serial::setDtr(rig.port, false);
    portTable().setHardwareFlow(
        rig.port, true, 100, 50, serial::hwFlowDtrThrottles | serial::hwFlowDtrReadyLow | serial::hwFlowCtsGates);
    rig.receive(filler(101));
    EXPECT_TRUE(rig.line.dtr);
    EXPECT_TRUE(rig.line.rts);
    rig.line.inputs.cts = false;
    rig.runWindows(2);
    // With CTS low this byte cannot leave, so sending is held while receiving is still throttled,
    // and the state reports both.
    portTable().putChar(rig.port, 'h');
    EXPECT_EQ(portTable().hardwareFlowState(rig.port), serial::flowBothHeld);
    takeUntilWaiting(49);
    EXPECT_FALSE(rig.line.dtr);
}

TEST_F(UartFlow, TurningHardwareFlowOffLeavesTheDroppedLinesDropped)
{
    portTable().setHardwareFlow(rig.port, true, 100, 50, serial::hwFlowRtsThrottles);
    rig.receive(filler(150));
    ASSERT_FALSE(rig.line.rts);
    // Turning flow control off neither raises RTS nor clears rxThrottled, and emptying the buffer
    // afterwards does not either.
    portTable().setHardwareFlow(rig.port, false, 0, 0, 0);
    EXPECT_EQ(portStatus(), 0);
    EXPECT_EQ(portTable().hardwareFlowState(rig.port), serial::flowOff);
    rig.takeReceived();
    EXPECT_FALSE(rig.line.rts);
    EXPECT_TRUE(rig.port->rxThrottled);
}

TEST_F(UartFlow, SoftwareFlowOffStopsObeying)
{
    portTable().setSoftwareFlow(rig.port, true, 0, 0, serial::swFlowObeyXoff);
    portTable().setSoftwareFlow(rig.port, false, 0, 0, 0);
    EXPECT_EQ(portTable().softwareFlowState(rig.port), serial::flowOff);
    rig.receive({ xoff });
    queue("on");
    rig.drainOutput();
    EXPECT_EQ(rig.line.sent, bytesOf("on"));
    // With flow control off, XOFF is ordinary data and reaches the reader.
    EXPECT_EQ(rig.takeReceived(), (std::vector<std::uint8_t> { xoff }));
}

struct FlowArgumentCase {
    const char* name;
    bool hardware;
    std::uint16_t offThreshold;
    std::uint16_t onThreshold;
    std::uint16_t options;
    std::uint16_t status;
};

class UartFlowArguments : public ::testing::TestWithParam<FlowArgumentCase> { };

TEST_P(UartFlowArguments, AreCheckedAndABadSetChangesNothing)
{
    const FlowArgumentCase& c = GetParam();
    UartRig rig;
    rig.open(0, bufferBytes, bufferBytes);
    if (c.hardware)
        portTable().setHardwareFlow(rig.port, true, c.offThreshold, c.onThreshold, c.options);
    else
        portTable().setSoftwareFlow(
            rig.port, true, c.offThreshold, c.onThreshold, static_cast<std::uint8_t>(c.options));
    EXPECT_EQ(portStatus(), c.status);
    std::uint8_t state = c.hardware ? portTable().hardwareFlowState(rig.port) : portTable().softwareFlowState(rig.port);
    // A refused call leaves flow control off, as it was after opening; an accepted one starts with
    // nothing held.
    EXPECT_EQ(state, c.status == 0 ? serial::flowNothingHeld : serial::flowOff);
    rig.close();
}

// For hardware flow the on threshold must be at least 10 and not above the off threshold, which
// may be as large as the buffer: 200 passes, 201 does not, and 10 with 10 passes. A bad threshold
// gives 18901, no option at all 18904. Software flow that just obeys XOFF uses no thresholds, so
// even 0 and 60000 are accepted.
INSTANTIATE_TEST_SUITE_P(UartLayer, UartFlowArguments,
    ::testing::Values(FlowArgumentCase { "hardwareNoOption", true, 100, 50, 0, 18904 },
        FlowArgumentCase { "hardwareOffAboveTheBuffer", true, bufferBytes + 1, 50, serial::hwFlowCtsGates, 18901 },
        FlowArgumentCase { "hardwareOffAtTheBuffer", true, bufferBytes, 50, serial::hwFlowCtsGates, 0 },
        FlowArgumentCase { "hardwareOffBelowTen", true, 9, 9, serial::hwFlowCtsGates, 18901 },
        FlowArgumentCase { "hardwareOnBelowTen", true, 100, 9, serial::hwFlowCtsGates, 18901 },
        FlowArgumentCase { "hardwareOnAboveOff", true, 100, 101, serial::hwFlowCtsGates, 18901 },
        FlowArgumentCase { "hardwareOnEqualsOff", true, 10, 10, serial::hwFlowCtsGates, 0 },
        FlowArgumentCase {
            "softwareSendingOffAboveTheBuffer", false, bufferBytes + 1, 50, serial::swFlowSendXoff, 18901 },
        FlowArgumentCase { "softwareSendingOnAboveOff", false, 100, 101, serial::swFlowSendXoff, 18901 },
        FlowArgumentCase { "softwareObeyingOnlyIsNotChecked", false, 0, 60000, serial::swFlowObeyXoff, 0 }),
    testing_support::CaseName {});

TEST(UartFlowReport, GoesToTheErrorProcedureInItsReportedForm)
{
    UartRig rig;
    rig.open();
    // Static, so that the lambda can reach it without a capture. It outlives the test, hence the
    // clear for a repeated run.
    static std::vector<std::uint16_t> seen;
    seen.clear();
    rig.port->errorProc = [](void*, std::uint16_t& code) { seen.push_back(code); };
    portTable().setHardwareFlow(rig.port, true, 100, 50, 0);
    // From here portStatus gives the code less 10000, 8901 for 18901, while the error procedure
    // still receives the full code.
    rig.port->plainStatusCodes = true;
    portTable().setHardwareFlow(rig.port, true, 5, 50, serial::hwFlowCtsGates);
    EXPECT_EQ(seen, (std::vector<std::uint16_t> { 18904, 18901 }));
    EXPECT_EQ(portStatus(), 8901);
    rig.close();
}

} // namespace
