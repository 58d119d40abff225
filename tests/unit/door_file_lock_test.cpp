// Twenty doors started at once on one node, each a process of its own, every host file
// call of theirs delayed at random: one session at a time, each built from the record the
// one before it left, every record whole and no second of anybody's time lost, on the way
// that replaces the door file and on the one that rewrites it in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/le_fields.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "pc/pc.h"
#include "tests/unit/support/bbs_tree.h"
#include "tests/unit/support/delaying_file_calls.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::BbsTree;
using testing_support::DelayingFileCalls;
using testing_support::TestMachine;

constexpr int doorsAtOnce = 20;
constexpr std::int32_t secondsAtFirst = 1'000'000;
constexpr std::uint32_t ticksOfTenSeconds = 182;
// How long a door keeps trying for the node, and how long all of them may take.
constexpr std::chrono::seconds triesFor { 40 };
constexpr std::chrono::seconds allDoorsWithin { 60 };
constexpr int busyWaitMaxUs = 2'000;
constexpr int workMaxUs = 3'000;

// What one door did: the session it ran, with when it held the node, or how it ended.
struct DoorOutcome {
    bool ran = false;
    int otherEnd = -1; // an exit code other than the refusal of a busy node
    int refusals = 0;
    std::int32_t secondsRead = 0;
    std::int32_t secondsWritten = 0;
    std::int64_t heldNs = 0; // start-up done: the node held, the record read
    std::int64_t endingNs = 0; // the write-back begins
};

std::int64_t monotonicNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t { now.tv_sec } * 1'000'000'000 + now.tv_nsec;
}

void pauseUpTo(std::minstd_rand& random, int longestUs)
{
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, longestUs)(random)));
}

// Door `index`, started again by its BBS whenever the node is busy, until it gets the node
// and runs a session of 10 x (index + 1) seconds on the BIOS clock.
DoorOutcome runDoor(const BbsTree& bbs, int index)
{
    DoorOutcome outcome;
    std::minstd_rand random(static_cast<std::uint32_t>(index * 7919 + ::getpid()));
    DelayingFileCalls calls(static_cast<std::uint32_t>(random()));
    auto giveUpAt = std::chrono::steady_clock::now() + triesFor;
    while (std::chrono::steady_clock::now() < giveUpAt) {
        TestMachine test(bbs.options());
        test.machine.dos().setHostFileCalls(calls);
        std::optional<int> started = test.run(doorkit::initDoorKit);
        if (started == pc::dosError::sharingViolation) {
            ++outcome.refusals;
            pauseUpTo(random, busyWaitMaxUs);
            continue;
        }
        if (started) {
            outcome.otherEnd = *started;
            return outcome;
        }
        outcome.heldNs = monotonicNs();
        outcome.secondsRead = doorkit::doorSession().dropFile.secondsAllowed();
        pauseUpTo(random, workMaxUs);
        test.clock.advanceTicks(ticksOfTenSeconds * static_cast<std::uint32_t>(index + 1));
        outcome.endingNs = monotonicNs();
        std::optional<int> ended = test.run(doorkit::endDoorSession);
        if (ended) {
            outcome.otherEnd = *ended;
            return outcome;
        }
        outcome.ran = true;
        outcome.secondsWritten = doorkit::doorSession().dropFile.secondsAllowed();
        return outcome;
    }
    return outcome;
}

