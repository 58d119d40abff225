#include <gtest/gtest.h>

#include <string>

#include "base/le_fields.h"
#include "console/text_console.h"
#include "doorkit/bbs_records.h"
#include "doorkit/door_session.h"
#include "doorkit/status_bar.h"
#include "tests/unit/support/test_machine.h"

namespace {

using doorkit::DropFileFlag;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

constexpr std::uint8_t barForeground = 14;
constexpr std::uint8_t barBackground = 1;
constexpr std::uint8_t barAttribute = 0x1E;

TestMachineOptions machineWith(std::size_t heapBytes, int screenRows = 25)
{
    TestMachineOptions options;
    options.heapBytes = heapBytes;
    options.bios.screenRows = screenRows;
    return options;
}

class StatusBarTest : public ::testing::Test {
protected:
    explicit StatusBarTest(TestMachineOptions options = machineWith(512345))
        : machine(options)
    {
        doorkit::DoorSession& s = session();
        s.config.bytes[doorkit::configField::statusBarForeground] = barForeground;
        s.config.bytes[doorkit::configField::statusBarBackground] = barBackground;
        s.config.bytes[doorkit::configField::alertForeground] = 12;
        s.graphicsMode = "ANS";
        s.screenRows = static_cast<std::uint8_t>(options.bios.screenRows);
        s.sessionStartTick = machine.machine.readTickCount();
        s.dropFile.setSecondsAllowed(3600);
        setCaller("Ann Example", "Somewhere, Earth");
    }

    doorkit::DoorSession& session() { return doorkit::doorSession(); }
    void setCaller(const std::string& name, const std::string& info)
    {
        base::writeCounted(
            session().dropFile.bytes, doorkit::doorField::callerName, name, doorkit::doorField::callerNameCapacity);
        base::writeCounted(
            session().dropFile.bytes, doorkit::doorField::callerInfo, info, doorkit::doorField::callerInfoCapacity);
    }
    std::string field(int row, int column, int width) const
    {
        return machine.screenRow(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(width));
    }

    TestMachine machine;
};

TEST_F(StatusBarTest, TheFullBarShowsEveryFieldInItsColumns)
{
    auto& file = session().dropFile;
    setCaller("Abcdefghijklmnopqrstuvwxyz1234", "Info");
    base::writeCounted(
        file.bytes, doorkit::doorField::conferenceAccess, "abcdef", doorkit::doorField::conferenceAccessCapacity);
    file.bytes[doorkit::doorField::securityLevel] = 7;
    base::writeI32(file.bytes, doorkit::doorField::uploadCount, 7);
    base::writeI32(file.bytes, doorkit::doorField::downloadCount, -3);
    base::writeF64(file.bytes, doorkit::doorField::uploadAmount, 12.5);
    base::writeF64(file.bytes, doorkit::doorField::downloadAmount, -2.5);
    file.setFlag(DropFileFlag::captureOn, true);
    file.setSecondsAllowed(119);
    doorkit::drawStatusBar(doorkit::barBlank);
    doorkit::drawStatusBar(doorkit::barFull);

    EXPECT_EQ(field(1, 1, 29), "Abcdefghijklmnopqrstuvwxyz12 ");
    EXPECT_EQ(field(1, 30, 13), "SecLvl:[7  ] ");
    EXPECT_EQ(field(1, 43, 18), "Left: 1           ");
    EXPECT_EQ(field(1, 61, 15), "Flags:[AscQf-] ");
    EXPECT_EQ(field(1, 76, 5), "512kb");
    EXPECT_EQ(field(2, 1, 29), "Info" + std::string(25, ' '));
    EXPECT_EQ(field(2, 30, 13), "CnfAxs:[ABC] ");
    EXPECT_EQ(field(2, 43, 19), "UL:13(7)           ");
    EXPECT_EQ(field(2, 62, 19), "DL:-3(-3)          ");
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(machine.attributeAt(column, 1), barAttribute) << column;
        EXPECT_EQ(machine.attributeAt(column, 2), barAttribute) << column;
    }
}

