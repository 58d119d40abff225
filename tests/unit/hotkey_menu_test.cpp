#include <gtest/gtest.h>

#include <string>

#include "console/text_console.h"
#include "doorkit/door_session.h"
#include "doorkit/hotkey_menu.h"
#include "tests/unit/support/door_session_rig.h"
#include "tests/unit/support/session_end_cases.h"

namespace {

using testing_support::callerTypes;
using testing_support::callerTypesText;
using testing_support::DoorSessionRig;
using testing_support::LineEvent;
using testing_support::sysopPresses;
using testing_support::sysopTypes;

constexpr std::uint8_t shiftF1 = 0x54;
constexpr std::uint8_t f1 = 0x3B;
constexpr std::uint8_t f2 = 0x3C;

const doorkit::MenuEntry entries[] = {
    { 'R', "Read the wall" },
    { 'a', "@X0EAdd a line" },
    { '@', "Mail" },
    { 'Q', "Quit" },
};

// The caller's screen as a plain terminal draws the bytes sent, from row 1.
std::vector<std::string> callerRows(const std::string& sent)
{
    std::vector<std::string> rows(1, std::string(80, ' '));
    std::size_t column = 0;
    for (char ch : sent) {
        if (ch == '\r')
            column = 0;
        else if (ch == '\n')
            rows.emplace_back(80, ' ');
        else
            rows.back()[column++] = ch;
    }
    return rows;
}

class HotkeyMenuTest : public ::testing::Test, public DoorSessionRig {
protected:
    HotkeyMenuTest() { session().graphicsMode = "ASC"; }
    char choose(const std::vector<LineEvent>& events, const doorkit::MenuOptions& options = {})
    {
        line.sent.clear();
        console::clearWindow();
        session().localColumn = 1;
        session().localRow = 1;
        line.script(events);
        return doorkit::chooseFromMenu(entries, options);
    }
    void expectBothScreens(const std::vector<std::string>& expected)
    {
        std::vector<std::string> caller = callerRows(line.sent);
        ASSERT_GE(caller.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            std::string local = machine.screenRow(static_cast<int>(i) + 1);
            EXPECT_EQ(local, caller[i]) << "the two screens differ";
            EXPECT_EQ(local.substr(0, expected[i].size() + 1), expected[i] + " ");
        }
    }
};

TEST_F(HotkeyMenuTest, OneKeyOfAnEntryAnswersInEitherCaseAndEveryOtherKeyIsIgnored)
{
    struct Case {
        const char* name;
        std::vector<LineEvent> events;
        char chosen;
    };
    const Case cases[] = {
        { "the caller's capital", { callerTypes('R') }, 'R' },
        { "the caller's small letter", { callerTypes('q') }, 'Q' },
        { "a capital for a small key", { callerTypes('A') }, 'a' },
        { "the sysop's key", { sysopTypes('r') }, 'R' },
        { "a key that is no letter", { callerTypes('@') }, '@' },
        { "other keys first",
            { callerTypes('x'), callerTypes('\r'), callerTypes('1'), sysopPresses(f2), callerTypes('q') }, 'Q' },
        { "a cursor key is no Esc or letter", callerTypesText("\x1b[A\x1b[Dr"), 'R' },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line.ticksPerEmptyPoll = 1;
        EXPECT_EQ(choose(c.events), c.chosen);
        expectBothScreens(
            { "R) Read the wall", "a) Add a line", "@) Mail", "Q) Quit", std::string("Your choice: ") + c.chosen, "" });
        EXPECT_EQ(session().localRow, 6) << "the answer ends its line";
    }
}

TEST_F(HotkeyMenuTest, AnAnsiCallerGetsTheColoursOfTheEntriesAndTheSysopSeesThem)
{
    session().graphicsMode = "ANS";
    session().sentBackground = '0';
    EXPECT_EQ(choose({ callerTypes('a') }), 'a');
    EXPECT_NE(line.sent.find("\x1b[1;36ma\x1b[0m\x1b[37m) \x1b[1;33mAdd a line\r\n"), std::string::npos) << line.sent;
    EXPECT_EQ(machine.screenRow(2).substr(0, 14), "a) Add a line ");
    EXPECT_EQ(machine.attributeAt(1, 2), 0x0B);
    EXPECT_EQ(machine.attributeAt(4, 2), 0x0E);
}

TEST_F(HotkeyMenuTest, TheSysopsMacroOrChatWritesThePromptAgainAndTheWaitGoesOn)
{
    setMacro(1, "Hello");
    EXPECT_EQ(choose({ sysopPresses(shiftF1), callerTypes('q') }), 'Q');
    expectBothScreens(
        { "R) Read the wall", "a) Add a line", "@) Mail", "Q) Quit", "Your choice: Hello", "Your choice: Q", "" });
    EXPECT_EQ(choose({ sysopPresses(f1), sysopTypes('\x1B'), callerTypes('r') }), 'R')
        << "a chat's keys are the chat's, not the menu's";
}

TEST(HotkeyMenuEndsTest, TheSessionEndsDuringTheWaitAsAtAnyKeyRead)
{
    testing_support::expectEachSessionEndDuring([] { doorkit::chooseFromMenu(entries); });
}

TEST(HotkeyMenuWithoutKeyboardTest, ALocalSessionWithoutAKeyboardGetsTheDefaultEntryAtOnce)
{
    struct Case {
        std::size_t defaultEntry;
        char given;
    };
    const Case cases[] = { { 0, 'R' }, { 3, 'Q' }, { 9, 'R' } };
    for (const Case& c : cases) {
        DoorSessionRig rig(pc::BiosConfig { .keyboardAttached = false });
        rig.session().dropFile.setFlag(doorkit::DropFileFlag::localMode, true);
        rig.line.emptyPollsAllowed = 0;
        EXPECT_EQ(doorkit::chooseFromMenu(entries, { .defaultEntry = c.defaultEntry }), c.given);
        EXPECT_EQ(rig.machine.screenRow(1), std::string(80, ' ')) << "nothing is shown";
    }
    DoorSessionRig rig;
    EXPECT_EQ(doorkit::chooseFromMenu({}), 0) << "no entries";
}

} // namespace
