// The node readers on files written as each BBS writes them (tools/other_bbs_node_files.h
// names the sources), on bad files, and beside a BBS rewriting its files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "front/dos_node_files.h"
#include "nodes/node_sources.h"
#include "tests/unit/support/memory_node_files.h"
#include "tests/unit/support/short_real_waits.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"
#include "tools/other_bbs_node_files.h"
#include "who/host_node_files.h"

namespace {

using nodes::BbsKind;
using nodes::NodeReport;
using nodes::NodeSource;
using testing_support::TempDir;

// Copies by range, so zero bytes inside a binary record are kept.
std::string text(const demo::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

using MemoryFiles = testing_support::MemoryNodeFiles;

// The part of a node's status that the tests compare, with a defaulted equality so that whole
// lists can be checked at once.
struct Shown {
    int number;
    std::string user;
    std::string activity;
    long statusCode;
    bool operator==(const Shown&) const = default;
};

// Keeps the report's order, so a comparison also checks the order in which nodes are listed.
std::vector<Shown> shown(const NodeReport& report)
{
    std::vector<Shown> all;
    for (const nodes::NodeStatus& node : report.nodes)
        all.push_back({ node.number, node.user, node.activity, node.statusCode });
    return all;
}

// GoogleTest finds this by the argument's type and uses it when a comparison fails, in place of a
// dump of bytes.
void PrintTo(const Shown& node, std::ostream* out)
{
    *out << node.number << " [" << node.user << "] [" << node.activity << "] " << node.statusCode;
}

// The paths must agree with the directories in the synchronet source below: node files under ctrl,
// user names under data/user.
MemoryFiles synchronetTree(int count)
{
    demo::SynchronetDemo demo = demo::synchronetDemo(count);
    MemoryFiles files;
    files.files["ctrl/node.dab"] = text(demo::synchronetNodeDab(demo.nodes));
    files.files["ctrl/node.exb"] = text(demo::synchronetNodeExb(demo.nodes));
    files.files["data/user/name.dat"] = text(demo::synchronetNameDat(demo.aliases));
    return files;
}

// Instances and names lie in one directory, so the wwiv source leaves its user directory empty.
MemoryFiles wwivTree(int count)
{
    demo::WwivDemo demo = demo::wwivDemo(count);
    MemoryFiles files;
    files.files["data/instance.dat"] = text(demo::wwivInstanceDat(demo.instances));
    files.files["data/names.lst"] = text(demo::wwivNamesLst(demo.users));
    return files;
}

// Mystic has one file for each node, numbered from 1, so nodes[0] goes to chat1.dat.
MemoryFiles mysticTree(int count)
{
    MemoryFiles files;
    std::vector<demo::MysticNode> nodes = demo::mysticDemo(count);
    for (std::size_t n = 0; n < nodes.size(); ++n)
        files.files["data/chat" + std::to_string(n + 1) + ".dat"] = text(demo::mysticChatRecord(nodes[n]));
    return files;
}

// The last field is the node count. With 0 the readers work out from the files how many nodes
// there are.
const NodeSource synchronet { BbsKind::synchronet, "ctrl", "data", 0 };
const NodeSource wwiv { BbsKind::wwiv, "data", "", 0 };
const NodeSource mystic { BbsKind::mystic, "data", "", 0 };

TEST(NodeReaders, SynchronetNodesInItsOwnWords)
{
    MemoryFiles files = synchronetTree(12);
    NodeReport report = nodes::readNodes(files, synchronet);
    // A user is shown for status 3 and status 10; the waiting, login and offline nodes leave it
    // empty. Node 11 shows as UNKNOWN USER without adding a problem to the report.
    const std::vector<Shown> expected = {
        { 1, "", "Waiting for connection", 0 }, { 2, "Mary Smith", "reading messages", 3 },
        { 3, "Bob Jones", "running external program #4", 3 }, { 4, "", "At login prompt", 1 },
        { 5, "Alice Walker", "downloading files", 3 }, { 6, "Carl Rivers", "in multinode chat channel 3", 3 },
        { 7, "Dana Brook", "chatting with node 2", 3 }, { 8, "", "Offline", 5 },
        { 9, "Maximilian Fairweather", "Playing LORD", 3 }, // node.exb, its colour codes taken out
        { 10, "Gus Porter", "Logging out Gus Porter", 10 }, { 11, "UNKNOWN USER", "at main menu", 3 },
        { 12, "", "Waiting for connection", 4 }, // quiet: waiting, to all but the sysop
    };
    EXPECT_EQ(shown(report), expected);
    EXPECT_EQ(report.problems, std::vector<std::string> {});
}

TEST(NodeReaders, WwivInstancesWithTheirLocations)
{
    MemoryFiles files = wwivTree(12);
    NodeReport report = nodes::readNodes(files, wwiv);
    // Here the status code is the location number, and the activity is that location's name. The
    // last user's name is compared as single bytes above 127, not as UTF-8.
    const std::vector<Shown> expected = {
        { 1, "", "Waiting for Call", 65535 },
        { 2, "Mary Smith", "Reading Messages", 29 },
        { 3, "Bob Jones", "Chains", 5 },
        { 4, "New Caller", "Logging On", 13 },
        { 5, "Alice Walker", "Downloading", 42 },
        { 6, "Carl Rivers", "ChatRoom", 12 },
        { 7, "Dana Brook", "Normal Chat", 10 },
        { 8, "", "Offline", 0 },
        { 9, "Maximilian Fairweather", "Posting a Message", 39 },
        { 10, "Gus Porter", "Main Menu", 3 },
        { 11, "Hank Miller", "WWIV Chatroom", 5003 },
        { 12, "Zo\x89 \x8Fngstr\x94m", "Reading Email", 41 },
    };
    EXPECT_EQ(shown(report), expected);
    EXPECT_EQ(report.problems, std::vector<std::string> {});
}

TEST(NodeReaders, MysticNodesWithTheirActions)
{
    MemoryFiles files = mysticTree(12);
    files.files.erase("data/chat1.dat"); // Mystic removes the file when a session ends
    NodeReport report = nodes::readNodes(files, mystic);
    // Checked first because the lines below index the list. Node 1 is still counted although its
    // file is gone, and index 7 is node 8.
    ASSERT_EQ(report.nodes.size(), 12u);
    // A missing file is a normal state and not a failure: the node is waiting, and problems stays
    // empty.
    EXPECT_EQ(shown(report)[0], (Shown { 1, "", "Waiting for connection", 0 }));
    EXPECT_EQ(shown(report)[1], (Shown { 2, "Mary Smith", "Reading messages", 1 }));
    EXPECT_EQ(shown(report)[7], (Shown { 8, "Evelyn Stone", "Browsing Menus", 1 })); // pipe codes out
    EXPECT_EQ(shown(report)[9], (Shown { 10, "", "Waiting for connection", 0 })); // invisible
    EXPECT_EQ(report.problems, std::vector<std::string> {});
}

// tree builds good files for a number of nodes and spoil then damages them, so each case holds a
// single fault. Both are plain function pointers, which lambdas without captures convert to.
struct BadInputCase {
    const char* name;
    MemoryFiles (*tree)(int);
    NodeSource source;
    void (*spoil)(MemoryFiles&);
    std::size_t nodesListed;
    std::string problem; // the first failure line's start: it names the file
};

class NodeReadersOnBadInput : public ::testing::TestWithParam<BadInputCase> { };

// Damage in one place must not empty the whole list. Only the start of the first problem is
// compared, so a case need not spell out the rest of the line or later problems.
TEST_P(NodeReadersOnBadInput, ListWhatTheyCanAndNameTheFile)
{
    const BadInputCase& c = GetParam();
    MemoryFiles files = c.tree(4);
    c.spoil(files);
    NodeReport report = nodes::readNodes(files, c.source);
    EXPECT_EQ(report.nodes.size(), c.nodesListed);
    ASSERT_FALSE(report.problems.empty());
    EXPECT_EQ(report.problems[0].substr(0, c.problem.size()), c.problem) << ::testing::PrintToString(report.problems);
}

// The cut sizes give the counts: 37 bytes hold two 15-byte records and 7 bytes over, so two nodes
// are listed. In 250 bytes there are two whole 100-byte records, but the first belongs to no
// instance, so one is listed. A cut Mystic file costs its own node and leaves three of four.
// Unknown values and missing names drop no node. Offset 15 is the first byte of node 2's record,
// its status, and offset 17 is its action.
INSTANTIATE_TEST_SUITE_P(Table, NodeReadersOnBadInput,
    ::testing::Values(BadInputCase { "synchronetCutRecord", synchronetTree, synchronet,
                          [](MemoryFiles& f) { f.files["ctrl/node.dab"].resize(37); }, 2,
                          "ctrl/node.dab: 37 bytes, not a whole number of 15-byte records" },
        BadInputCase { "synchronetUnknownStatus", synchronetTree, synchronet,
            [](MemoryFiles& f) { f.files["ctrl/node.dab"][15] = 20; }, 4, "ctrl/node.dab: node 2: unknown status 20" },
        BadInputCase { "synchronetUnknownAction", synchronetTree, synchronet,
            [](MemoryFiles& f) { f.files["ctrl/node.dab"][17] = 40; }, 4, "ctrl/node.dab: node 2: unknown action 40" },
        BadInputCase { "synchronetUserPastTheNames", synchronetTree, synchronet,
            [](MemoryFiles& f) { f.files["data/user/name.dat"].resize(27); }, 4,
            "data/user/name.dat: no name for user 2" },
        BadInputCase { "synchronetNoNodeFile", synchronetTree, synchronet,
            [](MemoryFiles& f) { f.files.erase("ctrl/node.dab"); }, 0, "ctrl/node.dab: not found" },
        BadInputCase { "wwivCutRecord", wwivTree, wwiv,
            [](MemoryFiles& f) { f.files["data/instance.dat"].resize(250); }, 1,
            "data/instance.dat: 250 bytes, not a whole number of 100-byte records" },
        BadInputCase { "wwivUnknownLocation", wwivTree, wwiv,
            [](MemoryFiles& f) {
                // Instance 2 starts at 200, and its location is the two bytes at 6 and 7, low byte
                // first: 9 + 3 * 256 = 777.
                f.files["data/instance.dat"][206] = 9;
                f.files["data/instance.dat"][207] = 3;
            },
            4, "data/instance.dat: instance 2: unknown location 777" },
        BadInputCase { "wwivUserNotInTheNames", wwivTree, wwiv,
            [](MemoryFiles& f) { f.files["data/names.lst"].resize(33 * 2 + 5); }, 4,
            "data/names.lst: ends in a cut record" },
        BadInputCase { "mysticCutRecord", mysticTree, mystic,
            [](MemoryFiles& f) { f.files["data/chat2.dat"].resize(50); }, 3,
            "data/chat2.dat: 50 bytes, short of a whole 117-byte record" }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A user the names file does not hold shows as the user's number.
TEST(NodeReaders, AUserWithoutANameShowsTheNumber)
{
    MemoryFiles files = wwivTree(3);
    files.files["data/names.lst"] = text(demo::wwivNamesLst({ { "Mary Smith", 2 } }));
    NodeReport report = nodes::readNodes(files, wwiv);
    ASSERT_EQ(report.nodes.size(), 3u);
    EXPECT_EQ(report.nodes[1].user, "Mary Smith");
    EXPECT_EQ(report.nodes[2].user, "3");
    // The whole list is compared, so the other two nodes must add no problem of their own.
    EXPECT_EQ(report.problems, std::vector<std::string> { "data/names.lst: no name for user 3" });
}

TEST(NodeReaders, SynchronetNodesMarkedInvalidAreNotListed)
{
    MemoryFiles files = synchronetTree(3);
    // Offset 15 is the status byte of the second 15-byte record. The node after it must keep the
    // number 3, which comes from its place in the file and not from its place in the list.
    files.files["ctrl/node.dab"][15] = '\xFF';
    NodeReport report = nodes::readNodes(files, synchronet);
    ASSERT_EQ(report.nodes.size(), 2u);
    EXPECT_EQ(report.nodes[1].number, 3);
}

// An empty source means that the setting must be refused.
struct SettingCase {
    const char* name;
    std::string setting;
    std::optional<NodeSource> source;
};

// Two empty values are the same and an empty one never equals a full one; past that check both
// hold a source, so the fields can be read.
bool sameSource(const std::optional<NodeSource>& a, const std::optional<NodeSource>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->kind == b->kind && a->directory == b->directory && a->userDirectory == b->userDirectory
        && a->nodeCount == b->nodeCount;
}

class NodeSourceSetting : public ::testing::TestWithParam<SettingCase> { };

TEST_P(NodeSourceSetting, NamesTheKindAndItsDirectories)
{
    EXPECT_TRUE(sameSource(nodes::parseNodeSource(GetParam().setting), GetParam().source));
}

// Without data=, Synchronet's user directory is a "data" directory beside the named one, joined
// with the separator the path uses: C:\SBBS\CTRL gives C:\SBBS\data. A slash at the end of the
// named directory is kept in it but does not upset that step. An option is refused when it belongs
// to another kind, as nodes= does with wwiv, and so is a count of 256.
INSTANTIATE_TEST_SUITE_P(Table, NodeSourceSetting,
    ::testing::Values(SettingCase { "records", "records:/srv/bbs/NODES",
                          NodeSource { BbsKind::bbsRecords, "/srv/bbs/NODES", "", 0 } },
        SettingCase { "synchronetDataBeside", "synchronet:/sbbs/ctrl/",
            NodeSource { BbsKind::synchronet, "/sbbs/ctrl/", "/sbbs/data", 0 } },
        SettingCase { "synchronetDataNamed", "synchronet:/sbbs/ctrl,data=/var/sbbs",
            NodeSource { BbsKind::synchronet, "/sbbs/ctrl", "/var/sbbs", 0 } },
        SettingCase { "synchronetDosPath", "synchronet:C:\\SBBS\\CTRL",
            NodeSource { BbsKind::synchronet, "C:\\SBBS\\CTRL", "C:\\SBBS\\data", 0 } },
        SettingCase { "wwiv", "wwiv:/wwiv/data", NodeSource { BbsKind::wwiv, "/wwiv/data", "", 0 } },
        SettingCase {
            "mysticCount", "mystic:/mystic/data,nodes=8", NodeSource { BbsKind::mystic, "/mystic/data", "", 8 } },
        SettingCase { "unknownKind", "pcboard:/bbs", std::nullopt },
        SettingCase { "noDirectory", "wwiv:", std::nullopt },
        SettingCase { "optionOfAnotherKind", "wwiv:/w,nodes=3", std::nullopt },
        SettingCase { "countOutOfRange", "mystic:/m,nodes=256", std::nullopt },
        SettingCase { "noKind", "/srv/bbs", std::nullopt }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(NodeSourceDetection, FindsTheBbsByItsFilesAndTheRecordsFirst)
{
    struct Case {
        std::vector<std::string> files;
        std::optional<BbsKind> kind;
    };
    // The first case holds files of two kinds, and the records win. NODE.2 without NODE.1 is not
    // enough to be taken for records, while a Mystic chat file counts even when it is not number
    // 1.
    const std::vector<Case> cases = {
        { { "d/NODE.1", "d/node.dab" }, BbsKind::bbsRecords },
        { { "d/node.dab" }, BbsKind::synchronet },
        { { "d/instance.dat" }, BbsKind::wwiv },
        { { "d/chat7.dat" }, BbsKind::mystic },
        { { "d/NODE.2" }, std::nullopt },
    };
    for (const Case& c : cases) {
        MemoryFiles files;
        // The content is no valid record of any kind, so the kind is found from the names.
        for (const std::string& name : c.files)
            files.files[name] = "x";
        std::optional<NodeSource> source = nodes::detectNodeSource(files, "d");
        // Stops here on a mismatch. Where both are empty there is no kind to compare, hence the
        // test of source below.
        ASSERT_EQ(source.has_value(), c.kind.has_value()) << c.files[0];
        if (source) {
            EXPECT_EQ(source->kind, *c.kind) << c.files[0];
        }
    }
}

// Through the host's files: what is not a regular file is refused at once, never waited on.
TEST(HostNodeFiles, AFifoOrDirectoryInPlaceOfAFileIsNotReadAndNothingWaits)
{
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer opens it. None does here, so a
    // reader that simply opened the file would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "node.dab").c_str(), 0600), 0);
    // The last part of the path is a directory too, so a directory stands where WWIV's instance
    // file would be.
    std::filesystem::create_directories(dir.path() / "instance.dat");
    who::HostNodeFiles files({});
    NodeReport synchronetReport = nodes::readNodes(files, { BbsKind::synchronet, dir.str(), dir.str(), 0 });
    EXPECT_EQ(synchronetReport.problems,
        std::vector<std::string> {
            (dir.path() / "node.dab").string() + ": not a file (a directory, FIFO, socket or device), not read" });
    NodeReport wwivReport = nodes::readNodes(files, { BbsKind::wwiv, dir.str(), "", 0 });
    // Must hold before the first problem is read; it also shows that the missing names file adds
    // no second problem.
    ASSERT_EQ(wwivReport.problems.size(), 1u);
    EXPECT_NE(wwivReport.problems[0].find("instance.dat: not a file"), std::string::npos);
}

// The BBS rewrites a node's file 10,000 times, each way its own writer does, while the
// reader reads it: every node read is one of the two states written, never a mix.
struct RaceCase {
    // states gives the two contents that are written in turn, and file is their path below the
    // temporary directory. That path must lie in a directory that source names, or the reader
    // would look elsewhere.
    const char* name;
    bool throughTheDos; // the lister's files; else talverin-who's
    NodeSource (*source)(const TempDir&);
    std::vector<demo::Bytes> (*states)();
    std::string file;
    void (*write)(int fd, const demo::Bytes& bytes);
};

// Between the two calls the file is empty, which is the state the Mystic reader has to live with,
// as no lock is taken. The helper returns void because the ASSERT macros need that.
void cutAndWrite(int fd, const demo::Bytes& bytes)
{
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

// Synchronet locks the record's bytes while it writes them over the old ones.
void writeUnderRecordLock(int fd, const demo::Bytes& bytes)
{
    // Cleared first: the start stays 0, so the lock runs from the first byte, and the process id
    // must be 0 for this kind of lock.
    struct flock range { };
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = static_cast<off_t>(bytes.size());
    // The lock belongs to the open file, not to the process, so it holds off the reader although
    // that runs in the same process. The call returns at once when the range is taken, so the loop
    // repeats it until it succeeds.
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0) { }
    // Byte by byte, here and below, so that a reader that did not wait would see a mix.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(::pwrite(fd, &bytes[i], 1, static_cast<off_t>(i)), 1);
    range.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &range);
}

// WWIV holds an flock on the whole file while it writes it.
void writeUnderFileLock(int fd, const demo::Bytes& bytes)
{
    // Waits until the lock is free. It also belongs to the open file, so writer and reader exclude
    // each other across two threads of one process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(::pwrite(fd, &bytes[i], 1, static_cast<off_t>(i)), 1);
    ::flock(fd, LOCK_UN);
}

class NodeReadersBesideAWriter : public ::testing::TestWithParam<RaceCase> { };

// Reads both states while nothing else writes, then reads again beside the writer and accepts just
// those two results.
TEST_P(NodeReadersBesideAWriter, NeverShowATornRecord)
{
    const RaceCase& c = GetParam();
    // Both stay empty for the host's files. The machine comes first because the waits are built on
    // its clock.
    std::optional<testing_support::TestMachine> machine;
    std::optional<testing_support::ShortRealWaits> waits;
    std::unique_ptr<nodes::NodeFiles> seam;
    if (c.throughTheDos) {
        machine.emplace();
        waits.emplace(machine->clock);
        // Lets the idle machine wait in real time, since the writer is a real thread that needs
        // time to finish and release its lock.
        machine->machine.setIdleSleeper(*waits);
        seam = std::make_unique<front::DosNodeFiles>();
    } else
        seam = std::make_unique<who::HostNodeFiles>(pc::DriveMap {});
    nodes::NodeFiles& files = *seam;
    TempDir dir;
    std::vector<demo::Bytes> states = c.states();
    // The file must exist before the writer thread opens it, because that open does not create it.
    dir.writeFile(c.file, states[0]);
    NodeSource source = c.source(dir);
    // The user names never change: written once beside the node file.
    if (source.kind == BbsKind::synchronet)
        dir.writeFile("data/user/name.dat", demo::synchronetNameDat({ "Alice", "Bob" }));
    if (source.kind == BbsKind::wwiv)
        dir.writeFile("data/names.lst", demo::wwivNamesLst({ { "Alice", 1 }, { "Bob", 2 } }));
    std::vector<std::vector<Shown>> expected;
    for (const demo::Bytes& state : states) {
        // The expected lists come from the reader itself on a file at rest, so the race is judged
        // by what the same reader shows without a writer.
        dir.writeFile(c.file, state);
        expected.push_back(shown(nodes::readNodes(files, source)));
    }
    // If both states looked alike, a mixture of them could not be told from either.
    ASSERT_NE(expected[0], expected[1]);
    std::atomic<bool> done = false;
    std::thread bbs([&] {
        // Opened once for all the rewrites, and for writing too, which a write lock on the record
        // needs.
        int fd = ::open((dir.path() / c.file).c_str(), O_RDWR);
        // A moment between two rewrites, as between a BBS's two changes of a node: a
        // rewrite that follows at once would keep a whole-file lock from readers for good.
        for (int rewrite = 0; rewrite < 10000; ++rewrite) {
            // Even rewrites put the first state and odd ones the second, so each rewrite changes
            // the content, starting from the second state left by the loop above.
            c.write(fd, states[rewrite % 2]);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        ::close(fd);
        // Set last, so the reading loop goes on through all the rewrites.
        done = true;
    });
    int reads = 0;
    int listed = 0;
    int torn = 0;
    while (!done) {
        NodeReport report = nodes::readNodes(files, source);
        std::vector<Shown> now = shown(report);
        // Counted before the skip below, so reads includes those that listed no node and can be
        // set against listed at the end.
        ++reads;
        // A node the BBS kept locked or short through every try is left out, and the
        // report says so; one that is listed is one of the two states.
        if (now.empty() && report.problems.size() == 1)
            continue;
        ++listed;
        // An empty list that comes without exactly one problem also ends here, as it equals
        // neither state. The count goes up inside the message, so the failure prints its own
        // number.
        if (now != expected[0] && now != expected[1])
            ADD_FAILURE() << "torn: " << ::testing::PrintToString(now) << ++torn;
    }
    // The thread uses this function's variables by reference, so it must end before they do.
    bbs.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    // Without this a reader that gave up each time would pass, as it would never show a torn
    // record. More than half of the reads must list the node, and a run with no reads fails.
    EXPECT_GT(listed, reads / 2) << "of " << reads << " reads";
}

// The count of 1 limits the reader to a single node, the one whose chat1.dat is rewritten.
NodeSource mysticSource(const TempDir& d)
{
    return { BbsKind::mystic, (d.path() / "data").string(), "", 1 };
}

// The same layout as in the memory tree, but with full paths below the temporary directory, as
// these files are real.
NodeSource synchronetSource(const TempDir& d)
{
    return { BbsKind::synchronet, (d.path() / "ctrl").string(), (d.path() / "data").string(), 0 };
}

NodeSource wwivSource(const TempDir& d)
{
    return { BbsKind::wwiv, (d.path() / "data").string(), "", 0 };
}

// User and action both differ, so one state's name beside the other's action matches neither.
std::vector<demo::Bytes> mysticStates()
{
    return { demo::mysticChatRecord({ true, "Alice", "Reading messages", "Leeds", false }),
        demo::mysticChatRecord({ true, "Bob", "Listing files", "Oslo", false }) };
}

// The records differ in two values and agree in the rest, so a record with one value from each is
// neither state.
std::vector<demo::Bytes> synchronetStates()
{
    return { demo::synchronetNodeDab({ { 3, 1, 1, 0xFFFF, 0, 0, "" } }),
        demo::synchronetNodeDab({ { 3, 11, 2, 0xFFFF, 0, 0, "" } }) };
}

// The locations are 29 and 42, shown as Reading Messages and Downloading, and the first value
// differs as well, so a half-written record cannot pass for a whole one.
std::vector<demo::Bytes> wwivStates()
{
    return { demo::wwivInstanceDat({ { 1, demo::wwivOnline, 29, 0 } }),
        demo::wwivInstanceDat({ { 2, demo::wwivOnline, 42, 0 } }) };
}

// Synchronet's putnodedat writes the record in one write, under its record lock.
void writeRecordWholeUnderLock(int fd, const demo::Bytes& bytes)
{
    struct flock range { };
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = static_cast<off_t>(bytes.size());
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0) { }
    // A single call for all the bytes, so there is no step at which a part of the record has been
    // handed over and the rest has not, as there is in the byte loop.
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    // Released after the write is complete; a reader that takes the lock then finds the new record
    // whole.
    range.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &range);
}

// The lister's DOS takes no record lock of Synchronet's kind, so it is raced against the
// writes as Synchronet makes them; talverin-who, which takes the lock, against writes
// made byte by byte under it.
INSTANTIATE_TEST_SUITE_P(Table, NodeReadersBesideAWriter,
    ::testing::Values(
        RaceCase { "mysticCutsAndRewrites", false, mysticSource, mysticStates, "data/chat1.dat", cutAndWrite },
        RaceCase {
            "mysticCutsAndRewritesThroughTheDos", true, mysticSource, mysticStates, "data/chat1.dat", cutAndWrite },
        RaceCase { "synchronetLocksTheRecord", false, synchronetSource, synchronetStates, "ctrl/node.dab",
            writeUnderRecordLock },
        RaceCase { "synchronetWritesTheRecordThroughTheDos", true, synchronetSource, synchronetStates, "ctrl/node.dab",
            writeRecordWholeUnderLock },
        RaceCase { "wwivLocksTheFile", false, wwivSource, wwivStates, "data/instance.dat", writeUnderFileLock },
        RaceCase {
            "wwivLocksTheFileThroughTheDos", true, wwivSource, wwivStates, "data/instance.dat", writeUnderFileLock }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
