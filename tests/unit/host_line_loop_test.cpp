/*
 * Sends bytes, modem outputs and breaks into a loopback plug and reads them back from the same
 * object. Bytes wait in the plug in order, up to a limit past which it refuses more, while modem
 * levels and the break can be read as soon as they are set. Each test builds its own plug, so
 * nothing carries over from one to the next.
 */
#include <gtest/gtest.h>

#include "host/line/line_loop.h"

namespace {

struct Wiring {
    bool dtr;
    bool rts;
    pc::ModemInputs inputs;
};

// DTR drives DSR and DCD, RTS drives CTS, as in a standard loopback plug.
const Wiring wirings[] = {
    { false, false, { .cts = false, .dsr = false, .ri = false, .dcd = false } },
    { true, false, { .cts = false, .dsr = true, .ri = false, .dcd = true } },
    { false, true, { .cts = true, .dsr = false, .ri = false, .dcd = false } },
    { true, true, { .cts = true, .dsr = true, .ri = false, .dcd = true } },
};

TEST(HostLineLoopTest, TheModemOutputsComeBackAsTheWiredInputs)
{
    host::LoopbackPlug plug({});
    // One plug goes through all the rows, so each row must also replace the levels of the one
    // before: from the second row to the third, DSR and DCD have to fall while CTS rises.
    for (const Wiring& wiring : wirings) {
        plug.setModemOutputs(wiring.dtr, wiring.rts);
        pc::ModemInputs inputs = plug.modemInputs();
        EXPECT_EQ(inputs.cts, wiring.inputs.cts) << "DTR " << wiring.dtr << " RTS " << wiring.rts;
        EXPECT_EQ(inputs.dsr, wiring.inputs.dsr) << "DTR " << wiring.dtr << " RTS " << wiring.rts;
        EXPECT_EQ(inputs.ri, wiring.inputs.ri) << "DTR " << wiring.dtr << " RTS " << wiring.rts;
        EXPECT_EQ(inputs.dcd, wiring.inputs.dcd) << "DTR " << wiring.dtr << " RTS " << wiring.rts;
        EXPECT_EQ(plug.modemOutputs().dtr, wiring.dtr);
        EXPECT_EQ(plug.modemOutputs().rts, wiring.rts);
    }
}

TEST(HostLineLoopTest, WhatIsSentComesBackInOrder)
{
    host::LoopbackPlug plug({});
    for (std::uint8_t byte : { 0x00, 0x41, 0xFF, 0x0D })
        EXPECT_TRUE(plug.transmitByte(byte));
    EXPECT_EQ(plug.receiveByte(), 0x00);
    EXPECT_EQ(plug.receiveByte(), 0x41);
    EXPECT_EQ(plug.receiveByte(), 0xFF);
    EXPECT_EQ(plug.receiveByte(), 0x0D);
    // The optional tells an empty plug from a zero byte: the first read gave 0x00, this one gives
    // no value.
    EXPECT_EQ(plug.receiveByte(), std::nullopt);
}

TEST(HostLineLoopTest, AFullPlugHoldsTheTransmitterUntilTheReceiverTakesAByte)
{
    host::LoopbackPlug plug({});
    // The cast wraps at 256, but the first byte is 0x00 whatever the limit is, and that is the
    // byte the first read takes.
    for (std::size_t i = 0; i < host::loopbackLimitBytes; ++i)
        ASSERT_TRUE(plug.transmitByte(static_cast<std::uint8_t>(i)));
    EXPECT_FALSE(plug.transmitByte('x'));
    EXPECT_EQ(plug.receiveByte(), 0x00);
    EXPECT_TRUE(plug.transmitByte('x'));
}

// The plug only wires the output to the input; the UART's receiver times the space and
// decides whether it was a break.
TEST(HostLineLoopTest, TheInputIsHeldAtSpaceForAsLongAsABreakIsSent)
{
    host::LoopbackPlug plug({});
    EXPECT_FALSE(plug.heldAtSpace());
    plug.setBreak(true);
    EXPECT_TRUE(plug.heldAtSpace());
    // Read twice, because the space is a level that reading does not clear.
    EXPECT_TRUE(plug.heldAtSpace());
    EXPECT_FALSE(plug.takeBreak());
    plug.setBreak(false);
    EXPECT_FALSE(plug.heldAtSpace());
}

TEST(HostLineLoopTest, PacingFollowsTheOption)
{
    EXPECT_FALSE(host::LoopbackPlug({}).paced());
    EXPECT_TRUE(host::LoopbackPlug({ .pace = true }).paced());
}

} // namespace
