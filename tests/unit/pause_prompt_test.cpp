/*
 * Checks the pause prompt and the door's own one-key prompt: what is sent and drawn, which keys
 * answer, what is erased afterwards and which events end the wait or the whole session. Each test
 * scripts line events from caller and sysop first and then calls the prompt, which takes them in
 * order. Prompts start at column 6 of row 4, so the tests can see that erasing returns there. The
 * last tests cover a local session, where the keyboard decides whether a prompt waits at all.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/text_console.h"
#include "doorkit/bbs_records.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_keys.h"
#include "doorkit/door_session.h"
#include "doorkit/pause_prompt.h"
#include "tests/unit/support/door_session_rig.h"

namespace {

using testing_support::callerHangsUp;
using testing_support::callerTypes;
using testing_support::callerTypesText;
using testing_support::DoorSessionRig;
using testing_support::LineEvent;
using testing_support::nobodyTypesFor;
using testing_support::sysopPresses;
using testing_support::sysopTypes;

// The function keys and Alt-H are BIOS scan codes, passed to sysopPresses; keys with a character
// go to sysopTypes instead.
constexpr std::uint8_t shiftF1 = 0x54;
constexpr std::uint8_t f1 = 0x3B;
constexpr std::uint8_t f2 = 0x3C;
constexpr std::uint8_t altH = 0x23;
constexpr char esc = '\x1B';
constexpr std::uint8_t spaceScanCode = 0x39;

// These are 27 characters, the count that has to be erased. The colour sequences in the ANSI form
// below take no cells and do not count.
const std::string promptShown = "(Pause)...Space to Resume: ";
const std::string promptSentInAnsi = "\x1b[0m\x1b[32m(\x1b[33mPause\x1b[32m)\x1b[34m...\x1b[32mSpace to "
                                     "Resume\x1b[33m:\x1b[37m ";

// Each erased cell costs seven bytes, the same as backspace, space, backspace with both backspaces
// expanded to that triple again. Four steps left and three right make a net move of one column to
// the left.
std::string erasedOnTheLine(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "\b \b \b \b";
    return text;
}

class PausePromptTest : public ::testing::Test, public DoorSessionRig {
protected:
    PausePromptTest()
    {
        session().localColumn = 6;
        session().localRow = 4;
    }
    // The script must be in place before the prompt starts, because the prompt returns only after
    // the wait has ended.
    void pause(const std::vector<LineEvent>& events)
    {
        line.script(events);
        doorkit::pausePrompt();
    }
};

// The prompt covers columns 6 to 32. Both ends must be back at attribute 0x07, and the text
// written next must start in column 6 again.
TEST_F(PausePromptTest, ThePromptIsShownThenErasedOnBothScreensWhereItBegan)
{
    pause({ callerTypes('\r') });
    EXPECT_EQ(line.sent, promptSentInAnsi + erasedOnTheLine(27));
    EXPECT_EQ(machine.screenRow(4), std::string(80, ' '));
    EXPECT_EQ(machine.attributeAt(6, 4), 0x07);
    EXPECT_EQ(machine.attributeAt(32, 4), 0x07);
    EXPECT_EQ(session().localColumn, 6);
    EXPECT_EQ(session().localRow, 4);
    doorkit::writeCoded("next");
    EXPECT_EQ(machine.screenRow(4).substr(5, 5), "next ");
}

TEST_F(PausePromptTest, WhileItWaitsThePromptStandsAfterTheTextWithTheCursorVisibleAfterIt)
{
    session().graphicsMode = "ASC";
    // With no events the wait would not end. After 50 empty polls the rig throws, which leaves the
    // prompt on the screen as it stands during the wait: 27 characters from column 6, with the
    // cursor in column 33.
    line.emptyPollsAllowed = 50;
    EXPECT_THROW(pause({}), std::runtime_error);
    EXPECT_EQ(line.sent, promptShown);
    EXPECT_EQ(machine.screenRow(4).substr(5, 27), promptShown);
    EXPECT_TRUE(machine.machine.bios().cursorVisible());
    EXPECT_EQ(machine.cursorColumn(), 33);
    EXPECT_EQ(machine.cursorRow(), 4);
}

TEST_F(PausePromptTest, EnterOrSpaceFromEitherSideAnswersItAndNothingElseDoes)
{
    const LineEvent answers[] = { callerTypes('\r'), callerTypes(' '), sysopTypes('\r'), sysopTypes(' ') };
    session().sentBackground = '0'; // so that the prompt's first colour code sends no background
    for (const LineEvent& answer : answers) {
        SCOPED_TRACE(testing::Message() << int(answer.source) << ":" << int(answer.ascii));
        line.sent.clear();
        // The keys that must not answer come first and the real answer last, so the prompt has to
        // read through all of them to get there.
        std::vector<LineEvent> events = callerTypesText("xq\x01\x7f");
        events.insert(events.end(), { sysopTypes('y'), sysopTypes(esc), sysopPresses(f2), answer });
        pause(events);
        // Dropping four characters removes the leading reset sequence, which is not sent when the
        // background is already known to be black.
        EXPECT_EQ(line.sent, promptSentInAnsi.substr(4) + erasedOnTheLine(27));
        line.script({ callerTypes('z') });
        EXPECT_EQ(doorkit::readDoorKey(), 'z') << "the answer was consumed, the other keys lost";
    }
}

// Hello is written in columns 33 to 37 and only those five cells are erased. The prompt stays on
// the screen and the cursor returns to column 33, not to column 6.
TEST_F(PausePromptTest, AMacroSentDuringTheWaitEndsItAndItsTextIsWhatIsErased)
{
    session().graphicsMode = "ASC";
    setMacro(1, "Hello");
    pause({ sysopPresses(shiftF1) });
    EXPECT_EQ(line.sent, promptShown + "Hello" + erasedOnTheLine(5));
    EXPECT_EQ(machine.screenRow(4).substr(5, 33), promptShown + std::string(6, ' '));
    EXPECT_EQ(session().localColumn, 33);
}

// F1 opens the chat and Escape closes it. No answer to the prompt follows in the script, so the
// prompt has to return because of the chat.
TEST_F(PausePromptTest, AChatDuringTheWaitEndsIt)
{
    session().graphicsMode = "ASC";
    pause({ sysopPresses(f1), sysopTypes(esc) });
    EXPECT_NE(line.sent.find("This is Sysop, How can I help you?"), std::string::npos);
    EXPECT_NE(line.sent.find("Ending Chat."), std::string::npos);
    EXPECT_TRUE(session().dropFile.flag(doorkit::DropFileFlag::sysopChatted));
}

TEST_F(PausePromptTest, ALostCarrierEndsTheSessionWhileThePromptWaits)
{
    // The hang-up ends the session inside the prompt, so the call goes through run(), and the
    // result is read from the door file written back.
    EXPECT_EQ(run([this] { pause({ callerTypes('x'), callerHangsUp() }); }), 0);
    EXPECT_EQ(doorFileWrittenBack()[doorkit::offsetOf(doorkit::DropFileFlag::carrierLost)], 1);
}

class PromptForAnswerTest : public PausePromptTest {
protected:
    // In this mode no colour sequences are sent, so the line shows "Go on? " alone, without the
    // code in front of it: seven characters to erase.
    PromptForAnswerTest() { session().graphicsMode = "ASC"; }
    std::uint8_t ask(const std::vector<LineEvent>& events)
    {
        line.script(events);
        return doorkit::promptForAnswer("@X0EGo on? ", moreAnswers);
    }
    static constexpr std::string_view moreAnswers = " \rQ\x1B";
};

// A letter matches in either case and comes back as a capital: q gives Q. Keys outside the list,
// such as x, n, y and F2, are dropped without ending the wait.
TEST_F(PromptForAnswerTest, AnAnswerFromEitherSideIsGivenInCapitalsAndThePromptErased)
{
    struct Case {
        LineEvent answer;
        std::uint8_t given;
    };
    const Case cases[] = {
        { callerTypes('q'), 'Q' },
        { sysopTypes('Q'), 'Q' },
        { callerTypes(' '), ' ' },
        { sysopTypes('\r'), '\r' },
        { sysopTypes(esc), 0x1B },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.answer.source) << ":" << int(c.answer.ascii));
        line.sent.clear();
        std::vector<LineEvent> events = callerTypesText("xn");
        events.insert(events.end(), { sysopTypes('y'), sysopPresses(f2), c.answer });
        EXPECT_EQ(ask(events), c.given);
        EXPECT_EQ(line.sent, "Go on? " + erasedOnTheLine(7)) << "the other keys are lost";
        EXPECT_EQ(machine.screenRow(4), std::string(80, ' '));
    }
}

TEST_F(PromptForAnswerTest, ACallersEscapeAnswersButHisCursorKeyDoesNot)
{
    // Time has to pass on empty polls here. A single Escape with nothing after it counts as the
    // key, while the Escape that opens a cursor sequence does not, so the space is the first
    // answer in the second script.
    line.ticksPerEmptyPoll = 1;
    EXPECT_EQ(ask(callerTypesText("\x1b")), 0x1B);
    std::vector<LineEvent> events = callerTypesText("\x1b[A\x1b[D");
    events.push_back(callerTypes(' '));
    EXPECT_EQ(ask(events), ' ');
}

// Zero means that the wait ended without an answer, so a caller must tell it apart from the listed
// keys. After a macro only the macro's text is erased.
TEST_F(PromptForAnswerTest, ASysopMacroOrChatEndsTheWaitWithNoAnswer)
{
    setMacro(1, "Hello");
    EXPECT_EQ(ask({ sysopPresses(shiftF1) }), 0);
    EXPECT_EQ(line.sent, "Go on? Hello" + erasedOnTheLine(5));
    EXPECT_EQ(ask({ sysopPresses(f1), sysopTypes(esc) }), 0);
    EXPECT_NE(line.sent.find("Ending Chat."), std::string::npos);
}

TEST(PromptForAnswerEndsTest, TheSessionEndsWhileItWaitsAsAtThePausePrompt)
{
    struct Case {
        const char* name;
        std::int32_t secondsAllowed;
        std::vector<LineEvent> events;
        doorkit::SessionEnd end;
    };
    // Five minutes without a key end a session; 200 seconds end before that.
    const Case cases[] = {
        { "carrier lost", 600, { callerTypes('x'), callerHangsUp() }, doorkit::endCarrierLost },
        { "hang-up key", 600, { sysopPresses(altH) }, doorkit::endHangUpKey },
        { "inactivity", 600, { nobodyTypesFor(5500) }, doorkit::endInactivity },
        { "time up", 200, { nobodyTypesFor(4000) }, doorkit::endTimeUp },
    };
    // The silent cases are chosen so that only one limit is reached. Five minutes are about 5462
    // ticks: 5500 pass that but stay below the 600 seconds allowed, about 10924 ticks. The 200
    // seconds are about 3642 ticks, so 4000 pass them before inactivity counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorSessionRig rig;
        rig.session().graphicsMode = "ASC";
        rig.session().dropFile.setSecondsAllowed(c.secondsAllowed);
        rig.line.ticksPerEmptyPoll = 1;
        rig.line.script(c.events);
        EXPECT_EQ(rig.run([] { doorkit::promptForAnswer("Go on? ", "Q"); }), 0);
        EXPECT_EQ(rig.session().endReason, c.end);
        EXPECT_EQ(rig.session().stage, doorkit::stageHandedBack) << "the door file is written back";
    }
}

// The door started with no sysop's console: the PC has no keyboard.
class PausePromptWithoutKeyboardTest : public ::testing::Test, public DoorSessionRig {
protected:
    PausePromptWithoutKeyboardTest()
        : DoorSessionRig(pc::BiosConfig { .keyboardAttached = false })
    {
        session().localColumn = 6;
        session().localRow = 4;
    }
};

TEST_F(PausePromptWithoutKeyboardTest, ALocalSessionDoesNotWaitWhereARemoteCallerStillAnswers)
{
    session().dropFile.setFlag(doorkit::DropFileFlag::localMode, true);
    // A key in the buffer all the same: a prompt that waited would take it.
    machine.machine.bios().pushKey(' ', spaceScanCode);
    // The literal is split because a hexadecimal escape takes every hex digit that follows, so
    // \x01b would be the single character 0x1B. The 0x01 between the letters is what calls for the
    // pause.
    doorkit::writeCoded("a\x01"
                        "b");
    EXPECT_EQ(machine.screenRow(4).substr(5, 3), "ab ");
    ASSERT_TRUE(machine.machine.bios().keyWaiting()) << "the prompt waited for a key";
    // Takes the key out of the buffer, so that only the caller's space can answer the second
    // prompt.
    console::readKey();

    session().dropFile.setFlag(doorkit::DropFileFlag::localMode, false);
    line.sent.clear();
    line.emptyPollsAllowed = 100000;
    line.script({ callerTypes(' ') });
    doorkit::pausePrompt();
    EXPECT_EQ(line.sent, promptSentInAnsi + erasedOnTheLine(27));
}

// Without a keyboard the first character of the list is the result, so a door should put its
// default there. The waiting q is also a listed answer, but it is neither used nor removed.
TEST_F(PausePromptWithoutKeyboardTest, ADoorsPromptInALocalSessionTakesItsFirstAnswerAndShowsNothing)
{
    session().dropFile.setFlag(doorkit::DropFileFlag::localMode, true);
    machine.machine.bios().pushKey('q', 0x10);
    EXPECT_EQ(doorkit::promptForAnswer("Go on? ", " \rQ\x1B"), ' ');
    EXPECT_EQ(machine.screenRow(4), std::string(80, ' '));
    EXPECT_TRUE(machine.machine.bios().keyWaiting()) << "the prompt waited for a key";
}

TEST_F(PausePromptTest, ALocalSessionWithAKeyboardWaitsForTheSysop)
{
    session().dropFile.setFlag(doorkit::DropFileFlag::localMode, true);
    // A local session does not read the line, so the key is typed before the prompt.
    machine.machine.bios().pushKey(' ', spaceScanCode);
    doorkit::pausePrompt();
    EXPECT_FALSE(machine.machine.bios().keyWaiting());
    EXPECT_EQ(machine.screenRow(4), std::string(80, ' '));
}

} // namespace
