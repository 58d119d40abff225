#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "doorkit/door_frame.h"
#include "pc/pc.h"
#include "tests/unit/support/door_uart_rig.h"

namespace {

using testing_support::DoorUartRig;
using testing_support::DoorUartRigOptions;

constexpr std::size_t queued = 1000;
constexpr const char* ansiReset = "\x1B[0m";
constexpr std::uint32_t firstWaitTicks = 100;

DoorUartRigOptions pacedAt(std::int32_t baud, bool ansi = true)
{
    DoorUartRigOptions options;
    options.baud = baud;
    options.paced = true;
    options.ansi = ansi;
    return options;
}

// At 300 baud the first 100 ticks carry 165 of the 1000 characters; the end used to close
// the port on the rest.
TEST(DoorShutdownWaitTest, ASlowLineGetsEverythingQueuedAndAnAnsiCallerTheReset)
{
    struct Case {
        const char* name;
        std::int32_t baud;
        bool paced;
        bool ansi;
    };
    const Case cases[] {
        { "300 baud, ANSI", 300, true, true },
        { "600 baud, ASCII", 600, true, false },
        { "1200 baud, ANSI", 1200, true, true },
        { "38400 baud unpaced, ASCII", 38400, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorUartRigOptions options = pacedAt(c.baud, c.ansi);
        options.paced = c.paced;
        DoorUartRig rig(options);
        rig.sendToCaller(queued);
        ASSERT_EQ(rig.run(doorkit::endDoorSession), std::nullopt);
        rig.letTheUartFinish();
        std::string expected = std::string(queued, 'x') + (c.ansi ? ansiReset : "");
        EXPECT_EQ(rig.sentText(), expected);
        EXPECT_TRUE(rig.log.lines.empty());
        EXPECT_EQ(rig.session().sessionPort, nullptr);
    }
}

TEST(DoorShutdownWaitTest, PastTheFirstHundredTicksTheEndWaitsOnlyWhileTheCallersTimeLasts)
{
    DoorUartRig rig(pacedAt(300));
    rig.session().dropFile.setSecondsAllowed(3);
    rig.sendToCaller(queued);
    std::uint32_t endStarted = pc::biosTickCount();
    ASSERT_EQ(rig.run(doorkit::endDoorSession), std::nullopt);
    EXPECT_GE(rig.ticksSince(endStarted), firstWaitTicks);
    EXPECT_LE(rig.ticksSince(endStarted), firstWaitTicks + 3);
    EXPECT_LT(rig.sentText().size(), 250u);
}

// The caller hangs up two seconds (37 ticks) from now.
void hangUpInTwoSeconds(DoorUartRig& rig)
{
    pc::Nanoseconds start = rig.machine.clock.monotonic();
    rig.time.onPump = [&rig, start] {
        if (rig.machine.clock.monotonic() - start >= std::chrono::seconds(2))
            rig.line.inputs.dcd = false;
    };
}

TEST(DoorShutdownWaitTest, AHangUpEndsTheWaitAtOnce)
{
    DoorUartRig rig(pacedAt(300));
    rig.sendToCaller(queued);
    std::uint32_t endStarted = pc::biosTickCount();
    hangUpInTwoSeconds(rig);
    ASSERT_EQ(rig.run(doorkit::endDoorSession), std::nullopt);
    // Two seconds are 37 ticks.
    EXPECT_LE(rig.ticksSince(endStarted), 37u + 2);
    EXPECT_TRUE(rig.log.lines.empty()) << "a caller who has gone is no fault of the port";
}

// Where the port's interrupt never comes, nothing moves and the stored modem status
// keeps the carrier: the end's wait still sees the caller hang up.
TEST(DoorShutdownWaitTest, AHangUpEndsTheWaitAtOnceWhenThePortsInterruptNeverComes)
{
    DoorUartRigOptions options;
    options.cardIrq = 5;
    DoorUartRig rig(options);
    rig.sendToCaller(queued);
    std::uint32_t endStarted = pc::biosTickCount();
    hangUpInTwoSeconds(rig);
    ASSERT_EQ(rig.run(doorkit::endDoorSession), std::nullopt);
    EXPECT_LE(rig.ticksSince(endStarted), 37u + 2);
    EXPECT_EQ(rig.carrierLostWrittenBack(), 0) << "the caller was there when the record went back";
    EXPECT_TRUE(rig.log.lines.empty()) << "a caller who has gone is no fault of the port";
}

// The door file's carrierLost and the end reason the session log is written from come
// from the one look at the carrier: a door whose listing ran on into a line that had
// already lost its caller ends as carrier lost, not as normal; an end with a cause of its
// own keeps it, with carrierLost in the door file.
TEST(DoorShutdownEndTest, ACallerGoneAtTheEndIsTheSessionsEndInTheDoorFileAndTheEndReason)
{
    struct Case {
        const char* name;
        doorkit::SessionEnd endingFor;
        bool carrierHeld;
        doorkit::SessionEnd ended;
    };
    const Case cases[] {
        { "the listing shown, the caller gone", doorkit::endNormal, false, doorkit::endCarrierLost },
        { "time up, the caller gone", doorkit::endTimeUp, false, doorkit::endTimeUp },
        { "inactivity, the caller gone", doorkit::endInactivity, false, doorkit::endInactivity },
        { "the hang-up key, the caller gone", doorkit::endHangUpKey, false, doorkit::endHangUpKey },
        { "a break, the caller gone: the signal names the end", doorkit::endBreak, false, doorkit::endBreak },
        { "the listing shown, the caller there", doorkit::endNormal, true, doorkit::endNormal },
        { "time up, the caller there", doorkit::endTimeUp, true, doorkit::endTimeUp },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorUartRig rig;
        rig.sendToCaller(40);
        rig.line.inputs.dcd = c.carrierHeld;
        rig.session().endReason = c.endingFor;
        ASSERT_EQ(rig.run(doorkit::endDoorSession), std::nullopt);
        EXPECT_EQ(static_cast<int>(rig.session().endReason), static_cast<int>(c.ended));
        EXPECT_EQ(rig.carrierLostWrittenBack(), c.carrierHeld ? 0 : 1);
    }
}

// The door still ends as it did, but the sysop is told, and only the sysop.
TEST(DoorShutdownWaitTest, OutputThatNeverMovesIsReportedToTheBbsLog)
{
    struct Case {
        const char* name;
        int cardIrq;
        bool lineTakesBytes;
        std::string report;
    };
    const Case cases[] {
        // The shift register and the FIFO took one character each; the reset found no room.
        { "a caller who takes nothing", 4, false,
            "\xFE 998 characters never reached the caller: the line took none of them." },
        // The one character the program wrote itself went; the reset found no room.
        { "a card on another IRQ", 5, true,
            "\xFE 999 characters never reached the caller: COM1's interrupt never came. Check its IRQ and vector "
            "first." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorUartRigOptions options;
        options.cardIrq = c.cardIrq;
        DoorUartRig rig(options);
        rig.line.acceptsBytes = c.lineTakesBytes;
        rig.sendToCaller(queued);
        ASSERT_EQ(rig.run(doorkit::endDoorSession), std::nullopt);
        EXPECT_EQ(rig.log.lines, std::vector<std::string> { c.report });
        EXPECT_EQ(rig.sentText().find("never reached"), std::string::npos);
        EXPECT_EQ(rig.machine.screenRow(1).find("never reached"), std::string::npos);
    }
}

// Two signals while the end hands the caller what is still queued, as a BBS and a pty send
// them when a caller drops: the first ends the wait, and the second must not end the
// program before its exit chain has closed the port (its interrupts off, DTR and RTS kept
// up so that the BBS keeps the caller).
TEST(DoorShutdownBreakTest, TwoBreaksDuringTheHandOverEndTheDoorThroughItsExitChain)
{
    constexpr int sigtermExitCode = 143;
    constexpr std::uint16_t interruptEnablePort = 0x3F9;
    constexpr std::uint16_t modemControlPort = 0x3FC;
    constexpr std::uint8_t dtrAndRts = 0x03;
    DoorUartRig rig;
    rig.line.acceptsBytes = false;
    rig.sendToCaller(queued);
    bool requested = false;
    rig.time.onPump = [&rig, &requested] {
        if (requested || rig.session().stage != doorkit::stageHandedBack)
            return;
        requested = true;
        rig.machine.machine.requestBreak(sigtermExitCode);
        rig.machine.machine.requestBreak(sigtermExitCode);
    };
    EXPECT_EQ(rig.run(doorkit::endDoorSession), sigtermExitCode);
    EXPECT_TRUE(requested);
    EXPECT_EQ(pc::dos().terminationType(), pc::TerminationType::breakRequest);
    EXPECT_EQ(rig.doorFileWrittenBack().size(), doorkit::DropFileRecord::sizeBytes);
    EXPECT_EQ(rig.machine.machine.in(interruptEnablePort), 0) << "the port is closed";
    EXPECT_EQ(rig.machine.machine.in(modemControlPort)&dtrAndRts, dtrAndRts);
}

} // namespace
