/*
 * Drives the text console's window, cursor, writing, attribute and key calls and compares the
 * result with the screen memory and BIOS state of a test machine. The console calls take no
 * machine and act on the current one, so a TestMachine has to exist before the first of them. Two
 * coordinate systems meet here: console positions count from the window's corner, while the
 * machine's cursorRow, screenRow and charAt count from the screen's.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/text_console.h"
#include "pc/pc.h"
#include "tests/unit/support/log_recorder.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::LogRecorder;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

class TextConsoleTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the window, attribute and screen start
    // afresh every time.
    TestMachine machine;
};

TEST_F(TextConsoleTest, StartsOnTheWholeScreenInAttributeSeven)
{
    EXPECT_EQ(console::windowLeft(), 1);
    EXPECT_EQ(console::windowTop(), 1);
    EXPECT_EQ(console::windowRight(), 80);
    EXPECT_EQ(console::windowBottom(), 25);
    EXPECT_EQ(console::textAttribute(), 0x07);
}

TEST(TextConsoleRowsTest, TakesTheScreenRowsFromTheBios)
{
    TestMachineOptions options;
    options.bios.screenRows = 43;
    TestMachine machine(options);
    console::initTextConsole();
    EXPECT_EQ(console::windowBottom(), 43);
}

TEST_F(TextConsoleTest, CursorMovesInWindowCoordinatesAndIgnoresPositionsOutside)
{
    // Setting a window also homes the cursor: window position (1, 1) is row 3 of the screen here.
    console::setWindow(1, 3, 80, 25);
    EXPECT_EQ(machine.cursorColumn(), 1);
    EXPECT_EQ(machine.cursorRow(), 3);
    console::moveCursor(10, 1);
    EXPECT_EQ(machine.cursorRow(), 3);
    EXPECT_EQ(machine.cursorColumn(), 10);
    EXPECT_EQ(console::cursorColumn(), 10);
    EXPECT_EQ(console::cursorRow(), 1);

    // The window has 25 - 3 + 1 = 23 rows, so row 24 is the first one too far. A bad position is
    // dropped whole: { 5, 24 } has a valid column, yet the cursor stays in column 10.
    const std::pair<int, int> outside[] = { { 81, 1 }, { 0, 1 }, { 5, 0 }, { 5, 24 }, { 255, 255 } };
    for (auto [column, row] : outside) {
        console::moveCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
        EXPECT_EQ(console::cursorColumn(), 10) << column << "," << row;
        EXPECT_EQ(console::cursorRow(), 1) << column << "," << row;
    }
    // The window's last cell is still inside: window row 23 is screen row 3 + 23 - 1 = 25.
    console::moveCursor(80, 23);
    EXPECT_EQ(machine.cursorColumn(), 80);
    EXPECT_EQ(machine.cursorRow(), 25);
}

TEST_F(TextConsoleTest, WritingInTheBottomRightCellScrollsTheWindowOnly)
{
    // Fills each row with its own letter, 'A' in row 1 to 'Y' in row 25, so that a moved row can
    // be told by its letter. The high byte of each word is the attribute, the low byte the
    // character.
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            pc::pokeWord(0xB800, static_cast<std::uint16_t>(((row - 1) * 80 + column - 1) * 2),
                static_cast<std::uint16_t>(0x0700 | ('A' + row - 1)));
    console::setWindow(1, 3, 80, 25);
    console::setTextAttribute(0x1F);
    console::moveCursor(80, 23);
    // The scroll comes at once, not with the next character: '!' lands in row 25, the window moves
    // up, and '!' ends in row 24. Row 3 loses its 'C's to the 'D's from below, and the new bottom
    // row takes the current attribute.
    console::writeChar('!');
    EXPECT_EQ(machine.screenRow(1), std::string(80, 'A'));
    EXPECT_EQ(machine.screenRow(2), std::string(80, 'B'));
    EXPECT_EQ(machine.screenRow(3), std::string(80, 'D'));
    EXPECT_EQ(machine.screenRow(24), std::string(79, 'Y') + "!");
    EXPECT_EQ(machine.screenRow(25), std::string(80, ' '));
    EXPECT_EQ(machine.attributeAt(1, 25), 0x1F);
    EXPECT_EQ(machine.cursorColumn(), 1);
    EXPECT_EQ(machine.cursorRow(), 25);
}

TEST_F(TextConsoleTest, ControlCharactersFollowThePcRules)
{
    console::setWindow(5, 2, 20, 10);
    console::writeText("ab");
    console::writeChar(0x08);
    EXPECT_EQ(console::cursorColumn(), 2);
    EXPECT_EQ(machine.charAt(6, 2), 'b'); // BS erases nothing
    console::writeChar(0x08);
    // The backspace before this one reached column 1, so this one has nowhere to go.
    console::writeChar(0x08);
    EXPECT_EQ(console::cursorColumn(), 1); // not past the left edge
    console::writeText("xyz\r");
    EXPECT_EQ(console::cursorColumn(), 1);
    EXPECT_EQ(console::cursorRow(), 1);
    console::writeChar('\n');
    EXPECT_EQ(console::cursorColumn(), 1);
    EXPECT_EQ(console::cursorRow(), 2);
    // Index 4 is screen column 5, the window's left edge; the carriage return left the text
    // standing.
    EXPECT_EQ(machine.screenRow(2).substr(4, 3), "xyz");
}

TEST_F(TextConsoleTest, TextWrapsAtTheWindowsRightEdge)
{
    console::setWindow(11, 5, 15, 8);
    // Columns 11 to 15 hold five characters, so "67" goes to the next row. The blank checked after
    // the 5 is column 16, just outside the window.
    console::writeText("1234567");
    EXPECT_EQ(machine.screenRow(5).substr(10, 6), "12345 ");
    EXPECT_EQ(machine.screenRow(6).substr(10, 3), "67 ");
    EXPECT_EQ(console::cursorColumn(), 3);
    EXPECT_EQ(console::cursorRow(), 2);
}

TEST_F(TextConsoleTest, BellSoundsThroughTheBiosWithoutDrawing)
{
    std::uint32_t before = machine.machine.bios().bellCount();
    console::writeText("a\x07");
    EXPECT_EQ(machine.machine.bios().bellCount(), before + 1);
    EXPECT_EQ(machine.charAt(2, 1), ' ');
    EXPECT_EQ(console::cursorColumn(), 2);
}

TEST_F(TextConsoleTest, ClearingBlanksTheWindowAndClearToEndStopsAtItsEdge)
{
    // One character short of a full screen: the 2000th would fill the bottom right cell and
    // scroll.
    console::writeText(std::string(80 * 25 - 1, '#'));
    console::setWindow(10, 5, 30, 6);
    console::setTextAttribute(0x2A);
    console::clearWindow();
    EXPECT_EQ(console::cursorColumn(), 1);
    EXPECT_EQ(console::cursorRow(), 1);
    // The slice covers columns 9 to 31: the window's 21 blanks with one untouched '#' on either
    // side.
    EXPECT_EQ(machine.screenRow(5).substr(8, 23), "#" + std::string(21, ' ') + "#");
    EXPECT_EQ(machine.attributeAt(10, 6), 0x2A);
    EXPECT_EQ(machine.screenRow(7).substr(9, 21), std::string(21, '#'));

    console::setWindow(1, 10, 40, 12);
    console::moveCursor(35, 1);
    console::clearToEndOfRow();
    // From column 35 to the window's edge at 40 makes six blanks, between the '#' of column 34 and
    // that of column 41.
    EXPECT_EQ(machine.screenRow(10).substr(33, 8), "#      #");
    EXPECT_EQ(console::cursorColumn(), 35);
}

TEST_F(TextConsoleTest, NewLineAndWriteLine)
{
    console::moveCursor(10, 4);
    console::writeLine("hi");
    EXPECT_EQ(machine.screenRow(4).substr(9, 2), "hi");
    EXPECT_EQ(console::cursorColumn(), 1);
    EXPECT_EQ(console::cursorRow(), 5);
    console::moveCursor(40, 25);
    console::newLine();
    EXPECT_EQ(console::cursorRow(), 25);
    EXPECT_EQ(machine.screenRow(3).substr(9, 2), "hi"); // scrolled up by one
}

TEST_F(TextConsoleTest, AttributeSetters)
{
    struct Case {
        std::uint8_t start;
        void (*change)();
        std::uint8_t expected;
    };
    // The foreground setter keeps the background bits and rewrites the rest: from 17h, colour 20
    // gives 10h + 80h (blink) + 4 = 94h. The background setter keeps blink and foreground: from
    // 0Eh, colour 12 becomes 12 AND 7 = 4, giving 4Eh.
    const Case cases[] = {
        { 0x07, [] { console::setForeground(14); }, 0x0E },
        { 0x9F, [] { console::setForeground(2); }, 0x12 }, // blink goes
        { 0x17, [] { console::setForeground(20); }, 0x94 }, // above 15: blink and c AND 0Fh
        { 0x17, [] { console::setForeground(31); }, 0x9F },
        { 0x8E, [] { console::setBackground(4); }, 0xCE }, // blink stays
        { 0x0E, [] { console::setBackground(12); }, 0x4E }, // only three bits
        { 0x1F, [] { console::intensityOff(); }, 0x17 },
        { 0x17, [] { console::intensityOn(); }, 0x1F },
    };
    for (const Case& c : cases) {
        console::setTextAttribute(c.start);
        c.change();
        EXPECT_EQ(console::textAttribute(), c.expected) << "from " << int(c.start);
    }
}

TEST_F(TextConsoleTest, ExtendedKeysReadAsZeroThenTheirScanCode)
{
    EXPECT_FALSE(console::keyWaiting());
    machine.machine.bios().pushKey('q', 0x10);
    machine.machine.bios().pushKey(0, 0x44); // F10
    EXPECT_TRUE(console::keyWaiting());
    EXPECT_EQ(console::readKey(), 'q');
    EXPECT_EQ(console::readKey(), 0);
    // One extended key takes two reads; between them the scan code still counts as a waiting key.
    EXPECT_TRUE(console::keyWaiting());
    EXPECT_EQ(console::readKey(), 0x44);
    EXPECT_FALSE(console::keyWaiting());
}

TEST_F(TextConsoleTest, FatalLinesAlsoGoToTheLog)
{
    LogRecorder log;
    machine.machine.attach(log);
    console::writeFatalLine("\xFE Failed");
    EXPECT_EQ(machine.screenRow(1).substr(0, 8), "\xFE Failed");
    EXPECT_EQ(console::cursorRow(), 2);
    // Stops the test here on a wrong count, since lines[0] must not be read from an empty list.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "\xFE Failed");
}

TEST(TextConsoleReportTest, ARunTimeErrorReportScrollsOnlyTheWindow)
{
    for (int screenRows : { 25, 50 }) {
        SCOPED_TRACE(screenRows);
        TestMachineOptions options;
        options.bios.screenRows = screenRows;
        TestMachine machine(options);
        auto bottom = static_cast<std::uint8_t>(screenRows);
        console::writeLine("status bar, first row");
        console::writeText("status bar, second row");
        console::setWindow(1, 3, 80, bottom);
        console::writeText("top of the window");
        // In window rows: the last listed line on the screen's row above the last, the
        // cursor below it.
        console::moveCursor(1, static_cast<std::uint8_t>(bottom - 3));
        console::writeText("last listed line");
        // Window row bottom - 2 is the screen's last row: with 25 rows, 23 + 2 = 25.
        console::moveCursor(1, static_cast<std::uint8_t>(bottom - 2));
        // The report is written on the last row and its line end scrolls the window once. With 25
        // rows the listed line moves from row 24 to 23, the report from 25 to 24, and the window's
        // top line is lost. The error then ends the program, and run() gives its number as the
        // exit code.
        EXPECT_EQ(machine.run([] { pc::dos().runtimeError(100); }), 100);
        EXPECT_EQ(machine.screenRow(1).substr(0, 22), "status bar, first row ");
        EXPECT_EQ(machine.screenRow(2).substr(0, 22), "status bar, second row");
        EXPECT_EQ(machine.screenRow(3).substr(0, 3), "   ");
        EXPECT_EQ(machine.screenRow(screenRows - 2).substr(0, 17), "last listed line ");
        EXPECT_EQ(machine.screenRow(screenRows - 1).substr(0, 36), "Run-time error 100: disk read error ");
        EXPECT_EQ(machine.screenRow(screenRows), std::string(80, ' '));
        EXPECT_EQ(machine.cursorRow(), screenRows);
        EXPECT_EQ(machine.cursorColumn(), 1);
    }
}

} // namespace
