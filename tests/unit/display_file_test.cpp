/*
 * Runs showDisplayFile inside a door session rig, whose line records the bytes sent to the caller
 * and whose machine holds the sysop's screen. A test sets the caller's graphics mode, puts
 * WELCOME.ANS or WELCOME.ASC in the rig's directory and asks for C:\WELCOME, a name without an
 * extension. Line and screen are then checked apart, since the caller gets escape sequences as
 * bytes while the sysop's screen shows their effect.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "console/text_console.h"
#include "doorkit/display_file.h"
#include "doorkit/door_session.h"
#include "tests/unit/support/door_session_rig.h"

namespace {

using testing_support::callerTypes;
using testing_support::DoorSessionRig;

using doorkit::DisplayFileResult;

const std::string pausePromptShown = "(Pause)...Space to Resume: ";

class DisplayFileTest : public ::testing::Test, public DoorSessionRig {
protected:
    DisplayFileTest()
    {
        session().localColumn = 1;
        session().localRow = 1;
        session().sentBackground = '0';
    }
    // Starts from `missing`, so a `shown` can only come from the call itself. The run must also
    // return no exit code: a program end inside the call fails here.
    DisplayFileResult show()
    {
        DisplayFileResult result = DisplayFileResult::missing;
        EXPECT_EQ(run([&] { result = doorkit::showDisplayFile("C:\\WELCOME"); }), std::nullopt);
        return result;
    }
};

TEST_F(DisplayFileTest, EachCallerGetsTheFormHisTerminalReadsOrTheOtherWhereItIsMissing)
{
    struct Case {
        const char* name;
        const char* graphics;
        bool ansFile;
        bool ascFile;
        DisplayFileResult result;
        std::string sent;
        std::string shown;
    };
    const Case cases[] = {
        { "ANSI caller, both files", "ANS", true, true, DisplayFileResult::shown, "\x1b[1;31mArt\x1b[0m\r\n", "Art" },
        { "ANSI caller, no .ANS", "ANS", false, true, DisplayFileResult::shown, "Plain\r\n", "Plain" },
        { "plain caller, both files", "ASC", true, true, DisplayFileResult::shown, "Plain\r\n", "Plain" },
        { "plain caller, no .ASC: the art stripped", "ASC", true, false, DisplayFileResult::shown, "Art\r\n", "Art" },
        { "neither file", "ANS", false, false, DisplayFileResult::missing, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both forms go first, or a file written for the case before would still be found in this
        // one.
        std::filesystem::remove(dir.path() / "WELCOME.ANS");
        std::filesystem::remove(dir.path() / "WELCOME.ASC");
        // Text after the 0x1A must reach neither line nor screen. The literal is split there
        // because a hex escape takes in all hex digits that follow, and the "a" of "after" is one.
        if (c.ansFile)
            dir.writeFile("WELCOME.ANS",
                "\x1b[1;31mArt\x1b[0m\r\n\x1a"
                "after the end mark");
        if (c.ascFile)
            dir.writeFile("WELCOME.ASC", "Plain\r\n");
        session().graphicsMode = c.graphics;
        // The line, the screen and the local cursor carry over between cases, so they are reset to
        // make row 1 hold this case's text alone.
        line.sent.clear();
        console::clearWindow();
        session().localColumn = 1;
        session().localRow = 1;
        EXPECT_EQ(show(), c.result);
        EXPECT_EQ(line.sent, c.sent);
        EXPECT_EQ(machine.screenRow(1), c.shown + std::string(80 - c.shown.size(), ' '));
    }
}

TEST_F(DisplayFileTest, AnsiArtIsDrawnOnTheSysopsScreenAsTheCallersTerminalDrawsIt)
{
    session().graphicsMode = "ANS";
    // Red "AB", then the cursor to row 3, column 5 and a cyan "C" there, then the cursor
    // up one row and a "D" in the colour the kit's code gives.
    const std::string art = "\x1b[0;31mAB\x1b[3;5H\x1b[36mC\x1b[A@X0ED";
    dir.writeFile("WELCOME.ANS", art);
    EXPECT_EQ(show(), DisplayFileResult::shown);
    EXPECT_EQ(line.sent, "\x1b[0;31mAB\x1b[3;5H\x1b[36mC\x1b[A\x1b[1;33mD") << "the sequences go out as they are";
    // After "C" in column 5 the cursor stands in column 6 of row 3. One row up puts "D" at column
    // 6 of row 2, in 0x0E from @X0E, which the line carries as 1;33.
    EXPECT_EQ(machine.screenRow(1).substr(0, 3), "AB ");
    EXPECT_EQ(machine.attributeAt(1, 1), 0x04);
    EXPECT_EQ(machine.screenRow(3).substr(0, 6), "    C ");
    EXPECT_EQ(machine.attributeAt(5, 3), 0x03);
    EXPECT_EQ(machine.screenRow(2).substr(0, 7), "     D ");
    EXPECT_EQ(machine.attributeAt(6, 2), 0x0E);
}

TEST_F(DisplayFileTest, APlainCallerGetsTheArtWithoutAnyEscapeSequence)
{
    session().graphicsMode = "ASC";
    // The literal is broken after \x1b so that the 7 stays a character of its own; unbroken, \x1b7
    // would be read as one hex value.
    dir.writeFile("WELCOME.ANS",
        "\x1b[2J\x1b[1;33;44mOne\x1b[s\x1b"
        "7 two\x1b[u\r\n@X0EThree\r\n");
    EXPECT_EQ(show(), DisplayFileResult::shown);
    EXPECT_EQ(line.sent, "One two\r\nThree\r\n");
    EXPECT_EQ(machine.screenRow(1).substr(0, 8), "One two ");
    EXPECT_EQ(machine.attributeAt(1, 2), 0x07) << "no colour for a plain caller";
}

TEST_F(DisplayFileTest, TheTextPausesAfterEachPageOfTheCallersRowsAndLongLinesComeWhole)
{
    session().graphicsMode = "ASC";
    session().callerRows = 4;
    // 300 characters without a line end, wider than the 255 of a text line: four rows.
    const std::string longLine(300, 'x');
    dir.writeFile("WELCOME.ASC", "1\r\n2\r\n3\r\n" + longLine + "\r\n5\r\n6\r\n7\r\n");
    // One key for each of the three pauses. The second is Enter, which resumes as the space does.
    line.script({ callerTypes(' '), callerTypes('\r'), callerTypes(' ') });
    EXPECT_EQ(show(), DisplayFileResult::shown);
    // The prompt is 27 characters, and each takes one group that blanks its cell and ends one
    // column further left, so the cursor returns to where the prompt began.
    std::string erased;
    for (std::size_t i = 0; i < pausePromptShown.size(); ++i)
        erased += "\b \b \b \b";
    // Four caller rows give pages of three. The second page is 240 of the x's, three rows of 80;
    // the third is the other 60, then 5 and 6.
    EXPECT_EQ(line.sent,
        "1\r\n2\r\n3\r\n" + pausePromptShown + erased + longLine.substr(0, 240) + pausePromptShown + erased
            + longLine.substr(240) + "\r\n5\r\n6\r\n" + pausePromptShown + erased + "7\r\n")
        << "no pause after the last line";
}

TEST_F(DisplayFileTest, AFileThatCannotBeReadEndsTheProgramWithItsDosError)
{
    // A directory under the file's name is there to be found but cannot be read as a file, which
    // sets this case apart from `missing`.
    std::filesystem::create_directory(dir.path() / "WELCOME.ANS");
    session().graphicsMode = "ANS";
    EXPECT_EQ(run([] { doorkit::showDisplayFile("C:\\WELCOME"); }), 5) << "access denied";
}

} // namespace
