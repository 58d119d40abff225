/*
 * Plays scripted chats between the caller and the sysop and checks both ends: the bytes sent to
 * the caller and the local screen. chat() puts F1 in front of a list of key events and runs them
 * in one readDoorKey call; sentInChat() then strips the greeting, so the tests spell out what
 * follows it. Much of the detail is about the line being typed, because exit ends the chat when it
 * is the whole line. The last test calls wrapChatLine directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/le_fields.h"
#include "console/text_console.h"
#include "doorkit/bbs_records.h"
#include "doorkit/door_keys.h"
#include "doorkit/door_session.h"
#include "doorkit/status_bar.h"
#include "doorkit/sysop_chat.h"
#include "tests/unit/support/door_session_rig.h"

namespace {

using doorkit::DropFileFlag;
using testing_support::callerTypes;
using testing_support::callerTypesText;
using testing_support::DoorSessionRig;
using testing_support::LineEvent;
using testing_support::nobodyTypesFor;
using testing_support::sysopPresses;
using testing_support::sysopTypes;
using testing_support::sysopTypesText;

constexpr std::uint8_t f1 = 0x3B;
constexpr char esc = '\x1B';
constexpr char ctrlX = '\x18';
constexpr char del = '\x7F';

const std::string greeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
const std::string endedByKey = "\r\n\nEnding Chat.\r\n";
// In ANSI mode the typed word exit makes colour 37 go out ahead of the message; an ending by the
// sysop's key does not.
const std::string endedByExitInAnsi = "\r\n\n\x1b[37mEnding Chat.\r\n";
const std::string sysopColour = "\x1b[32m";
const std::string callerColour = "\x1b[35m";

// Each character taken back costs four backspaces with three spaces between them: four steps left
// and three right, so the cursor ends one column further left.
std::string erased(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "\b \b \b \b";
    return text;
}

std::vector<LineEvent> operator+(std::vector<LineEvent> first, const std::vector<LineEvent>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<LineEvent> operator+(std::vector<LineEvent> first, const LineEvent& then)
{
    first.push_back(then);
    return first;
}

class SysopChatTest : public ::testing::Test, public DoorSessionRig {
protected:
    SysopChatTest()
    {
        // The colour codes then send only their foreground.
        session().sentBackground = '0';
        session().localColumn = 1;
        session().localRow = 10;
    }
    // F1, then the events, all within the one readDoorKey call that F1 came in.
    std::uint8_t chat(const std::vector<LineEvent>& events)
    {
        line.script(std::vector<LineEvent> { sysopPresses(f1) } + events);
        return doorkit::readDoorKey();
    }
    // What the caller received after the greeting and the first colour.
    std::string sentInChat()
    {
        // line.sent keeps growing from chat to chat, so a test that chats more than once clears it
        // first; otherwise the result would still contain the earlier chats.
        std::string start = greeting + (session().ansiMode() ? sysopColour : "");
        EXPECT_EQ(line.sent.substr(0, start.size()), start);
        return line.sent.substr(start.size());
    }
};

TEST_F(SysopChatTest, BothSidesTypeLineByLineEachInItsOwnColour)
{
    std::uint8_t result
        = chat(sysopTypesText("Hi\r") + callerTypesText("yo\r") + sysopTypesText("ok\r") + callerTypesText("exit\r"));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(session().sysopActed);
    EXPECT_FALSE(session().chatActive);
    // A colour code goes out when the typist changes, not with each line. Hi has none because the
    // chat opens in the sysop's colour, which sentInChat() has removed.
    EXPECT_EQ(sentInChat(),
        "Hi\r\n" + callerColour + "yo\r\n" + sysopColour + "ok\r\n" + callerColour + "exit\r\n" + endedByExitInAnsi);
    EXPECT_EQ(machine.screenRow(12).substr(0, 3), "Hi ");
    EXPECT_EQ(machine.attributeAt(1, 12), 0x02);
    EXPECT_EQ(machine.screenRow(13).substr(0, 3), "yo ");
    EXPECT_EQ(machine.attributeAt(1, 13), 0x05);
    // The four typed lines take rows 12 to 15, and the message on row 17 leaves the cursor on row
    // 18.
    EXPECT_EQ(machine.screenRow(17).substr(0, 13), "Ending Chat. ");
    EXPECT_EQ(session().localRow, 18);
    EXPECT_TRUE(session().dropFile.flag(DropFileFlag::sysopChatted));
}

TEST_F(SysopChatTest, InAsciiModeNoColourIsSentAndTheMessagesStillGoOut)
{
    session().graphicsMode = "ASC";
    chat(sysopTypesText("Hi\r") + callerTypesText("yo\r") + callerTypesText("EXIT\r"));
    EXPECT_EQ(sentInChat(), "Hi\r\nyo\r\nEXIT\r\n" + endedByKey);
}

TEST_F(SysopChatTest, TypedColourCodesAndControlCharactersAreNotActedOn)
{
    session().graphicsMode = "ASC";
    // The printable @X1F passes as plain text, while the control bytes and the whole cursor-up
    // sequence ESC [ A vanish. The caller's ESC does not end the chat; the sysop's does.
    chat(callerTypesText("@X1F\x01\x0c\x07\x1b[Az\r") + sysopTypes(esc));
    EXPECT_EQ(sentInChat(), "@X1Fz\r\n" + endedByKey);
}

TEST_F(SysopChatTest, TheSysopEndsTheChatWithF1OrEscapeAndExitMustStandAlone)
{
    for (const LineEvent& ending : { sysopPresses(f1), sysopTypes(esc) }) {
        SCOPED_TRACE(int(ending.ascii));
        line.sent.clear();
        chat(callerTypesText("EXIT \r") + callerTypesText("exit2\r") + std::vector<LineEvent> { ending });
        // The message goes out inside the key read, before the chat follows the sysop's key.
        EXPECT_EQ(sentInChat(), callerColour + "EXIT \r\nexit2\r\n" + endedByKey + sysopColour);
        EXPECT_FALSE(session().chatActive);
        EXPECT_TRUE(session().sysopActed);
    }
}

TEST_F(SysopChatTest, TheLastWordOfAFullLineIsCarriedToTheNextLine)
{
    const std::string typed = std::string(70, 'a') + " bcdefghij";
    // 70 letters, a space and 9 letters make 80. The j that fills the line is not sent there:
    // eight letters have gone out, and nine erasures take back those and the space, from column 80
    // to 71, before the word goes out again below.
    chat(callerTypesText(typed) + sysopTypes(esc));
    EXPECT_EQ(sentInChat(),
        callerColour + std::string(70, 'a') + " bcdefghi" + erased(9) + "\r\nbcdefghij" + endedByKey + sysopColour);
    EXPECT_EQ(machine.screenRow(12), std::string(70, 'a') + std::string(10, ' '));
    EXPECT_EQ(machine.screenRow(13).substr(0, 11), "bcdefghij  ");
}

TEST_F(SysopChatTest, AFullLineWithoutASpaceRunsOnAndStartsAnEmptyLine)
{
    // Without a space to break at, the full line is dropped from memory and no line break is sent,
    // so exit stands alone in the next line and ends the chat.
    chat(callerTypesText(std::string(80, 'x') + "exit\r"));
    EXPECT_EQ(sentInChat(), callerColour + std::string(80, 'x') + "exit\r\n" + endedByExitInAnsi);
    EXPECT_EQ(machine.screenRow(12), std::string(80, 'x'));
    EXPECT_EQ(machine.screenRow(13).substr(0, 5), "exit ");
}

TEST_F(SysopChatTest, TabsAdvanceToTheNextStopOfEightColumns)
{
    // Pairs of the length typed before the tab and the spaces it adds. From 5 the next stop is 8,
    // so 3 spaces; at 79 the tab adds nothing.
    const std::pair<std::size_t, std::size_t> cases[] = { { 0, 8 }, { 5, 3 }, { 8, 8 }, { 78, 2 }, { 79, 0 } };
    for (auto [length, spaces] : cases) {
        SCOPED_TRACE(length);
        line.sent.clear();
        const std::string typed = std::string(length, 'k');
        chat(sysopTypesText(typed + "\t") + sysopTypes(esc));
        EXPECT_EQ(sentInChat(), typed + std::string(spaces, ' ') + endedByKey);
    }
}

TEST_F(SysopChatTest, TheCharacterAfterATabThatFilledTheLineStartsTheNextLine)
{
    chat(sysopTypesText(std::string(72, 'k') + "\tEXIT\r"));
    EXPECT_EQ(sentInChat(), std::string(72, 'k') + std::string(8, ' ') + "EXIT\r\n" + endedByExitInAnsi);
    EXPECT_EQ(machine.screenRow(12), std::string(72, 'k') + std::string(8, ' '));
    EXPECT_EQ(machine.screenRow(13).substr(0, 5), "EXIT ");
}

TEST_F(SysopChatTest, BackspaceAndTheCallersDeleteTakeBackOneCharacter)
{
    // Backspace on an empty line still sends one erasure. exitq less two characters is exi, which
    // does not end the chat; exitz less one is exit, which does.
    chat(sysopTypesText("\bexitq\b\b\r") + callerTypesText("exitz\x7f\r"));
    EXPECT_EQ(sentInChat(),
        erased(1) + "exitq" + erased(2) + "\r\n" + callerColour + "exitz" + erased(1) + "\r\n" + endedByExitInAnsi);
    EXPECT_EQ(machine.screenRow(12).substr(0, 6), "exi   ");
    EXPECT_EQ(machine.screenRow(13).substr(0, 6), "exit  ");
}

TEST_F(SysopChatTest, TheSysopsDeleteIsAnOrdinaryCharacter)
{
    chat(sysopTypesText(std::string("exit") + del + "\r") + sysopTypes(esc));
    EXPECT_EQ(sentInChat(), std::string("exit") + del + "\r\n" + endedByKey);
    EXPECT_EQ(machine.charAt(5, 12), 0x7F);
}

TEST_F(SysopChatTest, CtrlXErasesTheWholeLine)
{
    // Unlike a backspace, Ctrl-X on an empty line sends nothing.
    chat(callerTypesText(std::string(1, ctrlX) + "abc" + ctrlX + "exit\r"));
    EXPECT_EQ(sentInChat(), callerColour + "abc" + erased(3) + "exit\r\n" + endedByExitInAnsi);
}

TEST_F(SysopChatTest, TheChatClearsTheAlertAndRedrawsTheBarWhenACallerIsNamed)
{
    doorkit::DoorSession& s = session();
    s.config.bytes[doorkit::configField::statusBarForeground] = 15;
    s.config.bytes[doorkit::configField::statusBarBackground] = 1;
    s.config.bytes[doorkit::configField::alertForeground] = 12;
    s.dropFile.setFlag(DropFileFlag::statusBarOn, true);
    s.dropFile.setFlag(DropFileFlag::alertFlag, true);
    for (const char* name : { "", "Ann" }) {
        SCOPED_TRACE(name);
        base::writeCounted(
            s.dropFile.bytes, doorkit::doorField::callerName, name, doorkit::doorField::callerNameCapacity);
        // Set again in each round, because the chat of the round before has cleared it.
        s.dropFile.setFlag(DropFileFlag::alertFlag, true);
        doorkit::drawStatusBar(doorkit::barFull);
        // Blink 80h, background 1 and foreground 12 make 9Ch; the bar without the alert is 15 on
        // 1, or 1Fh.
        ASSERT_EQ(machine.attributeAt(1, 1), 0x9C);
        chat({ sysopTypes(esc) });
        EXPECT_FALSE(s.dropFile.flag(DropFileFlag::alertFlag));
        EXPECT_EQ(machine.attributeAt(1, 1), *name ? 0x1F : 0x9C);
    }
}

TEST_F(SysopChatTest, NobodyIsIdleInAChat)
{
    EXPECT_EQ(run([this] { chat({ nobodyTypesFor(6000), sysopTypes(esc) }); }), std::nullopt);
    // Counted from the end of the chat: 5470 ticks, at about 18.2 a second, are just over 300
    // seconds.
    machine.clock.advanceTicks(5470);
    EXPECT_EQ(run([] { doorkit::readDoorKey(); }), 0) << "idle once the chat is over";
}

TEST_F(SysopChatTest, TheTimeLimitHoldsInAChat)
{
    session().dropFile.setSecondsAllowed(200);
    // The script holds no ending key, so the time limit has to end the door, with exit code 0 and
    // without the chat's closing message.
    EXPECT_EQ(run([this] { chat({ nobodyTypesFor(3700) }); }), 0);
    EXPECT_EQ(base::readI32(doorFileWrittenBack(), doorkit::doorField::secondsAllowed), 0);
    EXPECT_NE(line.sent.find("Warning only 2 minutes left!!!"), std::string::npos);
    EXPECT_EQ(line.sent.find("Ending Chat."), std::string::npos);
}

TEST(WrapChatLineTest, OnlyAFullLineIsWrappedAndOnlyAtItsLastSpace)
{
    struct Case {
        std::string line;
        std::string lineAfter;
        bool carried;
        std::size_t erasedChars;
    };
    // Lines of 79 stay whole. From 80 on, the word after the last space is carried, with one
    // erasure per letter: 70 + 1 + 9 carries 9. With no space, or with column 80 itself a space,
    // nothing is erased and what lies beyond column 80 is kept, so 81 characters ending in x leave
    // x.
    const Case cases[] = {
        { std::string(79, 'a'), std::string(79, 'a'), false, 0 },
        { std::string(40, 'a') + " " + std::string(38, 'b'), std::string(40, 'a') + " " + std::string(38, 'b'), false,
            0 },
        { std::string(79, 'a') + " ", "", false, 0 },
        { std::string(80, 'a'), "", false, 0 },
        { std::string(70, 'a') + " " + std::string(9, 'b'), std::string(9, 'b'), true, 9 },
        { "a " + std::string(78, 'b'), std::string(78, 'b'), true, 78 },
        { std::string(72, 'a') + std::string(8, ' ') + "x", "x", false, 0 },
        { std::string(72, 'a') + std::string(8, ' ') + " ", " ", false, 0 },
        { std::string(10, 'a') + " " + std::string(70, 'b'), std::string(70, 'b'), true, 70 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DoorSessionRig rig;
        base::ShortString chatLine(c.line);
        EXPECT_EQ(doorkit::wrapChatLine(chatLine), c.carried);
        EXPECT_EQ(chatLine, c.lineAfter);
        EXPECT_EQ(rig.line.sent, erased(c.erasedChars));
    }
}

} // namespace
