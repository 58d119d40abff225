#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/le_fields.h"
#include "console/text_console.h"
#include "doorkit/bbs_records.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_session.h"
#include "front/main_flow.h"
#include "tests/unit/support/log_recorder.h"
#include "tests/unit/support/short_real_waits.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"
#include "tools/other_bbs_node_files.h"

namespace {

using doorkit::doorSession;
using testing_support::CurrentDirectory;
using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

const std::string fe = "\xFE";

std::vector<std::uint8_t> nodeRecord(const std::string& name, std::uint8_t code, std::size_t sizeBytes = 106)
{
    std::vector<std::uint8_t> bytes(sizeBytes, 0);
    base::writeCounted(bytes, doorkit::nodeField::userName, name, doorkit::nodeField::userNameCapacity);
    if (sizeBytes > 71)
        bytes[doorkit::nodeField::statusCode] = code;
    return bytes;
}

std::string padded(const std::string& text)
{
    return text + std::string(80 - text.size(), ' ');
}

// The lister's world: TALVERIN.INI in the current directory, the node files under
// C:\NODES, and a local session whose door file goes to C:\DOOR.
struct ListerFixture : ::testing::Test {
    ListerFixture()
        : test(withDriveC())
        , previousDirectory(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir.path());
        std::filesystem::create_directories(dir.path() / "DOOR");
        openLocalSession();
    }
    ~ListerFixture() override { std::filesystem::current_path(previousDirectory); }

    TestMachineOptions withDriveC() const
    {
        TestMachineOptions options;
        options.drives['C'] = dir.str();
        return options;
    }
    static void openLocalSession()
    {
        doorkit::DoorSession& session = doorSession();
        session.nodeNumber = 1;
        base::writeCounted(
            session.config.bytes, doorkit::configField::doorFileDirectory, "C:\\DOOR", base::ShortString::maxLength);
        session.dropFile.setFlag(doorkit::DropFileFlag::localMode, true);
        session.dropFile.setSecondsAllowed(600);
        session.graphicsMode = "ASC";
    }
    void writeSettings(const std::string& nodeDirectory = "C:\\NODES") const
    {
        dir.writeFile("TALVERIN.INI", nodeDirectory + "\r\n");
    }
    void writeNode(int node, const std::string& name, std::uint8_t code = 26) const
    {
        dir.writeFile("NODES/NODE." + std::to_string(node), nodeRecord(name, code));
    }
    bool doorFileWritten() const { return dir.exists("DOOR/ZQDOOR.1"); }
    // The first characters of a node line on the screen, up to the name.
    static std::string nodeLineStart(int node, const std::string& name)
    {
        std::string number = node < 10 ? "0" + std::to_string(node) : std::to_string(node);
        return " Node [" + number + "] - Name [" + name;
    }
    bool rowStartsWith(int row, const std::string& text) const { return test.screenRow(row).rfind(text, 0) == 0; }

    TempDir dir;
    TestMachine test;
    std::filesystem::path previousDirectory;
};

TEST_F(ListerFixture, ListsTheTitleAndEveryNodeThenEndsTheSession)
{
    writeSettings();
    writeNode(1, "John Doe");
    writeNode(2, "Ann");
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_TRUE(rowStartsWith(1, "Talverin 1.0"));
    EXPECT_EQ(test.screenRow(2), padded(""));
    EXPECT_EQ(
        test.screenRow(3), padded(" Node [01] - Name [John Doe       ] - Status [Reading Messages              ]"));
    EXPECT_TRUE(rowStartsWith(4, nodeLineStart(2, "Ann")));
    EXPECT_EQ(test.screenRow(5), padded(""));
    EXPECT_TRUE(doorFileWritten());
}

TEST_F(ListerFixture, GapInTheNumberingEndsTheList)
{
    writeSettings();
    writeNode(1, "One");
    writeNode(2, "Two");
    writeNode(4, "Four");
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_TRUE(rowStartsWith(4, nodeLineStart(2, "Two")));
    EXPECT_EQ(test.screenRow(5), padded(""));
}

