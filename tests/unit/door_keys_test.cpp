/*
 * Drives doorkit::readDoorKey with scripted caller and sysop events and a clock that moves only as
 * the tests and the rig say. Besides returning a key, one call tests the carrier, carries out the
 * sysop's command keys, redraws the status bar and checks the time left and the idle time, so it
 * may end the session. Calls that may end it go through run, which gives the exit status, or
 * nullopt when the call simply returned. The results are read from the session, the screen, the
 * bytes sent on the line and the door file written back.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/le_fields.h"
#include "doorkit/bbs_records.h"
#include "doorkit/door_keys.h"
#include "doorkit/door_session.h"
#include "doorkit/output_routing.h"
#include "doorkit/session_clock.h"
#include "tests/unit/support/door_session_rig.h"

namespace {

using doorkit::DoorSession;
using doorkit::DropFileFlag;
using testing_support::callerHangsUp;
using testing_support::callerTypes;
using testing_support::callerTypesText;
using testing_support::DoorSessionRig;
using testing_support::sysopPresses;
using testing_support::sysopTypes;

constexpr char esc = '\x1B';
// Searched for in the bytes sent to the caller, so it has to match the door's text exactly.
constexpr const char* warningLine = "Warning only 2 minutes left!!!";

namespace scan {
constexpr std::uint8_t altQ = 0x10, altA = 0x1E, altS = 0x1F, altF = 0x21, altH = 0x23, altX = 0x2D, altC = 0x2E;
constexpr std::uint8_t f2 = 0x3C, f9 = 0x43, f10 = 0x44;
constexpr std::uint8_t home = 0x47, up = 0x48, pageUp = 0x49, left = 0x4B, right = 0x4D, end = 0x4F, down = 0x50,
                       pageDown = 0x51, ins = 0x52, del = 0x53;
// Shift and Ctrl with the function keys fill one unbroken run: 0x54 to 0x5D, then 0x5E to 0x67.
// Alt+F1 at 0x68 lies just past its end.
constexpr std::uint8_t shiftF1 = 0x54, shiftF10 = 0x5D, ctrlF1 = 0x5E, ctrlF10 = 0x67, altF1 = 0x68;
} // namespace scan

class DoorKeysTest : public ::testing::Test, public DoorSessionRig {
protected:
    // One call, with no guard around it: where the session may end, wrap it in run.
    std::uint8_t poll() { return doorkit::readDoorKey(); }
    // Gives up after 100 calls, so a session that fails to end yields nullopt instead of hanging
    // the test.
    std::optional<int> pollToTheEnd()
    {
        return run([] {
            for (int i = 0; i < 100; ++i)
                doorkit::readDoorKey();
        });
    }
    // Adds the flags as 0 or 1, so a result of 1 together with the expected flag proves that no
    // other flag was raised.
    int raisedCursorFlags()
    {
        const DoorSession& s = session();
        return s.cursorUp + s.cursorDown + s.cursorLeft + s.cursorRight + s.cursorHome + s.cursorEnd;
    }
    // The cut is exactly as long as the field, "Flags:[Ascqf-]" being 14 characters, so a letter
    // drawn out of place fails the comparison.
    std::string flagsField() const { return machine.screenRow(1).substr(60, 14); }
    // Seventeen columns from 42, padding included, so digits left over from a longer number would
    // show.
    std::string timeField() const { return machine.screenRow(1).substr(42, 17); }
    // Switches the bar on through its flag in the record instead of pressing F10, so the key under
    // test is the first one handled. The name is there for the bar to show.
    void showBar()
    {
        base::writeCounted(
            session().dropFile.bytes, doorkit::doorField::callerName, "Ann", doorkit::doorField::callerNameCapacity);
        session().dropFile.setFlag(DropFileFlag::statusBarOn, true);
    }
    // Counts every occurrence, so a warning sent twice is not mistaken for one.
    int warningsSent() const
    {
        int count = 0;
        for (std::size_t at = line.sent.find(warningLine); at != std::string::npos;
             at = line.sent.find(warningLine, at + 1))
            ++count;
        return count;
    }
    // Reads the file and not the session's memory, so it is of use only after the session has
    // ended and written the file back.
    std::int32_t secondsWrittenBack() const
    {
        return base::readI32(doorFileWrittenBack(), doorkit::doorField::secondsAllowed);
    }
};

// A sysop's cursor key returns 0, while a caller's three byte sequence returns 27, the escape that
// began it. Both raise the same flag, so a door has to look at the flags before taking 27 for a
// plain Escape.
TEST_F(DoorKeysTest, CursorKeysFromEitherSideRaiseOneFlagAndCountAsNoActivity)
{
    struct Case {
        std::vector<testing_support::LineEvent> events;
        bool DoorSession::*flag;
        std::uint8_t result;
    };
    const Case cases[] = {
        { { sysopPresses(scan::up) }, &DoorSession::cursorUp, 0 },
        { { sysopPresses(scan::down) }, &DoorSession::cursorDown, 0 },
        { { sysopPresses(scan::left) }, &DoorSession::cursorLeft, 0 },
        { { sysopPresses(scan::right) }, &DoorSession::cursorRight, 0 },
        { { sysopPresses(scan::home) }, &DoorSession::cursorHome, 0 },
        { { sysopPresses(scan::end) }, &DoorSession::cursorEnd, 0 },
        { callerTypesText("\x1b[A"), &DoorSession::cursorUp, 27 },
        { callerTypesText("\x1b[B"), &DoorSession::cursorDown, 27 },
        { callerTypesText("\x1b[C"), &DoorSession::cursorRight, 27 },
        { callerTypesText("\x1b[D"), &DoorSession::cursorLeft, 27 },
        { callerTypesText("\x1b[H"), &DoorSession::cursorHome, 27 },
        { callerTypesText("\x1b[K"), &DoorSession::cursorEnd, 27 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.events.back().ascii) << "/" << int(c.events.back().scanCode));
        session().inactivityMark = 0;
        line.script(c.events);
        EXPECT_EQ(poll(), c.result);
        EXPECT_TRUE(session().*c.flag);
        EXPECT_EQ(raisedCursorFlags(), 1);
        // The mark was set to 0 above. A caller's sequence moves it, as other input from the
        // caller does, and a sysop's key leaves it alone.
        EXPECT_EQ(session().inactivityMark != 0, c.result != 0);
        EXPECT_EQ(poll(), 0);
        EXPECT_EQ(raisedCursorFlags(), 0) << "the flags describe one call only";
    }
}

// After Escape the next two characters are taken as the rest of a sequence. Here x and y are
// swallowed because they form none, and z is the first to come back as a key.
TEST_F(DoorKeysTest, TwoCharactersAfterEscapeThatFormNoSequenceAreDropped)
{
    line.script(callerTypesText("\x1bxyz"));
    EXPECT_EQ(poll(), 27);
    EXPECT_EQ(raisedCursorFlags(), 0);
    EXPECT_FALSE(session().lastKeyLocal);
    EXPECT_EQ(poll(), 'z');
    EXPECT_EQ(poll(), 0);
}

TEST_F(DoorKeysTest, AnEscapeAloneWaitsEighteenTicksForTheRestOfASequence)
{
    // Each empty poll moves the clock by one tick, so the wait inside the call can run out. The
    // upper bound of 20 leaves room for a poll or two beyond the 18 ticks.
    line.ticksPerEmptyPoll = 1;
    line.script({ callerTypes(esc) });
    std::uint32_t before = doorkit::takeMark();
    EXPECT_EQ(poll(), 27);
    std::uint32_t waited = doorkit::takeMark() - before;
    EXPECT_GE(waited, 18u);
    EXPECT_LE(waited, 20u);
    EXPECT_EQ(raisedCursorFlags(), 0);
}

// The bracket arrives in time but the letter does not. The first call drops the bracket and
// returns 27, and the A that comes later is an ordinary key that raises no cursor flag.
TEST_F(DoorKeysTest, AnEscapeCutShortByTheWaitDropsWhatCameOfTheSequence)
{
    line.ticksPerEmptyPoll = 1;
    line.script({ callerTypes(esc), callerTypes('[') });
    EXPECT_EQ(poll(), 27);
    line.script({ callerTypes('A') });
    EXPECT_EQ(poll(), 'A');
    EXPECT_EQ(raisedCursorFlags(), 0);
}

// The carrier has to be watched inside the wait as well: the call ends the session and does not
// come back with 27.
TEST_F(DoorKeysTest, ACarrierLostWhileWaitingAfterEscapeEndsTheSession)
{
    line.script({ callerTypes(esc), callerHangsUp() });
    EXPECT_EQ(run([this] { poll(); }), 0);
    EXPECT_EQ(doorFileWrittenBack()[doorkit::offsetOf(doorkit::DropFileFlag::carrierLost)], 1);
}

TEST_F(DoorKeysTest, CarrierLossEndsTheSessionWithTheDoorFileWrittenBack)
{
    line.carrier = false;
    // A character is waiting, so a call that read before testing the carrier would empty the
    // buffer.
    line.receiveBuffer.push_back('a');
    EXPECT_EQ(run([this] { poll(); }), 0);
    std::vector<std::uint8_t> written = doorFileWrittenBack();
    EXPECT_EQ(written[doorkit::offsetOf(doorkit::DropFileFlag::carrierLost)], 1);
    EXPECT_EQ(line.receiveBuffer.size(), 1u) << "the carrier is tested before anything is read";
    // Nothing but the ANSI reset that ends every ANSI session.
    EXPECT_EQ(line.sent, "\x1B[0m");
    EXPECT_EQ(session().sessionPort, nullptr);
    EXPECT_EQ(session().endReason, doorkit::endCarrierLost);
}

// The carrier is down and a character is waiting, which would end a remote session. In local mode
// the call returns 0 and leaves the character where it is, and only the machine's own keyboard
// gives keys.
TEST_F(DoorKeysTest, ALocalSessionNeitherTestsTheCarrierNorReadsThePort)
{
    session().dropFile.setFlag(DropFileFlag::localMode, true);
    line.carrier = false;
    line.receiveBuffer.push_back('a');
    EXPECT_EQ(run([this] { EXPECT_EQ(poll(), 0); }), std::nullopt);
    EXPECT_EQ(line.receiveBuffer.size(), 1u);
    machine.machine.bios().pushKey('k', 0x25);
    EXPECT_EQ(poll(), 'k');
    EXPECT_TRUE(session().lastKeyLocal);
}

// Both sides are read in one call but only one key can be returned. The sysop's wins and the
// caller's is lost, not kept for the next call.
TEST_F(DoorKeysTest, ALocalKeyReadInTheSameCallReplacesTheCallersCharacter)
{
    line.receiveBuffer.push_back('c');
    machine.machine.bios().pushKey('k', 0x25);
    EXPECT_EQ(poll(), 'k');
    EXPECT_TRUE(session().lastKeyLocal);
    EXPECT_EQ(poll(), 0) << "the caller's character is consumed";
    line.script({ callerTypes('c') });
    EXPECT_EQ(poll(), 'c');
    EXPECT_FALSE(session().lastKeyLocal);
    EXPECT_EQ(poll(), 0);
    // The flag describes the last key that was read, so a call that returns 0 does not change it.
    EXPECT_FALSE(session().lastKeyLocal) << "kept when nothing was read";
}

TEST_F(DoorKeysTest, TheLocalEscapeKeyOutsideAChatIsAnOrdinaryKey)
{
    line.script({ sysopTypes(esc) });
    EXPECT_EQ(poll(), 27);
    EXPECT_FALSE(session().sysopActed);
    EXPECT_EQ(line.sent, "");
}

// A capital in the bar's field means that the flag is on. Each key is pressed twice, so the field
// has to come back to its first state, and exactly one letter may differ in between.
TEST_F(DoorKeysTest, TheSysopsFlagKeysToggleTheirFlagAndRedrawTheBarsFlags)
{
    showBar();
    struct Case {
        std::uint8_t scanCode;
        DropFileFlag flag;
        const char* field;
    };
    const Case cases[] = {
        { scan::altS, DropFileFlag::statusFlagS, "Flags:[AScqf-]" },
        { scan::altC, DropFileFlag::statusFlagC, "Flags:[AsCqf-]" },
        { scan::altF, DropFileFlag::statusFlagF, "Flags:[AscqF-]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.scanCode));
        line.script({ sysopPresses(c.scanCode) });
        EXPECT_EQ(poll(), 0);
        EXPECT_TRUE(session().dropFile.flag(c.flag));
        EXPECT_EQ(flagsField(), c.field);
        line.script({ sysopPresses(c.scanCode) });
        poll();
        EXPECT_FALSE(session().dropFile.flag(c.flag));
        EXPECT_EQ(flagsField(), "Flags:[Ascqf-]");
    }
}

// Any byte other than 0 counts as on, so 0x5A turns to 0 and the next press writes 1. Flipping a
// bit would leave 0x5B, which still counts as on.
TEST_F(DoorKeysTest, TogglingWritesZeroOverAnyTrueByte)
{
    session().dropFile.bytes[doorkit::offsetOf(doorkit::DropFileFlag::statusFlagS)] = 0x5A;
    line.script({ sysopPresses(scan::altS), sysopPresses(scan::altS) });
    poll();
    EXPECT_EQ(session().dropFile.bytes[doorkit::offsetOf(doorkit::DropFileFlag::statusFlagS)], 0);
    poll();
    EXPECT_EQ(session().dropFile.bytes[doorkit::offsetOf(doorkit::DropFileFlag::statusFlagS)], 1);
}

// The mode is kept as text in graphicsMode, and the bar's first letter follows it: a capital A
// under ANS, a small one under ASC.
TEST_F(DoorKeysTest, AltASwitchesBetweenAnsiAndAscii)
{
    showBar();
    line.script({ sysopPresses(scan::altA) });
    poll();
    EXPECT_EQ(session().graphicsMode, "ASC");
    EXPECT_EQ(flagsField(), "Flags:[ascqf-]");
    line.script({ sysopPresses(scan::altA) });
    poll();
    EXPECT_EQ(session().graphicsMode, "ANS");
    EXPECT_EQ(flagsField(), "Flags:[Ascqf-]");
}

TEST_F(DoorKeysTest, KeysOutsideTheTableChangeNothing)
{
    showBar();
    // A copy of the whole record, compared byte for byte at the end, catches a change to a field
    // that this test does not name.
    const doorkit::DropFileRecord before = session().dropFile;
    const std::string barBefore = machine.screenRow(1);
    // Alt+F1 is the code right after the last macro key, so a range check that is one too wide
    // would be caught here.
    for (std::uint8_t scanCode : { scan::f2, scan::f9, scan::ins, scan::del, scan::altF1, std::uint8_t { 0x01 } }) {
        SCOPED_TRACE(int(scanCode));
        line.script({ sysopPresses(scanCode) });
        EXPECT_EQ(poll(), 0);
        EXPECT_FALSE(session().sysopActed);
        EXPECT_EQ(raisedCursorFlags(), 0);
    }
    EXPECT_EQ(session().dropFile.bytes, before.bytes);
    EXPECT_EQ(session().graphicsMode, "ANS");
    EXPECT_EQ(machine.screenRow(1), barBefore);
    EXPECT_EQ(line.sent, "");
}

TEST_F(DoorKeysTest, ShiftAndCtrlFunctionKeysSendTheirMacro)
{
    // In ASC mode the @X0F colour code sends nothing, so the expected bytes are the bare macro
    // text.
    session().graphicsMode = "ASC";
    // The macro number is the scan code less 0x53: 0x54 gives 1, 0x5D gives 10, 0x5E gives 11 and
    // 0x67 gives 20. The ends of both runs are tried.
    const std::pair<std::uint8_t, int> cases[] = {
        { scan::shiftF1, 1 },
        { scan::shiftF10, 10 },
        { scan::ctrlF1, 11 },
        { scan::ctrlF10, 20 },
    };
    for (auto [scanCode, k] : cases)
        setMacro(k, "@X0Fmacro " + std::to_string(k) + "\r\n");
    for (auto [scanCode, k] : cases) {
        SCOPED_TRACE(k);
        line.sent.clear();
        line.script({ sysopPresses(scanCode) });
        EXPECT_EQ(poll(), 0);
        EXPECT_EQ(line.sent, "macro " + std::to_string(k) + "\r\n");
        EXPECT_TRUE(session().sysopActed);
    }
}

// Each press moves the allowance by 300 seconds. 1200 becomes 1500, shown as 25 minutes, and two
// presses down make 900, shown as 15. The bar is redrawn in the same call.
TEST_F(DoorKeysTest, PageUpAndPageDownMoveTheAllowanceByFiveMinutesAndRedrawTheTime)
{
    showBar();
    session().dropFile.setSecondsAllowed(1200);
    line.script({ sysopPresses(scan::pageUp) });
    poll();
    EXPECT_EQ(session().dropFile.secondsAllowed(), 1500);
    EXPECT_EQ(timeField(), "Left: 25         ");
    line.script({ sysopPresses(scan::pageDown), sysopPresses(scan::pageDown) });
    poll();
    poll();
    EXPECT_EQ(session().dropFile.secondsAllowed(), 900);
    EXPECT_EQ(timeField(), "Left: 15         ");
}

// The sum can leave the 32 bit range, where signed overflow is undefined, so it stops at the end
// instead: 100 below the maximum plus 300 gives the maximum. The last case, -5 less 32768, shows
// that a total below the 16 bit range is kept in full.
TEST_F(DoorKeysTest, AdjustingTheTimeSaturatesAtTheEndsOfTheRange)
{
    constexpr std::int32_t most = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t least = std::numeric_limits<std::int32_t>::min();
    session().dropFile.setSecondsAllowed(most - 100);
    doorkit::adjustTimeLeft(300);
    EXPECT_EQ(session().dropFile.secondsAllowed(), most);
    session().dropFile.setSecondsAllowed(least + 100);
    doorkit::adjustTimeLeft(-300);
    EXPECT_EQ(session().dropFile.secondsAllowed(), least);
    session().dropFile.setSecondsAllowed(-5);
    doorkit::adjustTimeLeft(-32768);
    EXPECT_EQ(session().dropFile.secondsAllowed(), -32773);
}

// The 300 seconds drop straight to 0. The time has to be tested after the key is handled, in the
// same call, and a caller with nothing left gets no two minute warning on the way out.
TEST_F(DoorKeysTest, PageDownToNoTimeLeftEndsTheSessionInTheSameCallWithoutAWarning)
{
    session().dropFile.setSecondsAllowed(300);
    line.script({ sysopPresses(scan::pageDown) });
    EXPECT_EQ(run([this] { poll(); }), 0);
    EXPECT_EQ(secondsWrittenBack(), 0);
    EXPECT_EQ(warningsSent(), 0);
    EXPECT_EQ(session().endReason, doorkit::endTimeUp);
}

// The BBS charges what it passed less what comes back: five minutes taken from 100 seconds
// come back as -200, not as 0, which would give the caller 200 seconds.
TEST_F(DoorKeysTest, PageDownBelowNoTimeLeftGivesTheBbsTheTimeBelowZero)
{
    session().dropFile.setSecondsAllowed(100);
    line.script({ sysopPresses(scan::pageDown) });
    EXPECT_EQ(run([this] { poll(); }), 0);
    EXPECT_EQ(secondsWrittenBack(), -200);
    EXPECT_EQ(session().endReason, doorkit::endTimeUp);
}

TEST(DoorKeysHangUpTest, AltHAndAltXEndTheSessionWithTheDoorFileWrittenBack)
{
    for (std::uint8_t scanCode : { scan::altH, scan::altX }) {
        SCOPED_TRACE(int(scanCode));
        // A fresh rig for each key, because the session is over after the first. The 182 ticks are
        // 10 seconds, so 600 allowed come back as 590.
        DoorSessionRig rig;
        rig.session().dropFile.setSecondsAllowed(600);
        rig.machine.clock.advanceTicks(182);
        rig.line.script({ sysopPresses(scanCode) });
        EXPECT_EQ(rig.run([] { doorkit::readDoorKey(); }), 0);
        EXPECT_EQ(base::readI32(rig.doorFileWrittenBack(), doorkit::doorField::secondsAllowed), 590);
        EXPECT_EQ(rig.doorFileWrittenBack()[doorkit::offsetOf(doorkit::DropFileFlag::carrierLost)], 0);
        EXPECT_EQ(rig.session().sessionPort, nullptr) << "the port is released";
        EXPECT_EQ(rig.session().endReason, doorkit::endHangUpKey);
    }
}

TEST_F(DoorKeysTest, ACallerIdleForFiveMinutesIsLetGo)
{
    // Time passes before the first key, which shows that idleness counts from the caller's last
    // key and not from the start of the session. Five minutes are 5460 ticks: 5450 are still
    // allowed, and 20 more go over.
    machine.clock.advanceTicks(5000);
    line.script({ callerTypes('a') });
    poll();
    machine.clock.advanceTicks(5450);
    EXPECT_EQ(run([this] { poll(); }), std::nullopt);
    // The sysop's keys do not keep an idle caller connected.
    line.script({ sysopPresses(scan::pageUp), sysopPresses(scan::up) });
    poll();
    poll();
    machine.clock.advanceTicks(20);
    EXPECT_EQ(run([this] { poll(); }), 0);
    EXPECT_TRUE(dir.exists("ZQDOOR.1"));
    EXPECT_EQ(session().endReason, doorkit::endInactivity);
}

// 18.2 ticks a second: 1092 ticks are 60 seconds.
TEST(DoorKeysInactivityLimitTest, TheDoorsOwnLimitReplacesTheDefaultOfFiveMinutes)
{
    struct Case {
        std::int32_t limitSeconds; // below 0: the default left alone
        std::uint32_t idleTicks;
        bool ends;
    };
    // Each limit is tried a little below and a little above: 300 seconds are 5460 ticks, 60 are
    // 1092 and 600 are 10920. A limit of 0 switches the check off, so even 200000 idle ticks end
    // nothing.
    const Case cases[] = {
        { -1, 5450, false },
        { -1, 5470, true },
        { 60, 1080, false },
        { 60, 1100, true },
        { 600, 10900, false },
        { 600, 10930, true },
        { 0, 200000, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limitSeconds) + " s, idle " + std::to_string(c.idleTicks) + " ticks");
        DoorSessionRig rig;
        // Plenty of time, since 200000 ticks are about 11000 seconds and the session must not end
        // for lack of time instead.
        rig.session().dropFile.setSecondsAllowed(100000);
        if (c.limitSeconds >= 0)
            doorkit::setInactivityLimit(c.limitSeconds);
        rig.line.script({ callerTypes('a') });
        doorkit::readDoorKey();
        rig.machine.clock.advanceTicks(c.idleTicks);
        EXPECT_EQ(rig.run([] { doorkit::readDoorKey(); }), c.ends ? std::optional<int>(0) : std::nullopt);
        EXPECT_EQ(rig.session().endReason, c.ends ? doorkit::endInactivity : doorkit::endNormal);
    }
}

TEST(DoorKeysWithoutKeyboardTest, AKeyReadInALocalSessionWithoutAKeyboardEndsItAtOnceAsInactive)
{
    DoorSessionRig rig(pc::BiosConfig { .keyboardAttached = false });
    rig.session().dropFile.setFlag(DropFileFlag::localMode, true);
    rig.line.emptyPollsAllowed = 0;
    EXPECT_EQ(rig.run([] {
        // The loop has no end of its own: only the session's end leaves it. The clock is not
        // moved, so the ending cannot come from waiting out the five minutes.
        for (;;)
            doorkit::readDoorKey();
    }),
        0);
    EXPECT_EQ(rig.session().endReason, doorkit::endInactivity);
    EXPECT_EQ(rig.session().stage, doorkit::stageHandedBack) << "the door file is written back";
}

// 1455 ticks are 79.9 seconds, which leaves just over 120 of the 200, and 5 more go below. The two
// calls after that send one warning between them, as warningShown remembers it until Page Up lifts
// the time and clears it.
TEST_F(DoorKeysTest, TheWarningComesAtTwoMinutesLeftAndAgainAfterPageUpLiftedTheTime)
{
    session().dropFile.setSecondsAllowed(200);
    machine.clock.advanceTicks(1455);
    poll();
    EXPECT_EQ(warningsSent(), 0);
    machine.clock.advanceTicks(5);
    poll();
    poll();
    EXPECT_EQ(warningsSent(), 1);
    line.script({ sysopPresses(scan::pageUp) });
    poll();
    EXPECT_FALSE(session().warningShown);
    machine.clock.advanceTicks(5460); // 300 seconds more: 120 left
    // The caller has been silent for 1460 + 5460 ticks by now, more than five minutes, so without
    // this key the call would end the session as inactive.
    line.script({ callerTypes('a') });
    poll();
    EXPECT_EQ(warningsSent(), 2);
    machine.clock.advanceTicks(2184); // the remaining 120 seconds
    // 9104 ticks have passed in all, about 500.2 seconds, against the 200 + 300 allowed.
    EXPECT_EQ(pollToTheEnd(), 0);
}

TEST_F(DoorKeysTest, F10TurnsTheBarOnAndOff)
{
    base::writeCounted(
        session().dropFile.bytes, doorkit::doorField::callerName, "Ann", doorkit::doorField::callerNameCapacity);
    line.script({ sysopPresses(scan::f10) });
    poll();
    EXPECT_TRUE(session().statusBarOn());
    EXPECT_EQ(machine.screenRow(1).substr(0, 3), "Ann");
    line.script({ sysopPresses(scan::f10) });
    poll();
    EXPECT_FALSE(session().statusBarOn());
    // Switching the bar off must wipe its whole row and not merely stop redrawing it.
    EXPECT_EQ(machine.screenRow(1), std::string(80, ' '));
}

// Alt+Q is one key for both directions, so the state before each press decides whether it opens or
// closes the capture file.
class CaptureToggleTest : public DoorKeysTest {
protected:
    void pressAltQ()
    {
        line.script({ sysopPresses(scan::altQ) });
        poll();
    }
};

TEST_F(CaptureToggleTest, AltQCreatesTheCaptureFileAndASecondAltQClosesIt)
{
    showBar();
    pressAltQ();
    EXPECT_TRUE(session().captureOn());
    EXPECT_EQ(flagsField(), "Flags:[AscQf-]");
    // The backspace is expected in the file as it was sent: the capture keeps control characters
    // and does not apply them to the text.
    doorkit::sendToCaller("captured\b");
    pressAltQ();
    EXPECT_FALSE(session().captureOn());
    // Closing keeps the captureFile object and only shuts the file, so test isOpen or captureOn
    // and not whether the object exists.
    EXPECT_FALSE(session().captureFile->isOpen());
    EXPECT_EQ(flagsField(), "Flags:[Ascqf-]");
    doorkit::sendToCaller("not captured");
    EXPECT_EQ(dir.readText("ZQCAP1.CAP"), "captured\b");
}

// Four presses make two captures. Each opening continues at the end of the file, so neither the
// text from before the session nor that of the first capture is overwritten.
TEST_F(CaptureToggleTest, AltQAppendsToAnExistingCaptureFile)
{
    dir.writeFile("ZQCAP1.CAP", std::string("earlier\r\n"));
    pressAltQ();
    doorkit::sendToCaller("later");
    pressAltQ();
    pressAltQ();
    doorkit::sendToCaller(" again");
    pressAltQ();
    EXPECT_EQ(dir.readText("ZQCAP1.CAP"), "earlier\r\nlater again");
}

} // namespace
