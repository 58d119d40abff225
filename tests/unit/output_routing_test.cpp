#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "console/text_console.h"
#include "doorkit/door_session.h"
#include "doorkit/output_routing.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"
#include "serial/port_table.h"
#include "tests/unit/support/door_uart_rig.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

// What reaches the port through the dispatch table, with a send buffer of a chosen size.
struct RecordingPort {
    static inline std::string sent;
    static inline std::uint16_t outFree = 1000;
    static inline int drainWaits = 0;

    static void install(serial::PortRecord& record)
    {
        sent.clear();
        outFree = 1000;
        drainWaits = 0;
        serial::portTable().putChar = [](serial::PortRecord*, std::uint8_t ch) { sent += static_cast<char>(ch); };
        serial::portTable().bufferCounts = [](serial::PortRecord*, std::uint16_t& inFree, std::uint16_t& free,
                                               std::uint16_t& inUsed, std::uint16_t& outUsed) {
            inFree = 1000;
            inUsed = 0;
            free = outFree;
            outUsed = static_cast<std::uint16_t>(1000 - outFree);
        };
        serial::portTable().reportPortError = [](serial::PortRecord*, std::uint16_t) {};
        // A full buffer that never drains on the stopped test clock: the wait ends through
        // the port's abort function, which counts the waits.
        record.outCount = 1;
        record.abortFunc = [] {
            ++drainWaits;
            outFree = 1000;
            return true;
        };
        doorkit::doorSession().sessionPort = &record;
    }
};

TestMachineOptions withDriveC(const TempDir& dir)
{
    TestMachineOptions options;
    options.drives['C'] = dir.str();
    return options;
}

class OutputRoutingTest : public ::testing::Test {
protected:
    OutputRoutingTest()
        : machine(withDriveC(dir))
    {
        RecordingPort::install(port);
        doorkit::doorSession().screenRows = 25;
    }

    doorkit::DoorSession& session() { return doorkit::doorSession(); }
    void setLocal(std::uint8_t column, std::uint8_t row)
    {
        session().localColumn = column;
        session().localRow = row;
    }
    void startCapture()
    {
        session().dropFile.setFlag(doorkit::DropFileFlag::captureOn, true);
        session().captureFile = std::make_unique<pc::TextFile>(machine.machine.dos());
        session().captureFile->assign("C:\\ZQCAP1.CAP");
        session().captureFile->rewrite();
    }
    std::string capturedText()
    {
        session().captureFile->close();
        return dir.readText("ZQCAP1.CAP");
    }

    TempDir dir;
    TestMachine machine;
    serial::PortRecord port;
};

TEST_F(OutputRoutingTest, WritePlainSendsAndDrawsAtTheKitsCursorWithoutMovingTheHardwareCursor)
{
    console::setTextAttribute(0x1E);
    setLocal(5, 3);
    doorkit::writePlain("Hi there");
    EXPECT_EQ(RecordingPort::sent, "Hi there");
    EXPECT_EQ(machine.screenRow(3).substr(4, 8), "Hi there");
    EXPECT_EQ(machine.attributeAt(5, 3), 0x1E);
    EXPECT_EQ(session().localColumn, 13);
    EXPECT_EQ(session().localRow, 3);
    EXPECT_EQ(machine.cursorColumn(), 1);
    EXPECT_EQ(machine.cursorRow(), 1);
}

