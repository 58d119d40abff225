#include <gtest/gtest.h>

#include <string>

#include "console/text_console.h"
#include "doorkit/ansi_interpreter.h"
#include "doorkit/bbs_records.h"
#include "doorkit/door_session.h"
#include "tests/unit/support/test_machine.h"

namespace {

using doorkit::DropFileFlag;
using testing_support::TestMachine;

constexpr std::size_t localAnsiColourOffOffset = doorkit::configField::localAnsiColourOff;

class AnsiInterpreterTest : public ::testing::Test {
protected:
    AnsiInterpreterTest()
    {
        doorkit::resetAnsiInterpreter();
        session().screenRows = 25;
    }

    doorkit::DoorSession& session() { return doorkit::doorSession(); }
    void feed(std::string_view text)
    {
        for (char ch : text)
            doorkit::feedAnsi(ch);
    }
    void fillScreen()
    {
        for (int row = 1; row <= 25; ++row) {
            console::moveCursor(1, static_cast<std::uint8_t>(row));
            console::writeText(std::string(79, 'x'));
        }
    }
    // The cursor in window coordinates.
    std::pair<int, int> cursor() const { return { console::cursorColumn(), console::cursorRow() }; }

    TestMachine machine;
};

TEST_F(AnsiInterpreterTest, CursorSequencesMoveTheConsoleCursorWithinTheirLimits)
{
    struct Case {
        int column, row;
        const char* sequence;
        int columnAfter, rowAfter;
    };
    const Case cases[] = {
        { 1, 1, "\x1b[5;10H", 10, 5 },
        { 30, 12, "\x1b[H", 1, 1 },
        { 30, 12, "\x1b[0;0H", 1, 1 },
        { 30, 12, "\x1b[40;99H", 80, 25 },
        { 30, 12, "\x1b[7f", 1, 7 },
        { 30, 12, "\x1b[;9H", 9, 1 },
        { 30, 12, "\x1b[300;300H", 44, 25 }, // parameters count by their low byte
        { 78, 3, "\x1b[5C", 80, 3 },
        { 78, 3, "\x1b[C", 79, 3 },
        { 4, 3, "\x1b[9D", 1, 3 },
        { 4, 3, "\x1b[0D", 3, 3 },
        { 4, 2, "\x1b[3A", 4, 1 },
        { 4, 5, "\x1b[A", 4, 4 },
        { 4, 5, "\x1b[0B", 4, 6 },
        { 4, 5, "\x1b[99B", 4, 25 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence + 1);
        console::moveCursor(static_cast<std::uint8_t>(c.column), static_cast<std::uint8_t>(c.row));
        feed(c.sequence);
        EXPECT_EQ(cursor(), std::make_pair(c.columnAfter, c.rowAfter));
        EXPECT_EQ(doorkit::ansiInterpreter().ansiState, doorkit::ansiText);
        EXPECT_TRUE(doorkit::ansiInterpreter().ansiParams.empty());
    }
}

TEST(AnsiInterpreterTallScreenTest, CursorDownAndPositionStopAtTheScreensLastRow)
{
    struct Case {
        int screenRows;
        bool statusBarOn;
        int row;
        const char* sequence;
        int rowAfter;
    };
    const Case cases[] = {
        { 50, false, 40, "\x1b[5B", 45 },
        { 50, false, 40, "\x1b[99B", 50 },
        { 50, false, 12, "\x1b[45;1H", 45 },
        { 50, false, 12, "\x1b[60;1H", 50 },
        { 43, false, 12, "\x1b[99;1H", 43 },
        // With the bar the window holds two rows fewer: a target on the screen's last row
        // lies outside it and is ignored, as on a 25-row screen.
        { 50, true, 40, "\x1b[5B", 45 },
        { 50, true, 40, "\x1b[99B", 40 },
        { 25, false, 12, "\x1b[40;1H", 25 },
        { 25, false, 20, "\x1b[9B", 25 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenRows) + (c.statusBarOn ? " with bar " : " ") + (c.sequence + 1));
        testing_support::TestMachineOptions options;
        options.bios.screenRows = c.screenRows;
        TestMachine machine(options);
        doorkit::doorSession().screenRows = static_cast<std::uint8_t>(c.screenRows);
        doorkit::doorSession().dropFile.setFlag(DropFileFlag::statusBarOn, c.statusBarOn);
        console::setWindow(1, c.statusBarOn ? 3 : 1, 80, static_cast<std::uint8_t>(c.screenRows));
        console::moveCursor(7, static_cast<std::uint8_t>(c.row));
        for (char ch : std::string_view(c.sequence))
            doorkit::feedAnsi(ch);
        EXPECT_EQ(console::cursorRow(), c.rowAfter);
    }
}

