#include <gtest/gtest.h>

#include <string>

#include "console/text_console.h"
#include "doorkit/ansi_echo.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_session.h"
#include "doorkit/output_routing.h"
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

// The erase starts at the kit's cursor whichever call wrote last: writePlain and
// writeUserPlain move the kit's cursor and leave the console's where it was.
TEST_F(AnsiEchoTest, ErasingBlanksCharactersLeftOfTheKitsCursorWhicheverCallWroteLast)
{
    struct Case {
        const char* name;
        void (*write)(const base::ShortString&);
    };
    const Case cases[] = {
        { "echoAnsi", [](const base::ShortString& t) { doorkit::echoAnsi(t); } },
        { "writePlain", [](const base::ShortString& t) { doorkit::writePlain(t); } },
        { "writeUserPlain", [](const base::ShortString& t) { doorkit::writeUserPlain(t); } },
        { "writeCoded", [](const base::ShortString& t) { doorkit::writeCoded(t); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console::clearWindow();
        console::moveCursor(1, 7);
        session().localColumn = 1;
        session().localRow = 7;
        c.write("abcdef");
        line.sent.clear();
        doorkit::eraseChars(3);
        c.write("XY");
        EXPECT_EQ(line.sent, erasedOnTheLine + erasedOnTheLine + erasedOnTheLine + "XY");
        EXPECT_EQ(machine.screenRow(7).substr(0, 7), "abcXY  ");
        EXPECT_EQ(localCursor(), std::make_pair(6, 7));
    }
}

TEST_F(AnsiEchoTest, ErasingNothingSendsNothingAndKeepsTheKitsCursor)
{
    console::moveCursor(12, 7);
    session().localColumn = 40;
    session().localRow = 7;
    doorkit::eraseChars(0);
    EXPECT_EQ(line.sent, "");
    EXPECT_EQ(session().localColumn, 40);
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
