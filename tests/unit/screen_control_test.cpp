/*
 * Checks that cursor moves and clears act alike on the caller's terminal and the sysop's screen.
 * Each test drives the doorkit calls, then compares three results: the bytes sent on the line, the
 * text on the machine's screen and the cursor the session keeps. Most run in both ANS and ASC
 * mode, with and without the status bar, which pushes the door's first row down to screen row 3.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/text_console.h"
#include "doorkit/door_session.h"
#include "doorkit/output_routing.h"
#include "doorkit/screen_control.h"
#include "doorkit/status_bar.h"
#include "tests/unit/support/door_session_rig.h"

namespace {

using doorkit::DropFileFlag;
using testing_support::DoorSessionRig;

class ScreenControlTest : public ::testing::Test, public DoorSessionRig {
protected:
    // Not the framework's SetUp: each test calls it with its own mode. The flag has to be set
    // before the window is fitted to it, and the line is cleared last so that only the test's own
    // output is compared.
    void setUp(const char* mode, bool statusBarOn)
    {
        session().graphicsMode = mode;
        session().dropFile.setFlag(DropFileFlag::statusBarOn, statusBarOn);
        doorkit::fitWindowToStatusBar();
        line.sent.clear();
    }
    std::pair<int, int> kitCursor() { return { session().localColumn, session().localRow }; }
    std::pair<int, int> hardwareCursor() { return { machine.cursorColumn(), machine.cursorRow() }; }
};

struct ModeCase {
    const char* mode;
    bool statusBarOn;
    int firstRow; // the door's row 1 on the sysop's screen
};
const ModeCase modes[] = {
    { "ANS", false, 1 },
    { "ANS", true, 3 },
    { "ASC", false, 1 },
    { "ASC", true, 3 },
};

TEST_F(ScreenControlTest, ThePlacedCursorIsTheSameCellOnBothScreensAndTheNextTextGoesThere)
{
    for (const ModeCase& c : modes) {
        SCOPED_TRACE(std::string(c.mode) + (c.statusBarOn ? " with the bar" : ""));
        setUp(c.mode, c.statusBarOn);
        doorkit::moveCursorTo(7, 4);
        doorkit::writePlain("hi");
        bool ansi = std::string(c.mode) == "ANS";
        EXPECT_EQ(line.sent, ansi ? "\x1b[4;7Hhi" : "hi");
        // Row 4 of the door is firstRow + 3, so screen row 6 with the bar on. Column 7 is index 6
        // of the string, and two characters leave the cursor in column 9.
        EXPECT_EQ(machine.screenRow(c.firstRow + 3).substr(6, 2), "hi");
        EXPECT_EQ(kitCursor(), std::make_pair(9, c.firstRow + 3));
    }
}

TEST_F(ScreenControlTest, APositionOutsideTheTextAreaIsIgnored)
{
    setUp("ANS", true);
    doorkit::moveCursorTo(5, 5);
    line.sent.clear();
    // With the bar on the door has 23 rows, so row 24 is already outside.
    const std::pair<int, int> outside[] = { { 0, 1 }, { 81, 1 }, { 1, 0 }, { 1, 24 } };
    for (auto [column, row] : outside) {
        doorkit::moveCursorTo(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
        EXPECT_EQ(kitCursor(), std::make_pair(5, 7)) << column << "," << row;
    }
    EXPECT_EQ(line.sent, "");
    doorkit::moveCursorTo(80, 23);
    EXPECT_EQ(line.sent, "\x1b[23;80H") << "the last cell below the bar";
}

TEST_F(ScreenControlTest, ClearingTheScreenSendsTheTerminalsOwnClearAndHomesBothCursors)
{
    for (const ModeCase& c : modes) {
        SCOPED_TRACE(std::string(c.mode) + (c.statusBarOn ? " with the bar" : ""));
        setUp(c.mode, c.statusBarOn);
        doorkit::moveCursorTo(3, 5);
        doorkit::writePlain("old");
        line.sent.clear();
        doorkit::clearScreen();
        EXPECT_EQ(line.sent, std::string(c.mode) == "ANS" ? "\x1b[2J\x1b[H" : "\f");
        EXPECT_EQ(machine.screenRow(c.firstRow + 4), std::string(80, ' '));
        EXPECT_EQ(kitCursor(), std::make_pair(1, c.firstRow));
        EXPECT_EQ(hardwareCursor(), std::make_pair(1, c.firstRow));
    }
}

TEST_F(ScreenControlTest, ClearingToTheEndOfTheLineKeepsWhatIsLeftOfTheCursor)
{
    for (const ModeCase& c : modes) {
        SCOPED_TRACE(std::string(c.mode) + (c.statusBarOn ? " with the bar" : ""));
        setUp(c.mode, c.statusBarOn);
        doorkit::moveCursorTo(1, 2);
        doorkit::writePlain("keep this");
        doorkit::moveCursorTo(5, 2);
        line.sent.clear();
        doorkit::clearToEndOfLine();
        EXPECT_EQ(line.sent, std::string(c.mode) == "ANS" ? "\x1b[K" : "");
        // "keep this" is cleared from column 5, which leaves four letters and blanks. In ASC mode
        // nothing is sent, so only the sysop's screen changes.
        EXPECT_EQ(machine.screenRow(c.firstRow + 1).substr(0, 10), "keep      ");
        EXPECT_EQ(kitCursor(), std::make_pair(5, c.firstRow + 1));
    }
}

} // namespace