// A node directory that names one file for every node: it holds a NUL, where a DOS path
// ends, or leaves no room in the 255 characters of a name for the node's number. The list
// then ran for ever; it ends when a name finds the previous node's file again. The alarm
// ends a run that does not.
struct OneFileForEveryNode : ListerFixture {
    void expectOneLine(const std::string& nodeDirectory, const std::string& nodeFile)
    {
        writeSettings(nodeDirectory);
        dir.writeFile(nodeFile, nodeRecord("One", 26));
        ::alarm(30);
        EXPECT_EQ(test.run(front::runLister), 0);
        ::alarm(0);
        EXPECT_TRUE(rowStartsWith(3, nodeLineStart(1, "One"))) << test.screenRow(3);
        EXPECT_EQ(test.screenRow(4), padded(""));
        EXPECT_TRUE(doorFileWritten());
    }
};

TEST_F(OneFileForEveryNode, ANulInTheDirectoryListsItOnce)
{
    expectOneLine(std::string("C:\\NODES\\NODE.1") + '\0', "NODES/NODE.1");
}

TEST_F(OneFileForEveryNode, NoRoomForTheNumberListsItOnce)
{
    const std::string longName(246, 'D');
    expectOneLine("C:\\" + longName, longName + "/NODE.");
}

TEST_F(ListerFixture, NodeThatIsADirectoryEndsTheList)
{
    writeSettings();
    writeNode(1, "One");
    writeNode(2, "Two");
    std::filesystem::create_directories(dir.path() / "NODES" / "NODE.3");
    writeNode(4, "Four");
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_TRUE(rowStartsWith(4, nodeLineStart(2, "Two")));
    EXPECT_EQ(test.screenRow(5), padded(""));
    EXPECT_TRUE(doorFileWritten());
}

// The lister only reads the node files, so one the BBS keeps read-only lists as any other.
TEST_F(ListerFixture, ReadOnlyNodeFileIsListed)
{
    writeSettings();
    writeNode(1, "One");
    writeNode(2, "Two");
    std::filesystem::permissions(dir.path() / "NODES" / "NODE.2", std::filesystem::perms::owner_read);
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_TRUE(rowStartsWith(3, nodeLineStart(1, "One")));
    EXPECT_TRUE(rowStartsWith(4, nodeLineStart(2, "Two")));
    EXPECT_TRUE(doorFileWritten());
}

