/*
 * Covers the door's frame: start-up from the node argument, the SYSTEM variable, CONFIG and ZQDOOR
 * files, and the end that writes the record back. Most tests build a BBS directory tree on the
 * host, start the kit on a test machine, move the clock by hand and end the session, then compare
 * the files byte for byte. The write-back is met with full disks, size limits, links, locks and
 * sealed directories, and the record must come out either wholly new or wholly old. Remote
 * sessions use a recording device layer in place of the serial library's, so the order of port
 * calls can be compared as text. The session record is a global that the checks read after the
 * run.
 */
#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include <filesystem>
#include <string>
#include <vector>

#include "base/le_fields.h"
#include "console/text_console.h"
#include "doorkit/bbs_records.h"
#include "doorkit/caller_port.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "pc/followed_links.h"
#include "pc/pc.h"
#include "serial/port_table.h"
#include "tests/unit/support/bbs_tree.h"
#include "tests/unit/support/door_session_rig.h"
#include "tests/unit/support/faulty_file_calls.h"
#include "tests/unit/support/file_size_limit.h"
#include "tests/unit/support/log_recorder.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using doorkit::doorSession;
using testing_support::BbsTree;
using testing_support::configRecord;
using testing_support::CurrentDirectory;
using testing_support::doorDirectoryNames;
using testing_support::DoorFileFields;
using testing_support::doorRecord;
using testing_support::LogRecorder;
using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

// The byte that starts the kit's failure lines; in the table below only the usage line goes
// without it.
const std::string fe = "\xFE";

// A screen row as the machine gives it, always 80 characters. The text may be 80 at most, since
// the count of blanks is unsigned and would wrap.
std::string padded(const std::string& text)
{
    return text + std::string(80 - text.size(), ' ');
}

// Runs the program's start as far as the kit: the library's table, then the kit.
void startKit()
{
    // The table comes first because initDoorKit may open a port through it. It also overwrites
    // whatever layer a test put in, so tests with the recording layer call initDoorKit directly.
    serial::installPortDefaults();
    doorkit::initDoorKit();
}

// Row 1 holds the banner, row 2 a rule of 75 dashes, and the message begins on row 3. Whole rows
// are compared, so leftovers to the right of a line fail too.
void expectFatalScreen(const TestMachine& test, const std::vector<std::string>& messageLines)
{
    EXPECT_EQ(test.screenRow(1), padded(doorkit::kitBannerLine().str()));
    EXPECT_EQ(test.screenRow(2), padded(std::string(75, '-')));
    for (std::size_t i = 0; i < messageLines.size(); ++i)
        EXPECT_EQ(test.screenRow(static_cast<int>(3 + i)), padded(messageLines[i]));
}

TEST(KitBanner, IsSeventyFiveCharactersNamingTheKitAndItsVersion)
{
    base::ShortString banner = doorkit::kitBannerLine();
    EXPECT_EQ(banner.length(), 75u);
    // The search of a ShortString is taken to give 0 for text that is not there, so "not 0" means
    // found.
    EXPECT_NE(banner.find("Talverin Door Kit"), 0u);
    EXPECT_NE(banner.find("1.0"), 0u);
}

// One bad start: the arguments and environment given, whether a CONFIG file is there, and the
// lines that must stand under the rule.
struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    bool withConfig;
    std::vector<std::string> message;
};

class StartUpFailure : public ::testing::TestWithParam<FailureCase> { };

TEST_P(StartUpFailure, ShowsTheFatalScreenAndEndsWithZero)
{
    const FailureCase& c = GetParam();
    BbsTree bbs;
    if (c.withConfig)
        bbs.writeConfig();
    TestMachine test(bbs.options(c.arguments, c.environment));
    // Text far below the message shows whether the whole screen is cleared: row 20 must be blank
    // at the end.
    console::moveCursor(1, 20);
    console::writeText("to be cleared");
    // These failures end with exit code 0, so a caller of the program learns of them from the
    // screen, the log or the end reason, not from the code.
    EXPECT_EQ(test.run(startKit), 0);
    expectFatalScreen(test, c.message);
    // The row under the last message line must be blank, which catches a message with more lines
    // than expected.
    EXPECT_EQ(test.screenRow(3 + static_cast<int>(c.message.size())), padded(""));
    EXPECT_EQ(doorkit::doorSession().endReason, doorkit::endStartUpFailed);
    EXPECT_EQ(test.screenRow(20), padded(""));
}

const std::vector<std::string> sys { "SYSTEM=C:\\BBS" };
const std::vector<std::string> invalidNode { fe + " Invalid Node Number!" };
const std::vector<std::string> noSystem { fe + " You Must have enviroment SYSTEM set to point to your bbs path!",
    fe + " Example: SET SYSTEM=C:\\BBS\\" };

std::vector<std::string> notFound(const std::string& name)
{
    return { fe + " File Not Found: " + name };
}

