#include <gtest/gtest.h>

#include <string>

#include "console/text_console.h"
#include "doorkit/ansi_echo.h"
#include "doorkit/door_session.h"
#include "tests/unit/support/door_session_rig.h"

namespace {

using doorkit::DropFileFlag;
using testing_support::DoorSessionRig;

const std::string erasedOnTheLine = "\b \b \b \b";

class AnsiEchoTest : public ::testing::Test, public DoorSessionRig {
protected:
    std::pair<int, int> localCursor() { return { session().localColumn, session().localRow }; }
};

TEST_F(AnsiEchoTest, TheCallerGetsTheTextAsItStandsAndTheLocalScreenItsMeaning)
{
    console::moveCursor(5, 10);
    doorkit::echoAnsi("ab\x1b[1;31mc\x1b[2;7Hd");
    EXPECT_EQ(line.sent, "ab\x1b[1;31mc\x1b[2;7Hd");
    EXPECT_EQ(machine.screenRow(10).substr(4, 4), "abc ");
    EXPECT_EQ(machine.attributeAt(7, 10), 0x0C);
    EXPECT_EQ(machine.charAt(7, 2), 'd');
    EXPECT_EQ(localCursor(), std::make_pair(8, 2));
}

TEST_F(AnsiEchoTest, TheKitsCursorCountsTheBarsRowsWhileTheBarIsShown)
{
    session().dropFile.setFlag(DropFileFlag::statusBarOn, true);
    console::setWindow(1, 3, 80, 25);
    doorkit::echoAnsi("\x1b[4;9Hxy");
    EXPECT_EQ(machine.charAt(9, 6), 'x');
    EXPECT_EQ(localCursor(), std::make_pair(11, 6));
}

TEST_F(AnsiEchoTest, ALineGetsCarriageReturnAndLineFeedWithinTheLengthLimit)
{
    console::moveCursor(1, 4);
    doorkit::echoAnsiLine("hi");
    EXPECT_EQ(line.sent, "hi\r\n");
    EXPECT_EQ(localCursor(), std::make_pair(1, 5));
    line.sent.clear();
    doorkit::echoAnsiLine(base::ShortString::repeated('a', 254));
    EXPECT_EQ(line.sent, std::string(254, 'a') + "\r");
}

TEST_F(AnsiEchoTest, ErasingBlanksCharactersToTheLeftOnBothScreens)
{
    console::moveCursor(1, 7);
    doorkit::echoAnsi("abcdef");
    line.sent.clear();
    session().localRow = 9;
    doorkit::eraseChars(3);
    EXPECT_EQ(line.sent, erasedOnTheLine + erasedOnTheLine + erasedOnTheLine);
    EXPECT_EQ(line.sent.size(), 21u);
    EXPECT_EQ(machine.screenRow(7).substr(0, 7), "abc    ");
    EXPECT_EQ(console::cursorColumn(), 4);
    EXPECT_EQ(localCursor(), std::make_pair(4, 9)) << "the row is not taken";
}

TEST_F(AnsiEchoTest, ErasingNothingSendsNothingButTakesTheColumn)
{
    console::moveCursor(12, 7);
    session().localColumn = 40;
    doorkit::eraseChars(0);
    EXPECT_EQ(line.sent, "");
    EXPECT_EQ(session().localColumn, 12);
}

TEST_F(AnsiEchoTest, ErasingAtTheLeftEdgeBlanksColumnOneAndStaysThere)
{
    console::moveCursor(1, 7);
    doorkit::echoAnsi("ab\r");
    line.sent.clear();
    doorkit::eraseChars(2);
    EXPECT_EQ(line.sent, erasedOnTheLine + erasedOnTheLine);
    EXPECT_EQ(machine.screenRow(7).substr(0, 2), " b");
    EXPECT_EQ(machine.charAt(80, 6), ' ') << "nothing drawn outside the row";
    EXPECT_EQ(localCursor(), std::make_pair(1, 7));
}

} // namespace