// The BBS rewrites a node's file in place (cut, then written) whenever its user's activity
// changes, here every 200 microseconds, with two records by turns. Every run lists the node
// whole, as one record or the other, and ends normally.
TEST(ListerBesideARewritingBbs, EveryRunListsTheRewrittenNodeWhole)
{
    TempDir dir;
    CurrentDirectory inDir(dir.path());
    std::filesystem::create_directories(dir.path() / "DOOR");
    dir.writeFile("TALVERIN.INI", "C:\\NODES\r\n");
    dir.writeFile("NODES/NODE.1", nodeRecord("Steady", 26));
    const std::vector<std::vector<std::uint8_t>> records = { nodeRecord("Alice Walker", 1), nodeRecord("Bob", 17) };
    dir.writeFile("NODES/NODE.2", records[0]);
    const std::string rewritten = (dir.path() / "NODES" / "NODE.2").string();
    std::atomic<bool> stop = false;
    std::thread bbs([&] {
        for (std::size_t turn = 0; !stop; ++turn) {
            int fd = ::open(rewritten.c_str(), O_WRONLY | O_TRUNC);
            if (fd < 0)
                continue;
            const std::vector<std::uint8_t>& record = records[turn % records.size()];
            EXPECT_EQ(::write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const std::set<std::string> wholeLines = {
        padded(" Node [02] - Name [Alice Walker   ] - Status [Waiting for Call              ]"),
        padded(" Node [02] - Name [Bob            ] - Status [Chatting with Sysop           ]"),
    };
    constexpr int runs = 200;
    int ended = 0;
    int torn = 0;
    for (int run = 0; run < runs; ++run) {
        TestMachineOptions options;
        options.drives['C'] = dir.str();
        TestMachine test(options);
        testing_support::ShortRealWaits waits(test.clock);
        test.machine.setIdleSleeper(waits);
        ListerFixture::openLocalSession();
        if (test.run(front::runLister) != 0)
            ++ended;
        else if (!wholeLines.contains(test.screenRow(4)))
            ++torn;
    }
    stop = true;
    bbs.join();
    EXPECT_EQ(ended, 0) << "of " << runs << " runs";
    EXPECT_EQ(torn, 0) << "of " << runs << " runs";
}

TEST_F(ListerFixture, ShortNodeFileEndsWithRunTimeError100AfterTheEarlierLines)
{
    writeSettings();
    writeNode(1, "One");
    writeNode(2, "Two");
    dir.writeFile("NODES/NODE.3", nodeRecord("Three", 1, 105));
    EXPECT_EQ(test.run(front::runLister), 100);
    EXPECT_TRUE(rowStartsWith(3, nodeLineStart(1, "One")));
    EXPECT_TRUE(rowStartsWith(4, nodeLineStart(2, "Two")));
    EXPECT_FALSE(doorFileWritten());
}

TEST_F(ListerFixture, MissingSettingsFileIsReportedAndTheSessionEnds)
{
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_EQ(test.screenRow(1), padded(doorkit::kitBannerLine().str()));
    EXPECT_EQ(test.screenRow(2), padded(std::string(75, '-')));
    EXPECT_EQ(test.screenRow(3), padded(fe + " File Not Found: TALVERIN.INI"));
    EXPECT_TRUE(doorFileWritten());
}

struct MissingNodeCase {
    const char* name;
    std::string nodeDirectory;
    std::string reported;
};

class MissingFirstNode : public ListerFixture, public ::testing::WithParamInterface<MissingNodeCase> { };

TEST_P(MissingFirstNode, IsReportedWithThePathAsFormed)
{
    writeSettings(GetParam().nodeDirectory);
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_EQ(test.screenRow(3), padded(fe + " File Not Found: " + GetParam().reported));
    EXPECT_EQ(test.screenRow(4), padded(""));
    EXPECT_TRUE(doorFileWritten());
}

INSTANTIATE_TEST_SUITE_P(Table, MissingFirstNode,
    ::testing::Values(MissingNodeCase { "asRead", "c:\\nodes", "c:\\nodes\\NODE.1" },
        MissingNodeCase { "trailingBackslash", "C:\\NODES\\", "C:\\NODES\\\\NODE.1" }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ListerFixture, LineFeedOnlySettingsGiveTheMissingNodeScreen)
{
    dir.writeFile("TALVERIN.INI", "C:\\NODES\n@X01\n");
    writeNode(1, "One");
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_TRUE(rowStartsWith(3, fe + " File Not Found: C:\\NODES"));
}

TEST_F(ListerFixture, MissingFileReportStaysInTheWindowBelowTheBar)
{
    console::setWindow(1, 3, 80, 25);
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_EQ(test.screenRow(5), padded(fe + " File Not Found: TALVERIN.INI"));
}

} // namespace

namespace {

// Another BBS's node files in TALVERIN.INI's directory, or named by TALVERIN_NODES: the
// same lines in that BBS's words.
struct OtherBbsCase {
    const char* name;
    void (*writeTree)(const TempDir& dir);
    std::string nodeDirectory; // TALVERIN.INI's line 1
    std::string setting; // TALVERIN_NODES, or empty
    std::vector<std::string> rows; // from row 3
};

class ListerOnAnotherBbs : public ::testing::TestWithParam<OtherBbsCase> { };

TEST_P(ListerOnAnotherBbs, ListsItsNodesInTheSameLine)
{
    const OtherBbsCase& c = GetParam();
    TempDir dir;
    CurrentDirectory inDir(dir.path());
    std::filesystem::create_directories(dir.path() / "DOOR");
    dir.writeFile("TALVERIN.INI", c.nodeDirectory + "\r\n");
    c.writeTree(dir);
    TestMachineOptions options;
    options.drives['C'] = dir.str();
    if (!c.setting.empty())
        options.environment.push_back("TALVERIN_NODES=" + c.setting);
    TestMachine test(options);
    ListerFixture::openLocalSession();
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_TRUE(test.screenRow(1).starts_with("Talverin 1.0"));
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(test.screenRow(static_cast<int>(i) + 3), padded(c.rows[i]));
    EXPECT_EQ(test.screenRow(static_cast<int>(c.rows.size()) + 3), padded(""));
    EXPECT_TRUE(dir.exists("DOOR/ZQDOOR.1"));
}

INSTANTIATE_TEST_SUITE_P(Table, ListerOnAnotherBbs,
    ::testing::Values(OtherBbsCase { "synchronetFoundByItsFiles",
                          [](const TempDir& dir) {
                              demo::SynchronetDemo demo = demo::synchronetDemo(3);
                              dir.writeFile("SBBS/CTRL/node.dab", demo::synchronetNodeDab(demo.nodes));
                              dir.writeFile("SBBS/data/user/name.dat", demo::synchronetNameDat(demo.aliases));
                          },
                          "C:\\SBBS\\CTRL", "",
                          { " Node [01] - Name [               ] - Status [Waiting for connection        ]",
                              " Node [02] - Name [Mary Smith     ] - Status [reading messages              ]",
                              " Node [03] - Name [Bob Jones      ] - Status [running external program #4   ]" } },
        OtherBbsCase { "wwivFoundByItsFiles",
            [](const TempDir& dir) {
                demo::WwivDemo demo = demo::wwivDemo(2);
                dir.writeFile("WWIV/DATA/instance.dat", demo::wwivInstanceDat(demo.instances));
                dir.writeFile("WWIV/DATA/names.lst", demo::wwivNamesLst(demo.users));
            },
            "C:\\WWIV\\DATA", "",
            { " Node [01] - Name [               ] - Status [Waiting for Call              ]",
                " Node [02] - Name [Mary Smith     ] - Status [Reading Messages              ]" } },
        OtherBbsCase { "mysticNamedBySetting",
            [](const TempDir& dir) {
                std::vector<demo::MysticNode> nodes = demo::mysticDemo(9);
                dir.writeFile("MYSTIC/chat2.dat", demo::mysticChatRecord(nodes[1]));
                dir.writeFile("MYSTIC/chat9.dat", demo::mysticChatRecord(nodes[8]));
            },
            "C:\\NOWHERE", "mystic:C:\\MYSTIC,nodes=3",
            { " Node [01] - Name [               ] - Status [Waiting for connection        ]",
                " Node [02] - Name [Mary Smith     ] - Status [Reading messages              ]",
                " Node [03] - Name [               ] - Status [Waiting for connection        ]" } }),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// What a reader could not read goes to the sysop as a failure line naming the file; the
// caller gets the nodes it could read.
TEST(ListerOnAnotherBbsWithBadFiles, ListsWhatItCanAndTellsTheSysop)
{
    TempDir dir;
    CurrentDirectory inDir(dir.path());
    std::filesystem::create_directories(dir.path() / "DOOR");
    dir.writeFile("TALVERIN.INI", "C:\\DATA\r\n");
    demo::WwivDemo demo = demo::wwivDemo(2);
    demo::Bytes instances = demo::wwivInstanceDat(demo.instances);
    instances.resize(instances.size() - 40);
    dir.writeFile("DATA/instance.dat", instances);
    dir.writeFile("DATA/names.lst", demo::wwivNamesLst(demo.users));
    TestMachineOptions options;
    options.drives['C'] = dir.str();
    TestMachine test(options);
    testing_support::LogRecorder log;
    test.machine.attach(log);
    ListerFixture::openLocalSession();
    EXPECT_EQ(test.run(front::runLister), 0);
    EXPECT_EQ(
        test.screenRow(3), padded(" Node [01] - Name [               ] - Status [Waiting for Call              ]"));
    EXPECT_EQ(test.screenRow(4), padded(""));
    EXPECT_EQ(log.lines,
        std::vector<std::string> { fe
            + " C:\\DATA\\instance.dat: 260 bytes, not a whole number of 100-byte records: the last 60 were not "
              "read" });
}

} // namespace
