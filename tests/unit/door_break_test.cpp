/*
 * Checks that a break request, such as a BBS's SIGTERM, ends a door session in order: the door
 * file is written back whole, the port is let go and the exit code is the signal's. BreakWhen
 * raises the request from the machine's pump once a condition holds, so a test can place it at a
 * prompt, in a chat, during the write-back or in the drain wait. The rig then runs the door code
 * and hands over the record written back, whose time left and carrier flag are compared. The clock
 * is moved by hand or by pumps, so the seconds expected are exact.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/le_fields.h"
#include "doorkit/bbs_records.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_keys.h"
#include "pc/pc.h"
#include "tests/unit/support/door_session_rig.h"

namespace {

using doorkit::DoorSession;
using testing_support::DoorSessionRig;

// 128 plus 15, the number of SIGTERM, as shells report a process ended by that signal.
constexpr int sigtermExitCode = 143;
constexpr std::size_t secondsAllowedOffset = doorkit::doorField::secondsAllowed;
constexpr std::size_t carrierLostOffset = doorkit::offsetOf(doorkit::DropFileFlag::carrierLost);

// The BBS's signal as it reaches the machine: a break request at the host's pump, once
// `due` holds. Each pump moves the clock a tick, so a wait that ignores the request still
// ends, late.
class BreakWhen final : public pc::Attachment {
public:
    // Attaches itself at once, so the machine and the clock, both kept by reference, must outlive
    // it. The condition may be asked from the next pump on.
    BreakWhen(pc::Machine& machine, pc::ManualClock& clock, std::function<bool()> due)
        : m_machine(machine)
        , m_clock(clock)
        , m_due(std::move(due))
    {
        m_machine.attach(*this);
    }
    bool requested() const { return m_requested; }
    // Pumps, and so ticks, since the request.
    int pumpsSinceRequest() const { return m_pumpsSinceRequest; }
    // The condition is not asked again once it has held, so one BreakWhen requests one break.
    // Later pumps are only counted, and the pump that makes the request is not among them.
    void pump() override
    {
        m_clock.advanceTicks(1);
        if (m_requested) {
            ++m_pumpsSinceRequest;
            return;
        }
        if (m_due()) {
            m_requested = true;
            m_machine.requestBreak(sigtermExitCode);
        }
    }

private:
    pc::Machine& m_machine;
    pc::ManualClock& m_clock;
    std::function<bool()> m_due;
    bool m_requested = false;
    int m_pumpsSinceRequest = 0;
};

std::function<bool()> afterPumps(int pumps)
{
    // The count is tested before it is lowered: afterPumps(3) gives false for 3, 2 and 1 and true
    // at the fourth pump. It would go on below zero, so it is true just once.
    return [pumps]() mutable { return pumps-- == 0; };
}

class DoorBreakTest : public ::testing::Test, public DoorSessionRig {
protected:
    // Ten minutes in the record, the figure from which the tests below count the time used.
    DoorBreakTest() { session().dropFile.setSecondsAllowed(600); }
    std::int32_t secondsWrittenBack() const { return base::readI32(doorFileWrittenBack(), secondsAllowedOffset); }
};

TEST_F(DoorBreakTest, ABreakAtThePausePromptEndsTheSessionTheOrderlyWay)
{
    // 182 ticks at 18.2 a second are ten seconds, so 600 becomes 590. The few ticks the pumps add
    // do not make up another second.
    machine.clock.advanceTicks(182);
    line.script({ testing_support::nobodyTypesFor(5) });
    BreakWhen signal(machine.machine, machine.clock, afterPumps(3));
    EXPECT_EQ(run([] { doorkit::pausePrompt(); }), sigtermExitCode);
    EXPECT_EQ(session().endReason, doorkit::endBreak);
    EXPECT_EQ(secondsWrittenBack(), 590);
    // The caller was still on the line, so a break must not be reported to the BBS as a lost
    // carrier.
    EXPECT_EQ(doorFileWrittenBack()[carrierLostOffset], 0);
    EXPECT_EQ(session().sessionPort, nullptr) << "the port is released";
    EXPECT_EQ(pc::dos().terminationType(), pc::TerminationType::breakRequest);
}

TEST_F(DoorBreakTest, ABreakDuringASysopChatEndsTheSessionTheOrderlyWay)
{
    constexpr std::uint8_t f1 = 0x3B;
    line.script({ testing_support::sysopPresses(f1), testing_support::nobodyTypesFor(50) });
    // The sysop's F1 opens the chat, and the break is held back until the session says the chat is
    // on, so it falls inside the chat and not at the key read before it.
    BreakWhen signal(machine.machine, machine.clock, [this] { return session().chatActive; });
    EXPECT_EQ(run([] { doorkit::readDoorKey(); }), sigtermExitCode);
    EXPECT_EQ(session().endReason, doorkit::endBreak);
    EXPECT_EQ(doorFileWrittenBack().size(), doorkit::DropFileRecord::sizeBytes);
    EXPECT_EQ(session().sessionPort, nullptr);
}

TEST_F(DoorBreakTest, ABreakDuringStartUpEndsWithNothingHandedBack)
{
    // At this stage no record is the session's to hand back yet, so the end must not create a door
    // file.
    session().stage = doorkit::stageStarting;
    machine.machine.requestBreak(sigtermExitCode);
    EXPECT_EQ(run([] { pc::biosTickCount(); }), sigtermExitCode);
    EXPECT_FALSE(dir.exists("ZQDOOR.1"));
}

TEST_F(DoorBreakTest, ABreakWhileTheDoorFileIsWrittenLetsTheWriteFinishFirst)
{
    // The request is already pending when the end begins, yet the record must come out complete.
    // The clock read after it is one more call at which a pending break can end the run.
    EXPECT_EQ(run([this] {
        machine.machine.requestBreak(sigtermExitCode);
        doorkit::endDoorSession();
        pc::biosTickCount();
    }),
        sigtermExitCode);
    EXPECT_EQ(doorFileWrittenBack().size(), doorkit::DropFileRecord::sizeBytes);
    EXPECT_EQ(secondsWrittenBack(), 600);
    EXPECT_EQ(session().endReason, doorkit::endBreak);
}

// The files beside the door file that are named as its replacements are.
std::vector<std::string> replacementsIn(const testing_support::TempDir& dir)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        // The dot after the node number keeps the door file ZQDOOR.1 itself out of the list.
        if (name.starts_with("ZQDOOR.1."))
            found.push_back(name);
    }
    return found;
}

// A second break, as a BBS and a pty send one together when a caller drops: whenever it
// comes, the end runs on, the record is handed back whole and nothing is left beside it.
TEST(DoorSecondBreakTest, WheneverItComesTheRecordIsHandedBackAndNothingIsLeftBeside)
{
    using Due = std::function<bool(DoorSessionRig&)>;
    Due always = [](DoorSessionRig&) { return true; };
    // True only between the creation of the replacement and its renaming or removal, which places
    // a break in the middle of the write-back.
    Due replacementOnDisk = [](DoorSessionRig& rig) { return !replacementsIn(rig.dir).empty(); };
    struct Case {
        const char* name;
        void (*body)();
        Due firstDue;
        Due secondDue;
        std::optional<int> exitCode;
    };
    const Case cases[] {
        { "both at a pause prompt, before the program is offered the first", [] { doorkit::pausePrompt(); }, always,
            always, sigtermExitCode },
        { "the second while the door file's replacement is on the disk", [] { doorkit::pausePrompt(); }, always,
            replacementOnDisk, sigtermExitCode },
        // The program had ended the session itself: the breaks only cut its waits.
        { "both while the program's own end writes the door file", [] { doorkit::endDoorSession(); }, replacementOnDisk,
            always, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, as an ended session with its released port cannot serve the
        // next one.
        DoorSessionRig rig;
        rig.session().dropFile.setSecondsAllowed(600);
        rig.line.script({ testing_support::nobodyTypesFor(5) });
        BreakWhen first(rig.machine.machine, rig.machine.clock, [&] { return c.firstDue(rig); });
        // Tied to the first request, so it cannot come before it even where its own condition
        // already holds.
        BreakWhen second(rig.machine.machine, rig.machine.clock, [&] { return first.requested() && c.secondDue(rig); });
        EXPECT_EQ(rig.run(c.body), c.exitCode);
        EXPECT_TRUE(second.requested());
        std::vector<std::uint8_t> written = rig.doorFileWrittenBack();
        EXPECT_EQ(written.size(), doorkit::DropFileRecord::sizeBytes);
        // EXPECT_EQ does not stop the test, so the size is asked again before four bytes are read
        // at the offset.
        if (written.size() == doorkit::DropFileRecord::sizeBytes) {
            EXPECT_EQ(base::readI32(written, secondsAllowedOffset), 600);
        }
        EXPECT_EQ(replacementsIn(rig.dir), std::vector<std::string> {});
        EXPECT_EQ(rig.session().sessionPort, nullptr) << "the port is released";
    }
}

TEST_F(DoorBreakTest, ABreakCutsTheDrainWaitOfTheEndShort)
{
    // The caller never takes the rest: the drain would wait its whole 100 ticks.
    port.outCount = 1;
    // By this stage the record has been handed back, so the break meets the wait for output that
    // follows it.
    BreakWhen signal(machine.machine, machine.clock, [this] { return session().stage == doorkit::stageHandedBack; });
    EXPECT_EQ(run([] { doorkit::endDoorSession(); }), sigtermExitCode);
    // Fewer than five pumps, of a tick each, against the 100 ticks of a full drain: the wait has
    // to notice the request and not run out.
    EXPECT_LT(signal.pumpsSinceRequest(), 5);
    EXPECT_EQ(secondsWrittenBack(), 600);
}

} // namespace