// Nodes 1 and 255 are taken, 0 and 256 are not, and $0A is read as hex, giving CONFIG.10. A SYSTEM
// with or without its last backslash gives the same name with two backslashes before CONFIG, and
// c:\bbs is shown in capitals. The accepted nodes end in File Not Found because no CONFIG was
// written for them.
INSTANTIATE_TEST_SUITE_P(Table, StartUpFailure,
    ::testing::Values(FailureCase { "noArgument", {}, sys, false, { "Usage  : DOORNAME <Node Number>" } },
        FailureCase { "zero", { "0" }, sys, false, invalidNode },
        FailureCase { "above255", { "256" }, sys, false, invalidNode },
        FailureCase { "negative", { "-1" }, sys, false, invalidNode },
        FailureCase { "trailingLetter", { "12x" }, sys, false, invalidNode },
        FailureCase { "systemUnset", { "3" }, {}, false, noSystem },
        FailureCase { "systemEmpty", { "3" }, { "SYSTEM=" }, false, noSystem },
        FailureCase {
            "configMissingUpperCased", { "3" }, { "SYSTEM=c:\\bbs" }, false, notFound("C:\\BBS\\\\CONFIG.3") },
        FailureCase { "systemWithBackslash", { "3" }, { "SYSTEM=C:\\BBS\\" }, false, notFound("C:\\BBS\\\\CONFIG.3") },
        FailureCase { "nodeOneAccepted", { "1" }, sys, false, notFound("C:\\BBS\\\\CONFIG.1") },
        FailureCase { "node255Accepted", { "255" }, sys, false, notFound("C:\\BBS\\\\CONFIG.255") },
        FailureCase { "dollarHexNode", { "$0A" }, sys, false, notFound("C:\\BBS\\\\CONFIG.10") },
        FailureCase { "secondArgumentIgnored", { "3", "x" }, sys, false, notFound("C:\\BBS\\\\CONFIG.3") },
        FailureCase { "doorFileMissing", { "3" }, sys, true, notFound("C:\\BBS\\DOOR\\ZQDOOR.3") },
        // Cut to 80 characters, it would name another directory.
        FailureCase { "systemLongerThanABbsPath", { "3" }, { "SYSTEM=C:\\" + std::string(79, 'B') }, false,
            { fe + " SYSTEM is longer than 80 characters, the most a BBS path may have!" } }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The BBS's log, as a host piece hears of it: one line for one failure, without the
// screen's banner and rule, naming host files as they are on disk.
TEST(StartUpFailureLog, EachFailureIsOneLineOfTheBbsLog)
{
    BbsTree bbs;
    bbs.dir.writeFile("BBS/CONFIG.3", configRecord("C:\\BBS\\DOOR", "C:\\BBS\\CAP"));
    std::string hostDirectory = bbs.dir.str();
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string logged;
    };
    // Without SYSTEM the two screen lines become one log line with a space between. The other two
    // cases give SYSTEM in other letter case, and the log must still spell the path as the host
    // has it.
    const Case cases[] {
        { "twoLinesJoined", {}, noSystem[0] + " " + noSystem[1] },
        { "configMissing", { "SYSTEM=c:\\bbs\\nodes" },
            fe + " File Not Found: " + hostDirectory + "/BBS/NODES/CONFIG.3" },
        { "doorFileMissing", { "SYSTEM=C:\\Bbs" }, fe + " File Not Found: " + hostDirectory + "/BBS/DOOR/ZQDOOR.3" },
    };
    // These must be on the disk before the starts, as the log takes the spelling NODES and DOOR
    // from the directories there. Neither holds the file asked for, so both starts fail.
    std::filesystem::create_directories(bbs.dir.path() / "BBS" / "NODES");
    std::filesystem::create_directories(bbs.dir.path() / "BBS" / "DOOR");
    for (const Case& c : cases) {
        LogRecorder log;
        TestMachine test(bbs.options({ "3" }, c.environment));
        // The recorder is attached before the run, because the failure line is logged during it.
        // One recorder per case lets the check demand exactly one line.
        test.machine.attach(log);
        test.run(startKit);
        EXPECT_EQ(log.lines, std::vector<std::string> { c.logged }) << c.name;
    }
}

TEST(StartUpRecords, ShortConfigurationEndsWithRunTimeError100)
{
    BbsTree bbs;
    // The file exists but ends too early, so the outcome is a read error, unlike a missing file,
    // which ends with 0 and a message.
    bbs.dir.writeFile("BBS/CONFIG.3", std::vector<std::uint8_t>(9999, 0));
    TestMachine test(bbs.options());
    EXPECT_EQ(test.run(startKit), pc::runtimeError::diskReadError);
}

TEST(StartUpRecords, ShortDoorFileEndsWithRunTimeError100)
{
    BbsTree bbs;
    bbs.writeConfig();
    // One byte less than the 1453 of a full record, the narrowest case of a short file.
    bbs.writeDoorFile({}, 1452);
    TestMachine test(bbs.options());
    EXPECT_EQ(test.run(startKit), pc::runtimeError::diskReadError);
}

struct LocalSession : ::testing::Test {
    BbsTree bbs;
    // Runs a whole session with nothing in it but the passing of time. A failed ASSERT leaves only
    // this helper; the test that called it goes on to its own checks.
    void startAndEnd(TestMachine& test, std::uint32_t ticksBetween = 0)
    {
        ASSERT_EQ(test.run(startKit), std::nullopt);
        test.clock.advanceTicks(ticksBetween);
        ASSERT_EQ(test.run(doorkit::endDoorSession), std::nullopt);
    }
};

TEST_F(LocalSession, DoorFileComesBackAsReadButForTheTimeLeft)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    std::vector<std::uint8_t> before = bbs.doorFile();
    TestMachine test(bbs.options());
    startAndEnd(test, 182); // ten seconds at the door's 18.2 ticks a second
    std::vector<std::uint8_t> after = bbs.doorFile();
    ASSERT_EQ(after.size(), 1453u);
    // The record gives 3600 seconds, and the ten that passed are taken off.
    EXPECT_EQ(base::readI32(after, doorkit::doorField::secondsAllowed), 3590);
    // Only the four bytes of the time left may differ. Any other change would mean that a field
    // the kit does not use was lost on the way.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i < doorkit::doorField::secondsAllowed || i >= doorkit::doorField::secondsAllowed + 4) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }
    // The directory must hold the door file alone, so no half-way file of the write-back may
    // remain.
    EXPECT_EQ(doorDirectoryNames(bbs), std::set<std::string> { "ZQDOOR.3" });
}

TEST_F(LocalSession, ABreakAfterStartUpHandsTheDoorFileBackWithTheTimeLeft)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    test.clock.advanceTicks(182);
    test.machine.requestBreak(143);
    // The program never calls the end itself. A clock read is enough for the pending break to be
    // taken, and the end then runs on its behalf.
    EXPECT_EQ(test.run([] { pc::biosTickCount(); }), 143);
    EXPECT_EQ(base::readI32(bbs.doorFile(), doorkit::doorField::secondsAllowed), 3590);
    EXPECT_EQ(doorkit::doorSession().endReason, doorkit::endBreak);
}

