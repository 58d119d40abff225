/*
 * Checks how text with @ codes is turned into bytes for the caller, drawing on the local screen
 * and, when capture is on, a capture file. Hooks in the serial port table gather what is sent,
 * while the console and the emulated machine show the local side. The door session is shared state
 * that carries the mode, the cursor and the last background sent from one write to the next, so
 * the tests set what they depend on before writing. The last test uses a scripted line instead, to
 * answer a pause prompt.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/text_console.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_session.h"
#include "pc/runtime_files.h"
#include "serial/port_table.h"
#include "tests/unit/support/door_session_rig.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

// The caller's side: every byte that reaches the port, and whether the hardware cursor
// was hidden when it went.
struct CallerLine {
    // Static, so the port table's hooks can reach it without capturing anything. It therefore
    // outlives a test, and the fixture clears it at the start.
    static inline std::string received;
    // Latches: one byte sent with the cursor showing sets it until the fixture resets it.
    static inline bool cursorShownWhileSending = false;
};

class ColourCodesTest : public ::testing::Test {
protected:
    // Takes the options so that a derived fixture can map a drive before the machine is built.
    explicit ColourCodesTest(TestMachineOptions options = {})
        : machine(std::move(options))
    {
        CallerLine::received.clear();
        CallerLine::cursorShownWhileSending = false;
        serial::portTable().putChar = [](serial::PortRecord*, std::uint8_t ch) {
            CallerLine::received += static_cast<char>(ch);
            if (pc::currentMachine().bios().cursorVisible())
                CallerLine::cursorShownWhileSending = true;
        };
        // Reports room to send and nothing waiting in either direction, so output is not held up
        // and no input appears.
        serial::portTable().bufferCounts = [](serial::PortRecord*, std::uint16_t& inFree, std::uint16_t& outFree,
                                               std::uint16_t& inUsed, std::uint16_t& outUsed) {
            inFree = outFree = 1000;
            inUsed = outUsed = 0;
        };
        session().sessionPort = &port;
        session().graphicsMode = "ANS";
        session().screenRows = 25;
    }

    doorkit::DoorSession& session() { return doorkit::doorSession(); }

    TestMachine machine;
    serial::PortRecord port;
};

TEST_F(ColourCodesTest, TranslatesCodesIntoSequencesAndTheLocalAttribute)
{
    struct Case {
        const char* mode;
        // The digit of the background last sent. A code with the same digit sends only its
        // foreground, and '\0' matches no digit, so the background goes out.
        char sentBackground;
        std::uint8_t attribute;
        const char* text;
        const char* sent;
        std::uint8_t attributeAfter;
        // Characters left once colour codes are taken out: "@X0FHi" counts 2.
        std::uint8_t visibleCount;
    };
    // In "@X1F" the 1 is the background and the F the foreground, giving attribute 0x1F. A digit
    // out of range leaves its half alone: "@X8E" over 0x47 gives 0x4E, and "@X3z" over 0x07 gives
    // 0x37. The mode is compared with case, so "ans" drops the codes as "ASC" does.
    const Case cases[] = {
        { "ANS", '\0', 0x07, "@X1F", "\x1b[0;34;44m\x1b[0;1m", 0x1F, 0 },
        { "ANS", '\0', 0x07, "@X1F@X1F", "\x1b[0;34;44m\x1b[0;1m\x1b[0;34;44m\x1b[0;1m", 0x1F, 0 },
        { "ANS", '5', 0x07, "@X07@X07", "\x1b[0m\x1b[37m\x1b[37m", 0x07, 0 },
        // After the bold 8 and 9 the background goes out again and so resets the bold.
        { "ANS", '0', 0x07, "@X08@X07", "\x1b[1;30m\x1b[0m\x1b[37m", 0x07, 0 },
        { "ANS", '0', 0x07, "@X09@X03", "\x1b[1;34m\x1b[0m\x1b[36m", 0x03, 0 },
        { "ANS", '0', 0x47, "@X8E", "\x1b[1;33m", 0x4E, 0 },
        { "ANS", '0', 0x9F, "@X07", "\x1b[37m", 0x17, 0 }, // the foreground clears blink
        { "ANS", '3', 0x1F, "@x0f", "\x1b[0m", 0x0F, 0 },
        { "ANS", '0', 0x07, "@X9A", "\x1b[1;32m", 0x0A, 0 },
        { "ANS", '0', 0x07, "@X3z", "\x1b[0;34;46m", 0x37, 0 },
        { "ANS", '0', 0x07, "@X0FHi", "\x1b[0;1mHi", 0x0F, 2 },
        { "ASC", '\0', 0x07, "@X0FHello", "Hello", 0x07, 5 },
        { "ans", '\0', 0x07, "@X1FHello", "Hello", 0x07, 5 },
        { "ANS", '0', 0x07, "Mail me@home now", "Mail me@HOME now", 0x07, 16 },
        { "ANS", '0', 0x07, "a@b c", "a@B c", 0x07, 5 },
        { "ANS", '0', 0x07, "@CLS now", "@CLS now", 0x07, 8 },
        { "ANS", '0', 0x07, "@USER:b20@!", "@USER@!", 0x07, 7 },
        { "ANS", '0', 0x07, "at end@", "at end@", 0x07, 7 },
        { "ANS", '0', 0x07, "@@", "@@", 0x07, 2 },
        { "ANS", '0', 0x07, "@A@X0F", "@A@X0F", 0x07, 6 },
        // A colour code cut short by the end of the text is dropped whole.
        { "ANS", '0', 0x07, "ab@X", "ab", 0x07, 2 },
        { "ANS", '\0', 0x07, "ab@X1", "ab", 0x07, 2 },
        { "ASC", '\0', 0x07, "ab@x", "ab", 0x07, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CallerLine::received.clear();
        session().graphicsMode = c.mode;
        // Set afresh for each row, since the row before leaves its own background and attribute
        // behind.
        session().sentBackground = c.sentBackground;
        console::setTextAttribute(c.attribute);
        doorkit::writeCoded(c.text);
        EXPECT_EQ(CallerLine::received, c.sent);
        EXPECT_EQ(console::textAttribute(), c.attributeAfter);
        EXPECT_EQ(session().visibleCount, c.visibleCount);
    }
}

TEST_F(ColourCodesTest, BoldForegroundsMakeTheNextCodeSendItsBackgroundAgain)
{
    // A string_view leaves out the terminating null, which a loop over the bare literal would
    // visit as one more digit.
    for (char bold : std::string_view("89ABCDEF")) {
        SCOPED_TRACE(bold);
        doorkit::writeCoded(base::ShortString(std::string("@X1") + bold));
        // A space equals no background digit, so the next code has to send its background, even
        // the same one.
        EXPECT_EQ(session().sentBackground, ' ');
        CallerLine::received.clear();
        doorkit::writeCoded("@X17");
        EXPECT_EQ(CallerLine::received, "\x1b[0;34;44m\x1b[37m");
    }
    for (char normal : std::string_view("01234567")) {
        SCOPED_TRACE(normal);
        doorkit::writeCoded(base::ShortString(std::string("@X1") + normal));
        // A foreground without bold leaves the background on record, so the second code sends its
        // foreground alone.
        EXPECT_EQ(session().sentBackground, '1');
        CallerLine::received.clear();
        doorkit::writeCoded("@X17");
        EXPECT_EQ(CallerLine::received, "\x1b[37m");
    }
}

TEST_F(ColourCodesTest, TextIsDrawnInTheCurrentAttributeAndTheCursorPlacedAfterIt)
{
    session().localColumn = 10;
    session().localRow = 5;
    // From column 10, 'A' and 'b' take 10 and 11, 'c' takes 12, and the cursor ends at 13.
    doorkit::writeCoded("@X1EAb@X0Cc");
    EXPECT_EQ(machine.screenRow(5).substr(9, 3), "Abc");
    EXPECT_EQ(machine.attributeAt(10, 5), 0x1E);
    EXPECT_EQ(machine.attributeAt(12, 5), 0x0C);
    EXPECT_EQ(machine.cursorColumn(), 13);
    EXPECT_EQ(machine.cursorRow(), 5);
    EXPECT_TRUE(machine.machine.bios().cursorVisible());
    EXPECT_FALSE(CallerLine::cursorShownWhileSending);
}

TEST_F(ColourCodesTest, ATextWithSeveralLineEndsNearTheBottomKeepsEveryRowOnTheLocalScreen)
{
    session().localColumn = 1;
    session().localRow = 23;
    doorkit::writeCodedLine("A");
    // "A" is in row 23, so X goes to row 24 and BBB to 25. The line end after BBB scrolls the
    // screen once, which moves A to 22, X to 23 and BBB to 24 and leaves row 25 for CCC.
    doorkit::writeCoded("X\r\nBBB\r\nCCC");
    EXPECT_EQ(CallerLine::received, "A\r\nX\r\nBBB\r\nCCC");
    EXPECT_EQ(machine.screenRow(22).substr(0, 2), "A ");
    EXPECT_EQ(machine.screenRow(23).substr(0, 2), "X ");
    EXPECT_EQ(machine.screenRow(24).substr(0, 4), "BBB ");
    EXPECT_EQ(machine.screenRow(25).substr(0, 4), "CCC ");
    EXPECT_EQ(machine.cursorRow(), 25);
    EXPECT_EQ(machine.cursorColumn(), 4);
}

TEST_F(ColourCodesTest, ClearScreenTokensClearTheWindowAndSendTheClearSequence)
{
    struct Case {
        const char* mode;
        const char* text;
        bool statusBarOn;
        std::uint8_t row;
    };
    const Case cases[] = {
        { "ANS", "@CLS@", false, 1 },
        { "ANS", "@cls@", false, 1 },
        { "ANS", "@CLS:A5@", true, 3 },
        { "ASC", "@CLS@", false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CallerLine::received.clear();
        session().graphicsMode = c.mode;
        session().dropFile.setFlag(doorkit::DropFileFlag::statusBarOn, c.statusBarOn);
        // With the status bar on, the window starts at row 3, so a clear puts the cursor there and
        // not in row 1.
        console::setWindow(1, c.statusBarOn ? 3 : 1, 80, 25);
        // Gives the clear something to remove; a blank row would pass without it.
        console::writeText("old text");
        session().localColumn = 30;
        session().localRow = 12;
        console::setTextAttribute(0x17);
        doorkit::writeCoded(c.text);
        // A plain terminal clears on a form feed; it would show ESC [2J as text.
        EXPECT_EQ(CallerLine::received, std::string_view(c.mode) == "ANS" ? "\x1b[2J\x1b[H" : "\f");
        EXPECT_EQ(machine.screenRow(c.row), std::string(80, ' '));
        EXPECT_EQ(machine.attributeAt(1, c.row), 0x17);
        EXPECT_EQ(session().localColumn, 1);
        EXPECT_EQ(session().localRow, c.row);
        EXPECT_EQ(session().visibleCount, 0);
        EXPECT_EQ(machine.cursorRow(), c.row);
    }
}

TEST_F(ColourCodesTest, TheSentBackgroundSurvivesAClearScreenAndAModeSwitch)
{
    doorkit::writeCoded("@X20");
    doorkit::writeCoded("@CLS@");
    session().graphicsMode = "ASC";
    // In plain mode the 5 is neither sent nor recorded. The 2 from the first write still stands,
    // so "@X27" needs only its foreground.
    doorkit::writeCoded("@X50");
    session().graphicsMode = "ANS";
    CallerLine::received.clear();
    doorkit::writeCoded("@X27");
    EXPECT_EQ(CallerLine::received, "\x1b[37m");
}

TEST_F(ColourCodesTest, ALineEndIsAddedWithinTheLimitOfTwoHundredFiftyFiveCharacters)
{
    // Text and line end share 255 characters: 253 leaves room for both, 254 for the carriage
    // return alone and 255 for neither.
    const std::pair<std::size_t, std::string> cases[] = {
        { 10, "\r\n" },
        { 253, "\r\n" },
        { 254, "\r" },
        { 255, "" },
    };
    for (const auto& [length, ending] : cases) {
        SCOPED_TRACE(length);
        CallerLine::received.clear();
        std::string text(length, 'x');
        doorkit::writeCodedLine(base::ShortString(text));
        EXPECT_EQ(CallerLine::received, text + ending);
    }
}

// The directory comes first, so that it exists when the machine maps drive C to it.
struct CaptureDirectory {
    TempDir dir;
};

// Base classes are built in the order listed and destroyed in reverse, so the directory also
// outlasts the machine that maps it. Swapping the bases would pass an unbuilt directory to
// withDriveC.
class CapturedColourCodesTest : protected CaptureDirectory, public ColourCodesTest {
protected:
    CapturedColourCodesTest()
        : ColourCodesTest(withDriveC(dir))
    {
        session().dropFile.setFlag(doorkit::DropFileFlag::captureOn, true);
        session().captureFile = std::make_unique<pc::TextFile>(machine.machine.dos());
        session().captureFile->assign("C:\\ZQCAP1.CAP");
        session().captureFile->rewrite();
    }
    // Static because it runs while the base's arguments are worked out, before the base class is
    // built.
    static TestMachineOptions withDriveC(const TempDir& dir)
    {
        TestMachineOptions options;
        options.drives['C'] = dir.str();
        return options;
    }
    std::string captured()
    {
        // Closed first so that buffered text is in the file when it is read back. Call it after
        // the last write.
        session().captureFile->close();
        return dir.readText("ZQCAP1.CAP");
    }
};

// A backspace goes to the caller as "\b \b", which wipes the character, but the capture keeps the
// single "\b". Colour and clear sequences are the same in both.
TEST_F(CapturedColourCodesTest, TheCaptureHoldsWhatTheCallerReceivesWithBackspacesUnexpanded)
{
    doorkit::writeCoded("@X1FHi@cls@\bok\r\n");
    session().graphicsMode = "ASC";
    doorkit::writeCoded("@X1Fplain@CLS@");
    EXPECT_EQ(CallerLine::received, "\x1b[0;34;44m\x1b[0;1mHi\x1b[2J\x1b[H\b \bok\r\nplain\f");
    EXPECT_EQ(captured(), "\x1b[0;34;44m\x1b[0;1mHi\x1b[2J\x1b[H\bok\r\nplain\f");
}

TEST(ColourCodesPauseTest, APauseCharacterHoldsTheTextAtThePromptAndTheTextGoesOnWhereItBegan)
{
    testing_support::DoorSessionRig rig;
    rig.session().graphicsMode = "ASC";
    rig.session().localColumn = 1;
    rig.session().localRow = 5;
    // The caller's 'x' comes before the sysop's space and leaves no trace in what is sent.
    rig.line.script({ testing_support::callerTypes('x'), testing_support::sysopTypes(' ') });
    doorkit::writeCoded("first \x01second");
    std::string erased;
    // The prompt "(Pause)...Space to Resume: " is 27 characters long, and each is erased. That
    // brings the cursor back to column 7, just after "first ", where "second" goes on and ends
    // with the cursor at 13.
    for (int i = 0; i < 27; ++i)
        erased += "\b \b \b \b";
    EXPECT_EQ(rig.line.sent, "first (Pause)...Space to Resume: " + erased + "second");
    EXPECT_EQ(rig.machine.screenRow(5), "first second" + std::string(68, ' '));
    EXPECT_EQ(rig.machine.cursorColumn(), 13);
    EXPECT_TRUE(rig.machine.machine.bios().cursorVisible());
}

} // namespace