TEST_F(AnsiInterpreterTest, ColourParametersChangeTheConsoleAttributeInTurn)
{
    struct Case {
        std::uint8_t attribute;
        const char* sequence;
        std::uint8_t attributeAfter;
    };
    const Case cases[] = {
        { 0x1E, "\x1b[m", 0x1E },
        { 0x1E, "\x1b[0m", 0x07 },
        { 0x07, "\x1b[1;31;44m", 0x1C },
        { 0x1E, "\x1b[7m", 0x61 },
        { 0x9E, "\x1b[7m", 0xE1 }, // blink stays
        { 0x07, "\x1b[5m", 0x87 },
        { 0x1C, "\x1b[37;40m", 0x0F }, // intensity stays
        { 0x8F, "\x1b[30m", 0x88 },
        { 0x07, "\x1b[32;43;35m", 0x65 },
        { 0x07, "\x1b[38;48;2;99m", 0x07 },
        { 0x1E, "\x1b[256m", 0x07 }, // the low byte of 256 is 0
        { 0x07, "\x1b[286m", 0x00 }, // and of 286 is 30
        { 0x1E, "\x1b[99999m", 0x1E }, // beyond 16 bits: the largest, whose low byte means nothing
        { 0x07, "\x1b[1;1;1;1;1;31m", 0x0F }, // only ten parameter characters count
        { 0x07, "\x1b[1;0000000031m", 0x07 }, // the cut leaves 1;00000000
        { 0x07, "\x1b[0031m", 0x04 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence + 1);
        console::setTextAttribute(c.attribute);
        feed(c.sequence);
        EXPECT_EQ(console::textAttribute(), c.attributeAfter);
    }
    EXPECT_EQ(machine.screenRow(1), std::string(80, ' ')) << "no sequence shows";
}

TEST_F(AnsiInterpreterTest, ColourSequencesHaveNoEffectWhileLocalAnsiColourIsOff)
{
    session().config.bytes[localAnsiColourOffOffset] = 1;
    console::setTextAttribute(0x07);
    feed("\x1b[31mA\x1b[0;44m");
    EXPECT_EQ(console::textAttribute(), 0x07);
    EXPECT_EQ(machine.screenRow(1).substr(0, 2), "A ");
    feed("\x1b[2;3H");
    EXPECT_EQ(cursor(), std::make_pair(3, 2)) << "other sequences still act";
}

TEST_F(AnsiInterpreterTest, OnlyEraseDisplayWithTwoClearsTheWindow)
{
    const std::pair<const char*, bool> cases[] = {
        { "\x1b[J", false },
        { "\x1b[0J", false },
        { "\x1b[1J", false },
        { "\x1b[258J", false }, // exactly 2 as a 16-bit number
        { "\x1b[2J", true },
        { "\x1b[0;2J", true },
        { "\f", true },
    };
    for (auto [sequence, clears] : cases) {
        SCOPED_TRACE(sequence);
        fillScreen();
        session().localColumn = session().localRow = 9;
        console::moveCursor(20, 10);
        feed(sequence);
        EXPECT_EQ(machine.charAt(1, 1), clears ? ' ' : 'x');
        EXPECT_EQ(machine.charAt(79, 25), clears ? ' ' : 'x');
        EXPECT_EQ(cursor(), clears ? std::make_pair(1, 1) : std::make_pair(20, 10));
        EXPECT_EQ(session().localRow, clears ? 1 : 9);
        EXPECT_EQ(session().localColumn, clears ? 1 : 9);
    }
}

TEST_F(AnsiInterpreterTest, EraseLineClearsFromTheCursorToTheEndOfTheRow)
{
    fillScreen();
    console::moveCursor(10, 4);
    feed("\x1b[1K");
    EXPECT_EQ(machine.screenRow(4), std::string(9, 'x') + std::string(71, ' '));
    EXPECT_EQ(machine.charAt(10, 5), 'x');
    EXPECT_EQ(cursor(), std::make_pair(10, 4));
}