TEST_F(LocalSession, LongerDoorFileComesBackAsOneRecord)
{
    bbs.writeConfig();
    // 547 bytes more than one record. The start accepts them, and the write-back leaves them out.
    bbs.writeDoorFile({}, 2000);
    TestMachine test(bbs.options());
    startAndEnd(test);
    EXPECT_EQ(bbs.doorFile().size(), 1453u);
}

TEST_F(LocalSession, StartUpSetsGraphicsModeOnlyForExactlyAns)
{
    bbs.writeConfig();
    // The comparison is exact: lower-case "ans" and the shorter "AN" both become ASC, as an empty
    // field does.
    for (const char* graphics : { "ANS", "ans", "ASC", "", "AN" }) {
        DoorFileFields fields;
        fields.graphics = graphics;
        bbs.writeDoorFile(fields);
        TestMachine test(bbs.options());
        ASSERT_EQ(test.run(startKit), std::nullopt);
        EXPECT_EQ(doorSession().graphicsMode.str(), std::string(graphics) == "ANS" ? "ANS" : "ASC") << graphics;
    }
}

// The door file must never be left cut short: a failing write keeps the old one and
// takes the new file away again.
TEST_F(LocalSession, FailedWriteLeavesTheOldDoorFileAndEndsWithTheError)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    std::vector<std::uint8_t> before = bbs.doorFile();
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    std::optional<int> ended;
    {
        // The limit covers only the write-back and ends with the block, so the checks after it are
        // not bound by it. At 100 bytes it stops the write long before the record's 1453.
        testing_support::FileSizeLimit diskFull(100);
        ended = test.run(doorkit::endDoorSession);
    }
    EXPECT_EQ(ended, pc::runtimeError::diskWriteError);
    EXPECT_EQ(bbs.doorFile(), before);
    EXPECT_EQ(doorDirectoryNames(bbs), std::set<std::string> { "ZQDOOR.3" });
}