TEST_F(StatusBarTest, FieldsStayInsideTheirColumnsWhateverTheRecordHolds)
{
    struct Case {
        std::uint8_t level;
        double amount;
        std::int32_t count;
        const char* levelField;
        const char* uploadField;
    };
    const Case cases[] = {
        { 255, 0.4, 0, "SecLvl:[255]", "UL:0(0)            " },
        { 0, -0.4, 12, "SecLvl:[0  ]", "UL:0(12)           " },
        { 100, 1e300, 5, "SecLvl:[100]", "UL:1000000000000000" },
        { 1, 2147483648.0, -2147483647 - 1, "SecLvl:[1  ]", "UL:2147483648(-2147" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelField);
        auto& file = session().dropFile;
        file.bytes[doorkit::doorField::securityLevel] = c.level;
        base::writeF64(file.bytes, doorkit::doorField::uploadAmount, c.amount);
        base::writeI32(file.bytes, doorkit::doorField::uploadCount, c.count);
        doorkit::drawStatusBar(doorkit::barBlank);
        doorkit::drawStatusBar(doorkit::barFull);
        EXPECT_EQ(field(1, 30, 12), c.levelField);
        EXPECT_EQ(field(2, 43, 19), c.uploadField);
        EXPECT_EQ(field(2, 62, 3), "DL:");
    }
}

TEST(StatusBarMemoryTest, FreeMemoryInThousandsOrMillionsRightAligned)
{
    const std::pair<std::size_t, const char*> cases[] = { { 512345, "512kb" }, { 64000, " 64kb" }, { 999, "  0kb" },
        { 999999, "999kb" }, { 1000000, "  1mb" }, { 1048576, "  1mb" }, { 16777216, " 16mb" } };
    for (const auto& [heap, shown] : cases) {
        SCOPED_TRACE(heap);
        TestMachine machine(machineWith(heap));
        doorkit::drawStatusBar(doorkit::barTimeAndMemory);
        EXPECT_EQ(machine.screenRow(1).substr(75, 5), shown);
    }
}

TEST_F(StatusBarTest, AnAlertMakesTheNameBlinkInTheAlertColour)
{
    session().dropFile.setFlag(DropFileFlag::alertFlag, true);
    doorkit::drawStatusBar(doorkit::barFull);
    EXPECT_EQ(machine.attributeAt(1, 1), 0x9C);
    EXPECT_EQ(machine.attributeAt(28, 1), 0x9C);
    EXPECT_EQ(machine.attributeAt(30, 1), barAttribute);
    session().dropFile.setFlag(DropFileFlag::alertFlag, false);
    doorkit::drawStatusBar(doorkit::barFull);
    EXPECT_EQ(machine.attributeAt(1, 1), barAttribute);
}

TEST_F(StatusBarTest, BlankAndEraseFillBothRows)
{
    doorkit::drawStatusBar(doorkit::barFull);
    doorkit::drawStatusBar(doorkit::barBlank);
    EXPECT_EQ(machine.screenRow(1), std::string(80, ' '));
    EXPECT_EQ(machine.attributeAt(80, 2), barAttribute);
    doorkit::drawStatusBar(doorkit::barFull);
    doorkit::drawStatusBar(doorkit::barErase);
    EXPECT_EQ(machine.screenRow(2), std::string(80, ' '));
    EXPECT_EQ(machine.attributeAt(1, 1), 0x00);
    EXPECT_EQ(machine.attributeAt(80, 2), 0x00);
    EXPECT_EQ(machine.attributeAt(1, 3), 0x07);
}

TEST_F(StatusBarTest, PartialModesDrawOnlyTheirFields)
{
    doorkit::drawStatusBar(doorkit::barBlank);
    doorkit::drawStatusBar(doorkit::barFlags);
    EXPECT_EQ(machine.screenRow(1), std::string(60, ' ') + "Flags:[Ascqf-]" + std::string(6, ' '));

    doorkit::drawStatusBar(doorkit::barBlank);
    doorkit::drawStatusBar(doorkit::barTimeAndMemory);
    EXPECT_EQ(field(1, 43, 17), "Left: 60         ");
    EXPECT_EQ(field(1, 1, 42), std::string(42, ' '));
    EXPECT_EQ(field(1, 61, 15), std::string(15, ' '));
    EXPECT_EQ(field(1, 76, 5), "512kb");

    // Without a caller name the time field is left as it was.
    setCaller("", "");
    doorkit::drawStatusBar(doorkit::barBlank);
    doorkit::drawStatusBar(doorkit::barTimeAndMemory);
    EXPECT_EQ(field(1, 43, 17), std::string(17, ' '));
    EXPECT_EQ(field(1, 76, 5), "512kb");
}