// Each door in a child process of its own, all started at once; each tells its outcome
// through a pipe. Children still running after the deadline are killed.
std::vector<DoorOutcome> runDoorsAtOnce(const BbsTree& bbs)
{
    struct Child {
        pid_t pid;
        int pipe;
    };
    std::vector<Child> children;
    for (int index = 0; index < doorsAtOnce; ++index) {
        int ends[2];
        if (::pipe(ends) != 0)
            break;
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ends[0]);
            DoorOutcome outcome = runDoor(bbs, index);
            bool told = ::write(ends[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
            ::_exit(told ? 0 : 1);
        }
        ::close(ends[1]);
        if (pid < 0) {
            ::close(ends[0]);
            break;
        }
        children.push_back({ pid, ends[0] });
    }
    std::vector<DoorOutcome> outcomes;
    auto killAt = std::chrono::steady_clock::now() + allDoorsWithin;
    for (const Child& child : children) {
        int status = 0;
        while (::waitpid(child.pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > killAt)
                ::kill(child.pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        DoorOutcome outcome;
        if (::read(child.pipe, &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome))
            outcomes.push_back(outcome);
        ::close(child.pipe);
    }
    return outcomes;
}

enum class WriteBack { replacesTheFile, rewritesInPlace };

void expectOneSessionAtATimeAndNoTimeLost(WriteBack writeBack)
{
    BbsTree bbs;
    bbs.writeConfig();
    testing_support::DoorFileFields fields;
    fields.secondsAllowed = secondsAtFirst;
    bbs.writeDoorFile(fields);
    // A second name makes the write-back rewrite the file in place, as it must keep both.
    if (writeBack == WriteBack::rewritesInPlace)
        std::filesystem::create_hard_link(bbs.dir.path() / "BBS/DOOR/ZQDOOR.3", bbs.dir.path() / "BBS/NODE3.DRP");
    const std::vector<std::uint8_t> before = bbs.doorFile();

    std::vector<DoorOutcome> outcomes = runDoorsAtOnce(bbs);

    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(doorsAtOnce)) << "every door told how it went";
    int refusals = 0;
    for (const DoorOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.otherEnd, -1) << "a door ended with an error instead of a session or a refusal";
        EXPECT_TRUE(outcome.ran) << "a door never got the node";
        refusals += outcome.refusals;
    }
    std::sort(outcomes.begin(), outcomes.end(),
        [](const DoorOutcome& a, const DoorOutcome& b) { return a.heldNs < b.heldNs; });
    std::int32_t left = secondsAtFirst;
    std::int64_t freeFromNs = 0;
    for (const DoorOutcome& outcome : outcomes) {
        if (!outcome.ran)
            continue;
        EXPECT_GT(outcome.heldNs, freeFromNs) << "two doors held the node at once";
        EXPECT_EQ(outcome.secondsRead, left) << "a session began from a record another had replaced";
        left = outcome.secondsWritten;
        freeFromNs = outcome.endingNs;
    }
    std::vector<std::uint8_t> after = bbs.doorFile();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(base::readI32(after, doorkit::doorField::secondsAllowed), left) << "the last record is the one on disk";
    std::int32_t used = 0;
    for (int index = 0; index < doorsAtOnce; ++index)
        used += 10 * (index + 1);
    EXPECT_EQ(left, secondsAtFirst - used) << "time used in a session was lost";
    base::writeI32(after, doorkit::doorField::secondsAllowed, secondsAtFirst);
    EXPECT_EQ(after, before) << "a byte besides the time left changed";
    EXPECT_EQ(testing_support::doorDirectoryNames(bbs), std::set<std::string> { "ZQDOOR.3" });
    if (writeBack == WriteBack::rewritesInPlace) {
        EXPECT_EQ(bbs.dir.readFile("BBS/NODE3.DRP"), bbs.doorFile()) << "the other name is still the same file";
    }
    ::testing::Test::RecordProperty("refusals", refusals);
}

TEST(DoorFileLock, DoorsAtOnceOnANodeWhoseFileIsReplacedRunOneAtATime)
{
    expectOneSessionAtATimeAndNoTimeLost(WriteBack::replacesTheFile);
}

TEST(DoorFileLock, DoorsAtOnceOnANodeWhoseFileIsRewrittenInPlaceRunOneAtATime)
{
    expectOneSessionAtATimeAndNoTimeLost(WriteBack::rewritesInPlace);
}

} // namespace