// Whatever waits at the name the door once wrote its record to first, the door neither
// writes through it nor makes it the door file.
TEST_F(LocalSession, NothingPlantedBesideTheDoorFileIsWrittenOrTakenOver)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    // The file the planted link leads to. Its text and its mode are both checked later, since a
    // write through the link or a change of mode would show in one or the other.
    bbs.dir.writeFile("VICTIM", "not the door's");
    ::chmod((bbs.dir.path() / "VICTIM").c_str(), 0600);
    std::filesystem::create_symlink(bbs.dir.path() / "VICTIM", bbs.dir.path() / "BBS" / "DOOR" / "ZQD3.TMP");
    TestMachine test(bbs.options());
    startAndEnd(test, 182);
    EXPECT_EQ(bbs.dir.readText("VICTIM"), "not the door's");
    struct stat info;
    ASSERT_EQ(::stat((bbs.dir.path() / "VICTIM").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // lstat looks at the name itself. With stat, a planted link that had been renamed to the door
    // file would pass as the regular file behind it.
    ASSERT_EQ(::lstat((bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(base::readI32(bbs.doorFile(), doorkit::doorField::secondsAllowed), 3590);
}

// A BBS that keeps its files elsewhere links the door file in: the record goes to where
// the link leads, and the link stays a link.
TEST_F(LocalSession, LinkedDoorFileGetsTheTimeLeftThroughTheLink)
{
    bbs.writeConfig();
    bbs.dir.writeFile("NODES/DOOR3.DAT", doorRecord({}));
    std::filesystem::create_directories(bbs.dir.path() / "BBS" / "DOOR");
    std::filesystem::create_symlink(
        bbs.dir.path() / "NODES" / "DOOR3.DAT", bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3");
    TestMachine test(bbs.options());
    // Both the read at the start and the write at the end go through the link, and ten seconds
    // have to arrive in the file it leads to.
    startAndEnd(test, 182);
    EXPECT_TRUE(std::filesystem::is_symlink(bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3"));
    EXPECT_EQ(base::readI32(bbs.dir.readFile("NODES/DOOR3.DAT"), doorkit::doorField::secondsAllowed), 3590);
    // A new file meant for the linked record must not be left beside the link either.
    EXPECT_EQ(doorDirectoryNames(bbs), std::set<std::string> { "ZQDOOR.3" });
}

// A BBS user's link at the door file, leading to a file of root's, with the door run as
// root: the door would write root's file for him. It is refused at start-up, by the DOS's
// file access error, and the log says which file and why; the file stays as it was.
TEST_F(LocalSession, DoorFileLinkedInByAnotherUserToAFileItDoesNotOwnIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    bbs.writeConfig();
    // Longer than the 1453 bytes of a record, so that the start cannot fail for a short read and
    // the refusal is what is seen.
    std::vector<std::uint8_t> secret(9240, 0x5A);
    bbs.dir.writeFile("ROOT/SECRET", secret);
    ::chmod((bbs.dir.path() / "ROOT" / "SECRET").c_str(), 0600);
    std::filesystem::create_directories(bbs.dir.path() / "BBS" / "DOOR");
    auto doorFile = bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3";
    std::filesystem::create_symlink(bbs.dir.path() / "ROOT" / "SECRET", doorFile);
    constexpr uid_t nobody = 65534;
    // lchown changes the owner of the link and not of the file behind it. Link and target then
    // have different owners, the condition for the refusal.
    ASSERT_EQ(::lchown(doorFile.c_str(), nobody, nobody), 0);
    LogRecorder log;
    TestMachine test(bbs.options());
    test.machine.attach(log);
    EXPECT_EQ(test.run(startKit), pc::dosError::accessDenied);
    ASSERT_FALSE(log.lines.empty());
    // The line gives the host path of the link, not of its target, together with what the open was
    // for and the reason.
    EXPECT_EQ(log.lines.back(),
        "Run-time error 5: file access denied (opening " + doorFile.string()
            + " for reading and writing: " + pc::refusedLinkReason + ")");
    // Compared whole, as even a rewritten record inside the file would leave its length as it was.
    EXPECT_EQ(bbs.dir.readFile("ROOT/SECRET"), secret);
    EXPECT_TRUE(std::filesystem::is_symlink(doorFile));
}

TEST_F(LocalSession, FailedReplaceRemovesTheNewRecordAndEndsWithTheError)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    // The BBS put a directory where the door file was: it cannot be replaced.
    std::filesystem::remove(bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3");
    // Writing a file below that name turns the name into a directory that is not empty, which no
    // rename of a file can replace.
    bbs.dir.writeFile("BBS/DOOR/ZQDOOR.3/inside", "x");
    EXPECT_EQ(test.run(doorkit::endDoorSession), pc::dosError::accessDenied);
    // The one name left is the directory itself; the new record that could not take its place is
    // gone.
    EXPECT_EQ(doorDirectoryNames(bbs), std::set<std::string> { "ZQDOOR.3" });
}

TEST_F(LocalSession, ReadOnlyDoorFileIsRefusedAsDosWould)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    std::vector<std::uint8_t> before = bbs.doorFile();
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    // Changed after the start, so the write-back is what meets it. The test does not skip for
    // root, whom the host's modes do not stop: the refusal has to come from the read-only mark
    // itself.
    std::filesystem::permissions(bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3", std::filesystem::perms::owner_read);
    EXPECT_EQ(test.run(doorkit::endDoorSession), pc::dosError::accessDenied);
    EXPECT_EQ(bbs.doorFile(), before);
}

// A disk with no room for a new file still takes the record over the old one, which needs
// no new block, instead of losing it to run-time error 101.
TEST_F(LocalSession, FullDiskTakesTheRecordInPlace)
{
    using testing_support::FileCall;
    bbs.writeConfig();
    bbs.writeDoorFile({}, 2000);
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    test.clock.advanceTicks(182);
    // No space and no quota left at the first write, and no space reported only at the fsync,
    // after the write itself had seemed to succeed. In all three the record must still arrive.
    const testing_support::FileCallFault faults[] = {
        { FileCall::write, 1, ENOSPC, true, 0, true },
        { FileCall::write, 1, EDQUOT, true, 700, true },
        { FileCall::fsync, 1, ENOSPC, true, 0, true },
    };
    for (const auto& fault : faults) {
        testing_support::FaultyFileCalls calls({ fault });
        // The machine uses this object for its file calls, so the host's own calls are put back
        // before the object goes at the end of the loop body.
        test.machine.dos().setHostFileCalls(calls);
        // Each end takes the ten seconds off the session's record. Without the reset the second
        // pass would start from 3590, as the clock is advanced only once.
        doorSession().dropFile.setSecondsAllowed(3600); // as read, for each end anew
        EXPECT_EQ(test.run(doorkit::endDoorSession), std::nullopt);
        test.machine.dos().setHostFileCalls(pc::hostFileCalls());
        std::vector<std::uint8_t> after = bbs.doorFile();
        // Written over a file of 2000 bytes, the record must also cut the rest away.
        ASSERT_EQ(after.size(), 1453u);
        EXPECT_EQ(base::readI32(after, doorkit::doorField::secondsAllowed), 3590);
        EXPECT_EQ(doorDirectoryNames(bbs), std::set<std::string> { "ZQDOOR.3" });
        // Gives the next fault a file longer than a record again, so its cut is tested as well.
        bbs.writeDoorFile({}, 2000);
    }
}

// A BBS user given the door file by an ACL, or an extended attribute the BBS set on it,
// keeps it after the session; so does another name of the file.
TEST_F(LocalSession, DoorFileKeepsItsAttributesAndItsOtherNames)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    auto doorFile = bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3";
    // A probe as much as a setting: on a file system without user attributes the test has nothing
    // to show and is skipped.
    if (::setxattr(doorFile.c_str(), "user.bbs.node", "3", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    TestMachine test(bbs.options());
    startAndEnd(test, 182);
    char value[4] = {};
    // The return value is the length of the attribute. The array is zeroed and larger than the one
    // byte, so it can be read as a string afterwards.
    EXPECT_EQ(::getxattr(doorFile.c_str(), "user.bbs.node", value, sizeof value), 1);
    EXPECT_EQ(std::string(value), "3");
    EXPECT_EQ(base::readI32(bbs.doorFile(), doorkit::doorField::secondsAllowed), 3590);

    ::removexattr(doorFile.c_str(), "user.bbs.node");
    // The attribute was taken off just before, so in this second session the other name is the
    // only thing that a new file in the old one's place would lose.
    std::filesystem::create_hard_link(doorFile, bbs.dir.path() / "BBS" / "NODE3.DRP");
    TestMachine again(bbs.options());
    startAndEnd(again, 364);
    // 364 ticks are twenty seconds, taken from the 3590 the first session left: 3570, read through
    // the other name.
    EXPECT_EQ(base::readI32(bbs.dir.readFile("BBS/NODE3.DRP"), doorkit::doorField::secondsAllowed), 3570);
    EXPECT_EQ(bbs.dir.readFile("BBS/NODE3.DRP"), bbs.doorFile());
}

// A file size limit below the record would cut a rewrite in place where it lies, leaving
// the record half new and half old: the write is refused whole, and the old record stays.
TEST_F(LocalSession, FileSizeLimitNeverLeavesARecordRewrittenInPlaceHalfNew)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    auto doorFile = bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3";
    // The attribute is what brings the rewrite in place, the way that could leave a record in
    // pieces; a plain door file would be replaced.
    if (::setxattr(doorFile.c_str(), "user.bbs.node", "3", 1, 0) != 0)
        GTEST_SKIP() << "no user extended attributes on this file system";
    std::vector<std::uint8_t> before = bbs.doorFile();
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    test.clock.advanceTicks(182);
    std::optional<int> ended;
    {
        // Between nothing and a whole record: 1000 of the 1453 bytes would fit, so a write begun
        // without asking for the limit would overwrite the first part and then stop.
        testing_support::FileSizeLimit limit(1000);
        ended = test.run(doorkit::endDoorSession);
    }
    EXPECT_EQ(ended, pc::runtimeError::diskWriteError);
    // Equality with the old bytes rules out a partial write, which the error code alone would not.
    EXPECT_EQ(bbs.doorFile(), before);
}

// Another door holds the node's door file: this one says so and ends with 32, the DOS
// error of the refusal, without touching the door file.
TEST_F(LocalSession, NodeHeldByAnotherDoorIsRefused)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    std::vector<std::uint8_t> before = bbs.doorFile();
    auto doorFile = bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3";
    // A flock belongs to the open file and not to the process, so a second open in this same
    // process stands in the way as another door would.
    int other = ::open(doorFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    LogRecorder log;
    TestMachine test(bbs.options());
    test.machine.attach(log);
    // The start must fail at once and not wait for the lock, which is released only after the run.
    EXPECT_EQ(test.run(startKit), pc::dosError::sharingViolation);
    ::close(other);
    std::string line = fe + " Node 3 is in use: another door has its door file open!";
    expectFatalScreen(test, { line });
    ASSERT_FALSE(log.lines.empty());
    // The last log line is the message from the screen, so the BBS can see which node was busy.
    EXPECT_EQ(log.lines.back(), line);
    EXPECT_EQ(doorSession().endReason, doorkit::endStartUpFailed);
    EXPECT_EQ(bbs.doorFile(), before);
}

// The door holds its door file for the whole session: another door's open is refused
// until the record is back.
TEST_F(LocalSession, DoorFileIsHeldUntilItIsWrittenBack)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    auto doorFile = bbs.dir.path() / "BBS" / "DOOR" / "ZQDOOR.3";
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    int other = ::open(doorFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Even a shared lock is refused, which shows that the door holds an exclusive one.
    EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
    ::close(other);
    ASSERT_EQ(test.run(doorkit::endDoorSession), std::nullopt);
    // The name is opened anew, since the write-back may have put another file there; a descriptor
    // from before would still refer to the old one.
    other = ::open(doorFile.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

// What a door killed while writing the record back left beside the door file goes at the
// next start on the node, once it is a minute old; nothing else does.
TEST_F(LocalSession, StartUpRemovesWhatAKilledWriteBackLeft)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    const std::string doorDirectory = "BBS/DOOR/";
    // One name for each rule: an old leftover of this node, a fresh one, an old one of node 4, and
    // an old file whose ending is not eight hex digits. Only the first may go.
    for (const char* name : { "ZQDOOR.3.0BADF00D", "ZQDOOR.3.12345678", "ZQDOOR.4.0BADF00D", "ZQDOOR.3.TMP" })
        bbs.dir.writeFile(doorDirectory + name, "left");
    // Sets the times of access and change back by the given seconds, so the minute need not be
    // waited for.
    auto age = [&](const char* name, int seconds) {
        struct timeval times[2];
        ::gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        ::utimes((bbs.dir.path() / doorDirectory / name).c_str(), times);
    };
    age("ZQDOOR.3.0BADF00D", 3600);
    age("ZQDOOR.4.0BADF00D", 3600);
    age("ZQDOOR.3.TMP", 3600);
    // Ten seconds is under the minute: the file could belong to a door still at its write-back, so
    // it stays.
    age("ZQDOOR.3.12345678", 10);
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    EXPECT_EQ(doorDirectoryNames(bbs),
        (std::set<std::string> { "ZQDOOR.3", "ZQDOOR.3.12345678", "ZQDOOR.4.0BADF00D", "ZQDOOR.3.TMP" }));
}

// The BBS owns the directory, the door's user the file: the file is rewritten in place.
// Root is bound by an immutable directory, not by its mode.
TEST_F(LocalSession, DoorFileInADirectoryThatTakesNoNewFileIsRewrittenInPlace)
{
    bbs.writeConfig();
    bbs.writeDoorFile({}, 2000);
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    test.clock.advanceTicks(182);
    auto doorDirectory = bbs.dir.path() / "BBS" / "DOOR";
    // A mode without write permission does not stop root, so root has to use the immutable flag.
    // It is set after the start, so that only the write-back meets the sealed directory.
    std::string sealCommand = "chattr +i '" + doorDirectory.string() + "' 2>/dev/null";
    if (geteuid() == 0 && std::system(sealCommand.c_str()) != 0)
        GTEST_SKIP() << "root, and chattr +i does not work on this file system";
    if (geteuid() != 0)
        ::chmod(doorDirectory.c_str(), 0555);
    // The result is kept and checked only once the directory is open again. A failed check before
    // that would leave a directory that the test's tidying up could not empty.
    std::optional<int> ended = test.run(doorkit::endDoorSession);
    if (geteuid() == 0)
        std::system(("chattr -i '" + doorDirectory.string() + "'").c_str());
    ::chmod(doorDirectory.c_str(), 0755);
    EXPECT_EQ(ended, std::nullopt);
    std::vector<std::uint8_t> after = bbs.doorFile();
    ASSERT_EQ(after.size(), 1453u) << "cut after the one record";
    EXPECT_EQ(base::readI32(after, doorkit::doorField::secondsAllowed), 3590);
    EXPECT_EQ(doorDirectoryNames(bbs), std::set<std::string> { "ZQDOOR.3" });
}

// A BBS that leaves its capture or door-file directory empty names \ZQCAP3.CAP and
// \ZQDOOR.3: the root of the current drive, as DOS has it, and never the host's root.
TEST(EmptyDirectorySetting, NamesTheCurrentDrivesRootAndNeverTheHostsRoot)
{
    BbsTree bbs;
    // Both directory settings are empty, so each file name begins with the bare backslash.
    bbs.dir.writeFile("BBS/CONFIG.3", configRecord("", ""));
    DoorFileFields fields;
    fields.captureOn = true;
    bbs.dir.writeFile("ZQDOOR.3", doorRecord(fields));
    {
        // The current directory lies one level inside the tree that serves as drive C, so a file
        // made relative to it would land in BBS and not at the root, where the checks look.
        CurrentDirectory onDriveC(bbs.dir.path() / "BBS");
        TestMachine test(bbs.options());
        ASSERT_EQ(test.run(startKit), std::nullopt);
        doorSession().captureFile->write("captured");
        test.clock.advanceTicks(182);
        ASSERT_EQ(test.run(doorkit::endDoorSession), std::nullopt);
        EXPECT_EQ(bbs.dir.readText("ZQCAP3.CAP"), "captured");
        EXPECT_EQ(base::readI32(bbs.dir.readFile("ZQDOOR.3"), doorkit::doorField::secondsAllowed), 3590);
    }

    // Outside the tree, so the host's current directory belongs to no drive and a bare backslash
    // has no root to lead to.
    TempDir elsewhere;
    CurrentDirectory onNoDrive(elsewhere.path());
    // The door file cannot be found; with it found, the capture file cannot be made.
    TestMachine noDoorFile(bbs.options());
    // The missing door file is reported on the screen with exit code 0, and the message shows the
    // name without any drive.
    EXPECT_EQ(noDoorFile.run(startKit), 0);
    expectFatalScreen(noDoorFile, notFound("\\ZQDOOR.3"));
    // With "C:" as the door-file directory the record at the drive's root is found again, and the
    // start gets as far as the capture file.
    bbs.dir.writeFile("BBS/CONFIG.3", configRecord("C:", ""));
    TestMachine noCapture(bbs.options());
    EXPECT_EQ(noCapture.run(startKit), pc::dosError::pathNotFound);
    // Looked up and removed before the check, so that a failing run leaves no file in the host's
    // root.
    bool atHostRoot = std::filesystem::exists("/ZQCAP3.CAP");
    if (atHostRoot)
        std::filesystem::remove("/ZQCAP3.CAP");
    EXPECT_FALSE(atHostRoot);
}

// Runs a session with capture on, writes "new" to the capture file and gives the file
// afterwards; `existing` is what the file held before, when there was one.
std::string captureAfterSession(BbsTree& bbs, const std::optional<std::string>& existing)
{
    bbs.writeConfig();
    DoorFileFields fields;
    fields.captureOn = true;
    bbs.writeDoorFile(fields);
    // The capture directory is made here, so only the making of the file is left to the kit.
    std::filesystem::create_directories(bbs.dir.path() / "BBS" / "CAP");
    if (existing)
        bbs.dir.writeFile("BBS/CAP/ZQCAP3.CAP", *existing);
    TestMachine test(bbs.options());
    EXPECT_EQ(test.run(startKit), std::nullopt);
    doorSession().captureFile->write("new");
    EXPECT_EQ(test.run(doorkit::endDoorSession), std::nullopt);
    return bbs.dir.readText("BBS/CAP/ZQCAP3.CAP");
}

TEST_F(LocalSession, CaptureFileIsCreatedWhenMissingAndAppendedToWhenThere)
{
    EXPECT_EQ(captureAfterSession(bbs, std::nullopt), "new");
    // The tree is the one of the call before, whose capture file is first overwritten with the old
    // text. The result must be the old text followed by the new, with nothing of the first
    // session.
    EXPECT_EQ(captureAfterSession(bbs, "old\r\n"), "old\r\nnew");
}

TEST_F(LocalSession, NoCaptureFileWithoutCapture)
{
    bbs.writeConfig();
    bbs.writeDoorFile({});
    TestMachine test(bbs.options());
    startAndEnd(test);
    // The pointer stays null, so code that writes to the capture file has to ask for it first.
    EXPECT_EQ(doorSession().captureFile, nullptr);
    EXPECT_FALSE(bbs.dir.exists("BBS/CAP/ZQCAP3.CAP"));
}

// A cursor position found at the start, and where the window, the console cursor and the session's
// own cursor must stand after it.
struct CursorCase {
    const char* name;
    bool statusBarOn;
    std::uint8_t foundColumn, foundRow;
    std::uint8_t windowTop;
    int consoleColumn, consoleRow; // screen position of the console cursor afterwards
    std::uint8_t localColumn, localRow;
};

class StartUpCursor : public ::testing::TestWithParam<CursorCase> { };

TEST_P(StartUpCursor, WindowAndCursorsFollowTheStatusBar)
{
    const CursorCase& c = GetParam();
    BbsTree bbs;
    bbs.writeConfig();
    DoorFileFields fields;
    fields.statusBarOn = c.statusBarOn;
    bbs.writeDoorFile(fields);
    TestMachine test(bbs.options());
    // Moved before the start, in place of the cursor that an earlier program left on the screen.
    console::moveCursor(c.foundColumn, c.foundRow);
    ASSERT_EQ(test.run(startKit), std::nullopt);
    EXPECT_EQ(console::windowTop(), c.windowTop);
    EXPECT_EQ(console::windowBottom(), 25);
    EXPECT_EQ(doorSession().screenRows, 25);
    EXPECT_EQ(test.cursorColumn(), c.consoleColumn);
    EXPECT_EQ(test.cursorRow(), c.consoleRow);
    EXPECT_EQ(doorSession().localColumn, c.localColumn);
    EXPECT_EQ(doorSession().localRow, c.localRow);
}

// With the bar on, the window begins at row 3, and a cursor found on row 1 or 2 goes to column 1
// of row 3; from row 3 down it stays. With the bar off, the console cursor goes to column 1 while
// the session still records the found column 20.
INSTANTIATE_TEST_SUITE_P(Table, StartUpCursor,
    ::testing::Values(CursorCase { "barOnRowTen", true, 5, 10, 3, 5, 10, 5, 10 },
        CursorCase { "barOffRowTen", false, 20, 10, 1, 1, 10, 20, 10 },
        CursorCase { "barOnCursorUnderTheBar", true, 7, 1, 3, 1, 3, 1, 3 },
        CursorCase { "barOnCursorOnRowTwo", true, 7, 2, 3, 1, 3, 1, 3 },
        CursorCase { "barOnRowThree", true, 9, 3, 3, 9, 3, 9, 3 }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StartUpStatusBar, BarIsDrawnOnTheTopRows)
{
    BbsTree bbs;
    bbs.writeConfig();
    DoorFileFields fields;
    fields.statusBarOn = true;
    bbs.writeDoorFile(fields);
    TestMachine test(bbs.options());
    ASSERT_EQ(test.run(startKit), std::nullopt);
    EXPECT_NE(test.screenRow(1), padded(""));
    // The clock is not advanced, so the refresh, the inactivity count and the session must all
    // start from the same tick.
    EXPECT_EQ(doorSession().statusRefreshMark, 1000u);
    EXPECT_EQ(doorSession().inactivityMark, 1000u);
    EXPECT_EQ(doorSession().sessionStartTick, 1000u);
}

// A device layer that records what the kit asks of it.
std::vector<std::string> g_calls;
// The one port the layer hands out. It is global because the kit keeps a pointer to it from the
// start to the end of the session.
serial::PortRecord g_port;
std::uint16_t g_failOpening = 0; // the opening (1, 2) that fails, 0 none
int g_openings = 0;

// Puts entries into the serial library's table that note each call as a line of text. They capture
// nothing and keep their state in the globals above, which are cleared here so that one test does
// not see the calls of another.
void installRecordingLayer()
{
    g_calls.clear();
    g_port = serial::PortRecord {};
    g_openings = 0;
    serial::PortDispatchTable& table = serial::portTable();
    table.setPortDefaults = [](std::int8_t index, std::uint16_t base, std::uint8_t irq, std::uint8_t vector) {
        g_calls.push_back("defaults " + std::to_string(index) + " " + std::to_string(base) + " " + std::to_string(irq)
            + " " + std::to_string(vector));
    };
    table.openPort = [](serial::PortRecord*& port, std::int8_t index, std::uint16_t inSize, std::uint16_t outSize) {
        g_calls.push_back(
            "open " + std::to_string(index) + " " + std::to_string(inSize) + " " + std::to_string(outSize));
        serial::portStatus() = 0;
        // The call is noted before this check, so a failing opening is in the list too. It leaves
        // the port pointer alone and tells of the failure through the status.
        if (++g_openings == g_failOpening) {
            serial::portStatus() = serial::portStatusCode::noUart;
            return;
        }
        // A successful opening starts from the library's default options, which the note made at
        // the close shows again as 71.
        g_port.options = serial::defaultPortOptions;
        port = &g_port;
    };
    table.closePort = [](serial::PortRecord*& port) {
        // The options have to be read before the pointer is cleared on the next line.
        g_calls.push_back("close options " + std::to_string(port->options));
        port = nullptr;
    };
    table.setLine = [](serial::PortRecord*, std::int32_t baud, std::uint8_t parity, std::uint8_t dataBits,
                        std::uint8_t stopBits) {
        g_calls.push_back("line " + std::to_string(baud) + " " + std::to_string(parity) + " " + std::to_string(dataBits)
            + " " + std::to_string(stopBits));
    };
    table.setModemControl = [](serial::PortRecord* port, bool dtr, bool rts) {
        g_calls.push_back(std::string("modem ") + (dtr ? "dtr" : "-") + " " + (rts ? "rts" : "-"));
        // Keeps the modem control byte as the hardware would hold it: bit 0 for DTR, bit 1 for RTS
        // and bit 3 always set, so both lines up give 0x0B.
        port->mcr = static_cast<std::uint8_t>(0x08 | (dtr ? 1 : 0) | (rts ? 2 : 0));
    };
    table.reportPortError = serial::reportPortError;
}

// A tree whose door file says the caller is remote, which makes the kit open a port. Tests that
// change the CONFIG file first write it themselves and then call only the door-file half.
struct RemoteSession : ::testing::Test {
    BbsTree bbs;
    void writeRemote(std::uint8_t comPort)
    {
        bbs.writeConfig(comPort);
        writeRemoteDoorFile();
    }
    void writeRemoteDoorFile()
    {
        DoorFileFields fields;
        fields.localMode = false;
        bbs.writeDoorFile(fields);
    }
    // After the test machine is made, which starts the serial library afresh: the
    // recording layer, its opening number `failOpening` failing (0: none).
    static void useRecordingLayer(std::uint16_t failOpening = 0)
    {
        // The defaults fill the whole table and the recording entries then cover those the kit
        // calls. Run the other way round, they would be lost.
        serial::installPortDefaults();
        g_failOpening = failOpening;
        installRecordingLayer();
    }
    // The row the port failure line went to, or 0.
    static int rowHolding(const TestMachine& test, const std::string& text)
    {
        // Looks for a row that begins with the text, not one that merely contains it. Rows count
        // from 1, which leaves 0 free for "not found".
        for (int row = 1; row <= 25; ++row)
            if (test.screenRow(row).rfind(text, 0) == 0)
                return row;
        return 0;
    }
};

TEST_F(RemoteSession, WithoutADeviceLayerThePortFailsWith8905)
{
    writeRemote(1);
    std::vector<std::uint8_t> before = bbs.doorFile();
    TestMachine test(bbs.options());
    // Takes row 1, so the failure line must come on row 2: this failure keeps the screen, unlike
    // the fatal screen, which clears it.
    console::writeLine("left on the screen");
    EXPECT_EQ(test.run(startKit), doorkit::portFailedExitCode);
    EXPECT_EQ(rowHolding(test, "left on the screen"), 1);
    EXPECT_EQ(rowHolding(test, fe + " Failed to open port: 8905"), 2);
    EXPECT_EQ(test.screenRow(2), padded(fe + " Failed to open port: 8905"));
    // The start failed, so no time is taken off and the door file stays byte for byte as the BBS
    // wrote it.
    EXPECT_EQ(bbs.doorFile(), before);
    EXPECT_EQ(doorkit::doorSession().endReason, doorkit::endStartUpFailed);
}

TEST_F(RemoteSession, PortNumberOutsideCom1ToCom8IsRefusedBeforeTheLibrary)
{
    // The two numbers just outside 1 to 8, and the largest a byte can hold.
    for (std::uint8_t comPort : { 0, 9, 255 }) {
        writeRemote(comPort);
        LogRecorder log;
        TestMachine test(bbs.options());
        useRecordingLayer();
        test.machine.attach(log);
        EXPECT_EQ(test.run(doorkit::initDoorKit), doorkit::portFailedExitCode);
        // Not even the defaults may be set: the number is refused before the first call into the
        // table.
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(rowHolding(test, fe + " Failed to open port: 8906"), 1) << int(comPort);
        // The log names the port and the file that names it.
        EXPECT_EQ(log.lines,
            std::vector<std::string> { fe + " Failed to open port: 8906 (COM" + std::to_string(comPort) + ", as "
                + bbs.dir.str() + "/BBS/CONFIG.3 names it: the ports are COM1 to COM8)" });
    }
}

TEST_F(RemoteSession, PortIsOpenedTwiceAndReleasedWithTheLinesUp)
{
    bbs.writeConfig(2);
    std::vector<std::uint8_t> config = bbs.dir.readFile("BBS/CONFIG.3");
    // Port address and vector are texts in the CONFIG file, with $ for hex: $2F8 is 760 and $0B is
    // 11, as the first recorded call must show. The IRQ beside them is a plain byte.
    base::writeCounted(
        config, doorkit::configField::portAddressText, "$2F8", doorkit::configField::portAddressCapacity);
    base::writeCounted(config, doorkit::configField::portVectorText, "$0B", doorkit::configField::portVectorCapacity);
    config[doorkit::configField::portIrq] = 3;
    bbs.dir.writeFile("BBS/CONFIG.3", config);
    writeRemoteDoorFile();
    TestMachine test(bbs.options());
    useRecordingLayer();
    ASSERT_EQ(test.run(doorkit::initDoorKit), std::nullopt);
    EXPECT_EQ(doorSession().sessionPort, &g_port);
    // COM2 in the CONFIG file is index 1 in the library, which counts from 0.
    EXPECT_EQ(doorSession().sessionPortIndex, 1);
    ASSERT_EQ(test.run(doorkit::endDoorSession), std::nullopt);
    EXPECT_EQ(doorSession().sessionPort, nullptr);
    // The first opening raises DTR, then RTS with it, and is closed again; the second one, with
    // other buffer sizes, gets the line settings and stays. The last call before the final close
    // leaves both lines up, so the caller is not cut off when the door ends.
    std::vector<std::string> expected { "defaults 1 760 3 11", "open 1 2148 4096", "modem dtr -", "modem dtr rts",
        "close options 71", "open 1 1000 1000", "line 38400 0 8 1", "modem dtr rts", "modem dtr rts",
        "close options 71" };
    EXPECT_EQ(g_calls, expected);
}

TEST_F(RemoteSession, NotANumberKeepsTheLibrarysOwnValues)
{
    bbs.writeConfig(1);
    std::vector<std::uint8_t> config = bbs.dir.readFile("BBS/CONFIG.3");
    // Without the $ the F is no digit, so the text is not a number and the address passed on is 0.
    base::writeCounted(config, doorkit::configField::portAddressText, "3F8", doorkit::configField::portAddressCapacity);
    bbs.dir.writeFile("BBS/CONFIG.3", config);
    writeRemoteDoorFile();
    TestMachine test(bbs.options());
    useRecordingLayer();
    ASSERT_EQ(test.run(doorkit::initDoorKit), std::nullopt);
    EXPECT_EQ(g_calls.front(), "defaults 0 0 0 0");
}

TEST_F(RemoteSession, SecondOpeningFailingSetsNoLine)
{
    writeRemote(1);
    TestMachine test(bbs.options());
    // The first opening works and the second fails, after the first port has already been closed.
    useRecordingLayer(2);
    EXPECT_EQ(test.run(doorkit::initDoorKit), doorkit::portFailedExitCode);
    g_failOpening = 0;
    // The failed opening is the last call of all: no line setting, modem call or close may follow
    // on a port that is not there.
    EXPECT_EQ(g_calls.back(), "open 0 1000 1000");
    EXPECT_EQ(rowHolding(test, fe + " Failed to open port: 8906"), 1);
}

// An end that comes after the caller has gone (the listing ran on to its end, the sysop
// ended it) tells the BBS of the lost carrier as an end at a key wait does; a local
// session has no carrier to lose.
TEST(DoorShutdownCarrierTest, TheDoorFileSaysWhetherTheCarrierWasThereAtTheEnd)
{
    struct Case {
        const char* name;
        bool local;
        bool carrier;
        std::uint8_t carrierLost;
    };
    // The local case has no carrier either, yet its flag must stay 0: the absence counts only for
    // a remote caller.
    const Case cases[] {
        { "remote, caller still there", false, true, 0 },
        { "remote, caller gone", false, false, 1 },
        { "local", true, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::DoorSessionRig rig;
        rig.session().dropFile.setFlag(doorkit::DropFileFlag::localMode, c.local);
        // Set before the end runs, so the carrier's state is met by the end itself and not by an
        // earlier key wait.
        rig.line.carrier = c.carrier;
        ASSERT_EQ(rig.run(doorkit::endDoorSession), std::nullopt);
        EXPECT_EQ(rig.doorFileWrittenBack()[doorkit::offsetOf(doorkit::DropFileFlag::carrierLost)], c.carrierLost);
    }
}

} // namespace