TEST_F(StatusBarTest, WriteAtIgnoresTheWindowAndTheCursor)
{
    console::setWindow(1, 3, 80, 25);
    console::moveCursor(5, 5);
    doorkit::writeAt(79, 2, "xyz", 4, 2);
    EXPECT_EQ(machine.charAt(79, 2), 'x');
    EXPECT_EQ(machine.charAt(80, 2), 'y');
    EXPECT_EQ(machine.charAt(1, 3), 'z');
    EXPECT_EQ(machine.attributeAt(1, 3), 0x24);
    EXPECT_EQ(machine.cursorColumn(), 5);
    EXPECT_EQ(machine.cursorRow(), 7);
    doorkit::writeAt(1, 1, "", 4, 2);
    EXPECT_EQ(machine.attributeAt(1, 1), 0x07);
}

TEST_F(StatusBarTest, TheWindowIsFittedToTheBarKeepingTheCursor)
{
    console::moveCursor(20, 10);
    session().dropFile.setFlag(DropFileFlag::statusBarOn, true);
    doorkit::fitWindowToStatusBar();
    EXPECT_EQ(console::windowTop(), 3);
    EXPECT_EQ(console::windowBottom(), 25);
    EXPECT_EQ(machine.cursorColumn(), 20);
    EXPECT_EQ(machine.cursorRow(), 12); // the same window row
    session().dropFile.setFlag(DropFileFlag::statusBarOn, false);
    doorkit::fitWindowToStatusBar();
    EXPECT_EQ(console::windowTop(), 1);
    EXPECT_EQ(machine.cursorRow(), 10);
}

TEST_F(StatusBarTest, SwitchingTheBarOnAndOffGivesBackTheWindowAndTheCursor)
{
    console::moveCursor(17, 12);
    doorkit::toggleStatusBar();
    EXPECT_TRUE(session().statusBarOn());
    EXPECT_EQ(console::windowTop(), 3);
    EXPECT_EQ(console::windowBottom(), 25);
    EXPECT_EQ(machine.cursorColumn(), 17);
    EXPECT_EQ(machine.cursorRow(), 12);
    EXPECT_EQ(field(1, 1, 11), "Ann Example");
    EXPECT_EQ(machine.attributeAt(29, 1), barAttribute);

    doorkit::toggleStatusBar();
    EXPECT_FALSE(session().statusBarOn());
    EXPECT_EQ(console::windowTop(), 1);
    EXPECT_EQ(console::windowBottom(), 25);
    EXPECT_EQ(machine.cursorColumn(), 17);
    EXPECT_EQ(machine.cursorRow(), 12);
    EXPECT_EQ(machine.screenRow(1), std::string(80, ' '));
    EXPECT_EQ(machine.attributeAt(1, 1), 0x00);
}

TEST_F(StatusBarTest, ACursorOnTheBarsRowsStaysWhereTheNewWindowPutsIt)
{
    for (std::uint8_t row : { 1, 2 }) {
        SCOPED_TRACE(row);
        session().dropFile.setFlag(DropFileFlag::statusBarOn, false);
        console::setWindow(1, 1, 80, 25);
        console::moveCursor(9, row);
        doorkit::toggleStatusBar();
        EXPECT_EQ(machine.cursorColumn(), 9);
        EXPECT_EQ(machine.cursorRow(), row + 2);
    }
}

class TallScreenStatusBarTest : public StatusBarTest {
protected:
    TallScreenStatusBarTest()
        : StatusBarTest(machineWith(512345, 43))
    {
    }
};

TEST_F(TallScreenStatusBarTest, SwitchingTheBarOffLeavesTheWholeScreenAsTheWindow)
{
    console::initTextConsole();
    console::moveCursor(4, 40);
    doorkit::toggleStatusBar();
    EXPECT_EQ(console::windowBottom(), 43);
    EXPECT_EQ(machine.cursorRow(), 40);
    doorkit::toggleStatusBar();
    EXPECT_EQ(console::windowTop(), 1);
    EXPECT_EQ(console::windowBottom(), 43);
    EXPECT_EQ(machine.cursorColumn(), 4);
    EXPECT_EQ(machine.cursorRow(), 40);
}

} // namespace