TEST_F(OutputRoutingTest, LineEndsMoveTheLocalCursorOnCarriageReturnOnly)
{
    struct Case {
        std::string text;
        std::uint8_t column, row;
    };
    const Case cases[] = {
        { "ab\r\n", 1, 11 },
        { "ab\n", 13, 10 },
        { "ab\r", 1, 11 },
        { "ab\r\n\n", 1, 11 },
        { "\r\r", 1, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        setLocal(11, 10);
        RecordingPort::sent.clear();
        doorkit::writePlain(base::ShortString(c.text));
        EXPECT_EQ(RecordingPort::sent, c.text);
        EXPECT_EQ(session().localColumn, c.column);
        EXPECT_EQ(session().localRow, c.row);
    }
}

TEST_F(OutputRoutingTest, ControlCharactersOtherThanLineEndsShowTheirGlyph)
{
    setLocal(1, 1);
    doorkit::writePlain("\x07\x1B\x01");
    EXPECT_EQ(machine.charAt(1, 1), 0x07);
    EXPECT_EQ(machine.charAt(2, 1), 0x1B);
    EXPECT_EQ(machine.charAt(3, 1), 0x01);
    EXPECT_EQ(session().localColumn, 4);
}

TEST_F(OutputRoutingTest, ACharacterInColumnEightySendsTheNextToTheNextRow)
{
    console::moveCursor(1, 10);
    setLocal(79, 10);
    doorkit::writePlain("xyz");
    EXPECT_EQ(machine.charAt(79, 10), 'x');
    EXPECT_EQ(machine.charAt(80, 10), 'y');
    EXPECT_EQ(machine.charAt(1, 11), 'z');
    EXPECT_EQ(session().localColumn, 2);
    EXPECT_EQ(session().localRow, 11);
    // The wrap made one console new line at the hardware cursor.
    EXPECT_EQ(machine.cursorRow(), 11);
    EXPECT_EQ(machine.cursorColumn(), 1);
}

TEST_F(OutputRoutingTest, PassingTheLastRowKeepsTheCursorThereAndScrollsAtTheHardwareCursor)
{
    console::moveCursor(1, 25);
    console::writeText("bottom");
    console::moveCursor(30, 25);
    setLocal(7, 25);
    doorkit::writePlain("!\r\n");
    EXPECT_EQ(session().localRow, 25);
    EXPECT_EQ(session().localColumn, 1);
    EXPECT_EQ(machine.screenRow(24).substr(0, 7), "bottom!");
    EXPECT_EQ(machine.screenRow(25), std::string(80, ' '));
    EXPECT_EQ(machine.cursorRow(), 25);
    EXPECT_EQ(machine.cursorColumn(), 1);
}

TEST_F(OutputRoutingTest, WrapOffTheLastRowScrollsOnceAndLeavesNoBlankRow)
{
    console::moveCursor(1, 25);
    setLocal(1, 25);
    doorkit::writePlain(base::ShortString(std::string(80, 'a')) + "b");
    EXPECT_EQ(machine.screenRow(24), std::string(80, 'a'));
    EXPECT_EQ(machine.charAt(1, 25), 'b');
    EXPECT_EQ(session().localRow, 25);
    EXPECT_EQ(session().localColumn, 2);
}

TEST_F(OutputRoutingTest, SeveralLineEndsFromTheRowAboveTheBottomKeepEveryRow)
{
    for (int bottom : { 25, 20 }) {
        SCOPED_TRACE(bottom);
        session().screenRows = static_cast<std::uint8_t>(bottom);
        console::setWindow(1, 1, 80, static_cast<std::uint8_t>(bottom));
        console::clearWindow();
        // Where the previous coded text left the hardware cursor: at the kit's cursor.
        console::moveCursor(1, static_cast<std::uint8_t>(bottom - 1));
        setLocal(1, static_cast<std::uint8_t>(bottom - 1));
        doorkit::writePlain("X\r\nBBB\r\nCCC\r\nDD");
        EXPECT_EQ(machine.screenRow(bottom - 3).substr(0, 3), "X  ");
        EXPECT_EQ(machine.screenRow(bottom - 2).substr(0, 4), "BBB ");
        EXPECT_EQ(machine.screenRow(bottom - 1).substr(0, 4), "CCC ");
        EXPECT_EQ(machine.screenRow(bottom).substr(0, 3), "DD ");
        EXPECT_EQ(session().localRow, bottom);
    }
}

// The hardware cursor stands where the last coded text ended, or anywhere a console line
// left it; the local screen must scroll by the kit's cursor alone.
TEST_F(OutputRoutingTest, WrapsScrollByTheKitsCursorWhereverTheHardwareCursorIs)
{
    const std::string fullRow(80, 'a');
    for (int hardwareRow : { 1, 5, 11, 24, 25 }) {
        SCOPED_TRACE(hardwareRow);
        console::clearWindow();
        console::moveCursor(1, 1);
        console::writeText("top");
        console::moveCursor(1, static_cast<std::uint8_t>(hardwareRow));

        // A wrap in mid-screen scrolls nothing.
        setLocal(1, 10);
        doorkit::writePlain(base::ShortString(fullRow) + "b");
        EXPECT_EQ(machine.screenRow(1).substr(0, 3), "top");
        EXPECT_EQ(machine.screenRow(10), fullRow);
        EXPECT_EQ(machine.charAt(1, 11), 'b');

        // A wrap off the last row scrolls once, and the next row goes below the full one.
        console::moveCursor(1, static_cast<std::uint8_t>(hardwareRow));
        setLocal(1, 25);
        doorkit::writePlain(base::ShortString(fullRow) + "c");
        EXPECT_EQ(machine.screenRow(9), fullRow);
        EXPECT_EQ(machine.charAt(1, 10), 'b');
        EXPECT_EQ(machine.screenRow(24), fullRow);
        EXPECT_EQ(machine.charAt(1, 25), 'c');
        EXPECT_EQ(session().localRow, 25);
        EXPECT_EQ(session().localColumn, 2);
    }
}

TEST_F(OutputRoutingTest, ScreenRowsIsTheLastRowWrittenOn)
{
    session().screenRows = 20;
    console::moveCursor(1, 20);
    setLocal(5, 20);
    doorkit::writePlain("\r");
    EXPECT_EQ(session().localRow, 20);
    EXPECT_EQ(session().localColumn, 1);
    // The console new line acts at the hardware cursor, in the console's window.
    EXPECT_EQ(machine.cursorRow(), 21);
}

TEST_F(OutputRoutingTest, BackspaceSendsBsSpBsAndBlanksTheCellToTheLeft)
{
    setLocal(1, 4);
    doorkit::writePlain("abc\b");
    EXPECT_EQ(RecordingPort::sent, "abc\b \b");
    EXPECT_EQ(machine.screenRow(4).substr(0, 3), "ab ");
    EXPECT_EQ(session().localColumn, 3);
}

TEST_F(OutputRoutingTest, BackspaceInColumnOneStaysThereAndBlanksThatCell)
{
    setLocal(1, 4);
    pc::pokeWord(0xB800, 3 * 160, 0x0758);
    console::setTextAttribute(0x4F);
    doorkit::writePlain("\b");
    EXPECT_EQ(session().localColumn, 1);
    EXPECT_EQ(session().localRow, 4);
    EXPECT_EQ(machine.charAt(1, 4), ' ');
    EXPECT_EQ(machine.attributeAt(1, 4), 0x4F);
    EXPECT_EQ(machine.charAt(80, 3), ' ');
    EXPECT_EQ(machine.attributeAt(80, 3), 0x07);
}

TEST_F(OutputRoutingTest, AFullSendBufferWaitsForItToDrainBeforeTheCharacter)
{
    RecordingPort::outFree = 0;
    doorkit::sendToCaller("ab");
    EXPECT_EQ(RecordingPort::drainWaits, 1);
    EXPECT_EQ(RecordingPort::sent, "ab");
    RecordingPort::outFree = 5;
    doorkit::sendToCaller("cd");
    EXPECT_EQ(RecordingPort::drainWaits, 1);
}

TEST_F(OutputRoutingTest, ALocalSessionSendsNothingToThePortButStillCaptures)
{
    session().dropFile.setFlag(doorkit::DropFileFlag::localMode, true);
    startCapture();
    doorkit::writePlain("local\r\n");
    EXPECT_EQ(RecordingPort::sent, "");
    EXPECT_EQ(machine.screenRow(1).substr(0, 5), "local");
    EXPECT_EQ(capturedText(), "local\r\n");
}

TEST_F(OutputRoutingTest, CaptureReceivesWhatTheCallerDoesWithBackspacesUnexpanded)
{
    startCapture();
    doorkit::sendToCaller("\x1b[0;1mA");
    doorkit::writePlain("bc\bd\r\n");
    EXPECT_EQ(RecordingPort::sent, "\x1b[0;1mAbc\b \bd\r\n");
    EXPECT_EQ(capturedText(), "\x1b[0;1mAbc\bd\r\n");
}

TEST_F(OutputRoutingTest, WithoutCaptureNothingIsWritten)
{
    startCapture();
    session().dropFile.setFlag(doorkit::DropFileFlag::captureOn, false);
    doorkit::writePlain("unseen");
    EXPECT_EQ(capturedText(), "");
}

TEST_F(OutputRoutingTest, HardwareCursorOperations)
{
    doorkit::hideCursor();
    EXPECT_FALSE(machine.machine.bios().cursorVisible());
    doorkit::showCursor();
    EXPECT_TRUE(machine.machine.bios().cursorVisible());
    EXPECT_EQ(machine.machine.bios().cursorStartLine(), 6);
    EXPECT_EQ(machine.machine.bios().cursorEndLine(), 7);
    console::setWindow(1, 3, 80, 25);
    doorkit::placeCursor(40, 12);
    EXPECT_EQ(machine.cursorColumn(), 40);
    EXPECT_EQ(machine.cursorRow(), 12); // screen position, whatever the window
}

TEST(PaddingTest, FieldsOfAFixedWidth)
{
    struct Case {
        const char* text;
        int width;
        const char* right;
        const char* left;
    };
    const Case cases[] = {
        { "ABC", 5, "ABC  ", "  ABC" },
        { "ABCDEFG", 5, "ABCDE", "ABCDE" },
        { "ABC", 3, "ABC", "ABC" },
        { "", 2, "  ", "  " },
        { "ABC", 0, "", "" },
        { "ABC", -4, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + "/" + std::to_string(c.width));
        auto width = static_cast<std::int8_t>(c.width);
        EXPECT_EQ(doorkit::padRight(c.text, width), c.right);
        EXPECT_EQ(doorkit::padLeft(c.text, width), c.left);
    }
    EXPECT_EQ(doorkit::padRight("x", 100).length(), 50u);
    EXPECT_EQ(doorkit::padLeft("x", 100), std::string(49, ' ') + "x");
}

// A caller who stops reading: the line takes nothing, the send buffer fills and stays full.
// The door's wait for room keeps his time and his carrier, as a key read does.
constexpr std::size_t moreThanTheLineHolds = 1100; // the send buffer, the FIFO, the shift register
constexpr std::uint32_t endsOwnWaitTicks = 101;
constexpr pc::Nanoseconds hangUpAfter = std::chrono::seconds(2);

TEST(OutputWaitTest, TheCallersTimeRunningOutEndsTheSessionAsTimeUp)
{
    testing_support::DoorUartRig rig;
    rig.line.acceptsBytes = false;
    rig.session().dropFile.setSecondsAllowed(5);
    ASSERT_EQ(rig.run([&rig] { rig.sendToCaller(moreThanTheLineHolds); }), 0);
    EXPECT_EQ(rig.session().endReason, doorkit::endTimeUp);
    EXPECT_EQ(rig.secondsWrittenBack(), 0);
    EXPECT_EQ(rig.carrierLostWrittenBack(), 0);
    // Five seconds (92 ticks), then the end's own wait for what is queued.
    EXPECT_GE(rig.ticksSinceStart(), 92u);
    EXPECT_LE(rig.ticksSinceStart(), 92u + endsOwnWaitTicks + 2);
}

TEST(OutputWaitTest, AHangUpWhileTheDoorWaitsForRoomEndsTheSessionAsCarrierLost)
{
    struct Case {
        const char* name;
        // As the host's lines do, a line without carrier takes everything at once: the
        // buffer may empty in the same moment as the carrier drops.
        bool lineFreed;
    };
    const Case cases[] { { "line still stalled", false }, { "line freed as the carrier drops", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::DoorUartRig rig;
        rig.line.acceptsBytes = false;
        pc::Nanoseconds start = rig.machine.clock.monotonic();
        rig.time.onPump = [&rig, &c, start] {
            if (rig.machine.clock.monotonic() - start >= hangUpAfter) {
                rig.line.inputs.dcd = false;
                rig.line.acceptsBytes = c.lineFreed;
            }
        };
        ASSERT_EQ(rig.run([&rig] { rig.sendToCaller(moreThanTheLineHolds); }), 0);
        EXPECT_EQ(rig.session().endReason, doorkit::endCarrierLost);
        EXPECT_EQ(rig.carrierLostWrittenBack(), 1);
        if (!c.lineFreed) {
            // Nobody is left to wait for: the end comes at once after the hang-up (37 ticks).
            EXPECT_LE(rig.ticksSinceStart(), 37u + 2);
            EXPECT_GE(rig.secondsWrittenBack(), 3598);
        }
    }
}

// The card is at another IRQ than the configuration says: its interrupts never come, the
// send buffer never drains, and the stored modem status never changes. The caller's
// hang-up still ends the session, as carrier lost, at once.
TEST(OutputWaitTest, AHangUpIsSeenWhenThePortsInterruptNeverComes)
{
    testing_support::DoorUartRigOptions options;
    options.cardIrq = 5;
    testing_support::DoorUartRig rig(options);
    rig.session().dropFile.setSecondsAllowed(10);
    pc::Nanoseconds start = rig.machine.clock.monotonic();
    rig.time.onPump = [&rig, start] {
        if (rig.machine.clock.monotonic() - start >= hangUpAfter)
            rig.line.inputs.dcd = false;
    };
    ASSERT_EQ(rig.run([&rig] { rig.sendToCaller(moreThanTheLineHolds); }), 0);
    EXPECT_EQ(rig.session().endReason, doorkit::endCarrierLost);
    EXPECT_EQ(rig.carrierLostWrittenBack(), 1);
    EXPECT_LE(rig.ticksSinceStart(), 37u + 2);
}

} // namespace