TEST_F(AnsiInterpreterTest, WhatEndsASequenceWithoutACommandIsDroppedAndTheRestShown)
{
    const std::pair<const char*, const char*> cases[] = {
        { "\x1b[?7h", "7h" },
        { "\x1bxAB", "AB" },
        { "\x1b\x1b[CZ", "[CZ" },
        { "\x1b[2\x1b[CZ", "[CZ" },
        { "a\x1b[5zb", "ab" },
    };
    for (auto [text, shown] : cases) {
        SCOPED_TRACE(text + 1);
        console::clearWindow();
        feed(text);
        EXPECT_EQ(machine.screenRow(1).substr(0, 4), (std::string(shown) + "    ").substr(0, 4));
    }
}

TEST_F(AnsiInterpreterTest, OrdinaryCharactersFollowTheConsolesControlCharacterRules)
{
    console::setTextAttribute(0x1E);
    feed("ab\bc\r\nd");
    EXPECT_EQ(machine.screenRow(1).substr(0, 3), "ac ");
    EXPECT_EQ(machine.charAt(1, 2), 'd');
    EXPECT_EQ(machine.attributeAt(1, 2), 0x1E);
    EXPECT_EQ(cursor(), std::make_pair(2, 2));
    feed("\r\b");
    EXPECT_EQ(cursor(), std::make_pair(1, 2)) << "a BS in column 1 stays there";
}

TEST_F(AnsiInterpreterTest, ASequenceSplitOverSeveralTextsActsWhenItsFinalCharacterComes)
{
    console::moveCursor(1, 1);
    feed("\x1b");
    feed("[1");
    EXPECT_EQ(doorkit::ansiInterpreter().ansiState, doorkit::ansiInSequence);
    feed("2;3");
    EXPECT_EQ(cursor(), std::make_pair(1, 1));
    feed("0H");
    EXPECT_EQ(cursor(), std::make_pair(30, 12));
    EXPECT_EQ(machine.screenRow(1), std::string(80, ' '));
}

TEST_F(AnsiInterpreterTest, RestoreGoesBackToTheSavedCursorAndIsIgnoredBeforeAnySave)
{
    console::moveCursor(15, 6);
    feed("\x1b[u");
    EXPECT_EQ(cursor(), std::make_pair(15, 6));
    feed("\x1b[s\x1b[20;70Hxyz\x1b[u");
    EXPECT_EQ(cursor(), std::make_pair(15, 6));
    EXPECT_EQ(doorkit::ansiInterpreter().savedColumn, 15);
    EXPECT_EQ(doorkit::ansiInterpreter().savedRow, 6);
}

TEST_F(AnsiInterpreterTest, WithTheStatusBarTheWindowsRowsCountFromScreenRowThree)
{
    session().dropFile.setFlag(DropFileFlag::statusBarOn, true);
    console::setWindow(1, 3, 80, 25);
    feed("\x1b[5;4H");
    EXPECT_EQ(machine.cursorRow(), 7);
    feed("\x1b[24;1H");
    EXPECT_EQ(cursor(), std::make_pair(4, 5)) << "row 24 lies outside the window";
    feed("\x1b[23;1H");
    EXPECT_EQ(machine.cursorRow(), 25);
    feed("\x1b[2J");
    EXPECT_EQ(session().localRow, 3);
    EXPECT_EQ(machine.cursorRow(), 3);
}

TEST_F(AnsiInterpreterTest, NextParameterTakesTheTextBeforeTheFirstSeparator)
{
    doorkit::ansiInterpreter().ansiParams = "12;;7";
    EXPECT_EQ(doorkit::nextAnsiParam(), 12);
    EXPECT_EQ(doorkit::ansiInterpreter().ansiParams, ";7");
    EXPECT_EQ(doorkit::nextAnsiParam(), 0);
    EXPECT_EQ(doorkit::nextAnsiParam(), 7);
    EXPECT_TRUE(doorkit::ansiInterpreter().ansiParams.empty());
    EXPECT_EQ(doorkit::nextAnsiParam(), 0);
    doorkit::ansiInterpreter().ansiParams = "65535;65536";
    EXPECT_EQ(doorkit::nextAnsiParam(), 65535);
    EXPECT_EQ(doorkit::nextAnsiParam(), 65535);
}

} // namespace
