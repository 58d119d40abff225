/*
 * Feeds scripted key events to doorkit::readLine and checks both the text it returns and what two
 * screens show. The fixture sets the cursor, its readLine scripts the events and copies the
 * result, and expectBothScreens compares the machine's own rows with the caller's rows, which
 * callerRows rebuilds from the bytes sent. Sent bytes and cursor position carry over from one read
 * to the next, so a test that reads more than once resets both in between. Two tests outside the
 * fixture cover a session that ends during the input and a session without a keyboard.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/text_console.h"
#include "doorkit/door_session.h"
#include "doorkit/line_input.h"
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
constexpr int startColumn = 5;
constexpr int startRow = 4;

// The caller's screen as a plain terminal draws the bytes sent: a printable byte is drawn
// and the cursor moves on, BS moves it back, CR LF starts the next row.
std::vector<std::string> callerRows(const std::string& sent)
{
    std::vector<std::string> rows(1, std::string(80, ' '));
    // The bytes sent do not say where the cursor stood, so drawing starts at the field's column:
    // column 5 is index 4. Rows are not wrapped at 80, so a test's text has to fit its row.
    std::size_t column = startColumn - 1;
    for (char ch : sent) {
        if (ch == '\b') {
            // Only the position changes here; a deleted character leaves the row only when a space
            // is sent over it.
            column = column ? column - 1 : 0;
        } else if (ch == '\r') {
            column = 0;
        } else if (ch == '\n') {
            rows.emplace_back(80, ' ');
        } else {
            rows.back()[column++] = ch;
        }
    }
    return rows;
}

class LineInputTest : public ::testing::Test, public DoorSessionRig {
protected:
    LineInputTest()
    {
        session().graphicsMode = "ASC";
        session().localColumn = startColumn;
        session().localRow = startRow;
    }
    std::string readLine(const std::vector<LineEvent>& events, const doorkit::LineInputOptions& options = {})
    {
        line.script(events);
        return std::string(doorkit::readLine(options).view());
    }
    // Both screens, row by row from the field's row, as the caller's terminal and the
    // sysop's screen show them.
    void expectBothScreens(const std::vector<std::string>& expected)
    {
        std::vector<std::string> caller = callerRows(line.sent);
        // Ends the helper when rows are missing, because caller[i] below would read past the end.
        ASSERT_GE(caller.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            std::string local = machine.screenRow(startRow + static_cast<int>(i));
            EXPECT_EQ(local, caller[i]) << "the two screens differ";
            // The field starts at index 4 in the first row and at index 0 in later ones. One cell
            // beyond the text is compared too and must be blank: after "abcd" is edited to "abx",
            // a d left on the screen fails here.
            std::size_t from = i == 0 ? startColumn - 1 : 0;
            EXPECT_EQ(local.substr(from, expected[i].size() + 1), expected[i] + " ");
        }
    }
};

TEST_F(LineInputTest, TheEditingKeysShapeTheLineAlikeOnBothScreens)
{
    struct Case {
        const char* name;
        std::string typed;
        doorkit::LineInputOptions options;
        std::string result;
        std::string shown;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: "\x18de"
    // would be one escape, not Ctrl+X and "de". In the starting value case three backspaces cut
    // "hello" to "he", and the i makes "hei".
    const Case cases[] = {
        { "typed", "Hi there\r", {}, "Hi there", "Hi there" },
        { "backspace and delete",
            "abcd\b\x7F"
            "x\r",
            {}, "abx", "abx" },
        { "backspace on nothing", "\b\bok\r", {}, "ok", "ok" },
        { "Ctrl+X clears",
            "abc\x18"
            "de\r",
            {}, "de", "de" },
        { "Ctrl+U clears", "abc\x15\r", {}, "", "" },
        { "the length limit", "abcdef\r", { .maxLength = 3 }, "abc", "abc" },
        { "allowed characters", "1a2 b3\r", { .allowed = "0123456789" }, "123", "123" },
        { "control bytes are not text",
            "a\x01"
            "b\tc\r",
            {}, "abc", "abc" },
        { "a mask", "s3cret\b\r", { .mask = '*' }, "s3cre", "*****" },
        { "a starting value", "\b\b\bi\r", { .initial = "hello" }, "hei", "hei" },
        { "a starting value cut", "\r", { .maxLength = 4, .initial = "abcdef" }, "abcd", "abcd" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left its bytes, its text and a cursor on the next row; callerRows and
        // the screen comparison both count on a fresh start at the field.
        line.sent.clear();
        console::clearWindow();
        session().localColumn = startColumn;
        session().localRow = startRow;
        EXPECT_EQ(readLine(callerTypesText(c.typed), c.options), c.result);
        expectBothScreens({ c.shown, "" });
        EXPECT_EQ(session().localColumn, 1) << "Enter ends the line";
        EXPECT_EQ(session().localRow, startRow + 1);
        if (c.options.mask != '\0') {
            EXPECT_EQ(line.sent.find('s'), std::string::npos) << "the secret never reaches the line";
        }
    }
}

// The macro's text lands after "ab" in the first row, then the field is drawn again from column 1
// of the next row, where c completes "abc". "Hello" is on both screens but not in the result.
TEST_F(LineInputTest, TheSysopsMacroOrChatDrawsTheFieldAgainAndTheInputGoesOn)
{
    setMacro(1, "Hello");
    std::vector<LineEvent> events = callerTypesText("ab");
    events.push_back(sysopPresses(shiftF1));
    for (LineEvent e : callerTypesText("c\r"))
        events.push_back(e);
    EXPECT_EQ(readLine(events), "abc");
    expectBothScreens({ "abHello", "abc" });

    line.sent.clear();
    session().localColumn = startColumn;
    session().localRow = startRow;
    events = callerTypesText("x");
    events.push_back(sysopPresses(f1));
    events.push_back(sysopTypes('\x1B'));
    events.push_back(callerTypes('\r'));
    EXPECT_EQ(readLine(events), "x") << "a chat's keys are the chat's, not the line's";
}

TEST(LineInputEndsTest, TheSessionEndsDuringTheInputAsAtAnyKeyRead)
{
    testing_support::expectEachSessionEndDuring([] { doorkit::readLine(); });
}

TEST(LineInputWithoutKeyboardTest, ALocalSessionWithoutAKeyboardGetsTheStartingValueAtOnce)
{
    DoorSessionRig rig(pc::BiosConfig { .keyboardAttached = false });
    rig.session().dropFile.setFlag(doorkit::DropFileFlag::localMode, true);
    // No events are scripted and no empty poll is allowed, so the starting value has to come back
    // without waiting for Enter. The blank row shows that the field is not drawn either.
    rig.line.emptyPollsAllowed = 0;
    EXPECT_EQ(std::string(doorkit::readLine({ .initial = "Anon" }).view()), "Anon");
    EXPECT_EQ(rig.machine.screenRow(1), std::string(80, ' '));
}

} // namespace
