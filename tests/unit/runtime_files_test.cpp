#include "pc/runtime_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/unit/support/file_size_limit.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

constexpr char ctrlZ = '\x1A';

TestMachineOptions withDriveC(const TempDir& drive)
{
    TestMachineOptions options;
    options.drives = { { 'C', drive.str() } };
    return options;
}

class RuntimeFilesTest : public ::testing::Test {
protected:
    pc::Dos& dos() { return machine.machine.dos(); }

    std::size_t openHandles()
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            auto target = std::filesystem::read_symlink(entry.path(), error);
            if (!error && target.string().starts_with(drive.str()))
                ++count;
        }
        return count;
    }

    TempDir drive;
    TestMachine machine { withDriveC(drive) };
};

// Record files.

TEST_F(RuntimeFilesTest, RecordReadGivesTheFirstWholeRecord)
{
    drive.writeFile("NODE.1", std::string(106, 'r') + "tail");
    pc::RecordFile file(dos(), "C:\\node.1", 106);
    file.reset();
    std::array<char, 106> record {};
    file.read(record.data());
    file.close();
    EXPECT_EQ(std::string(record.begin(), record.end()), std::string(106, 'r'));
    EXPECT_FALSE(file.isOpen());
}

TEST_F(RuntimeFilesTest, RecordFileFailuresAreRuntimeErrors)
{
    drive.writeFile("SHORT.DAT", std::string(105, 's'));
    drive.writeFile("LOCKED.DAT", std::string(106, 'l'));
    ::chmod((drive.path() / "LOCKED.DAT").c_str(), 0444);
    struct Case {
        const char* name;
        std::function<void()> body;
        int exitCode;
    };
    std::array<char, 106> record {};
    const Case cases[] = {
        { "short read",
            [&] {
                pc::RecordFile file(dos(), "C:\\SHORT.DAT", 106);
                file.reset();
                file.read(record.data());
            },
            pc::runtimeError::diskReadError },
        { "missing file", [&] { pc::RecordFile(dos(), "C:\\NONE.DAT", 106).reset(); }, pc::dosError::fileNotFound },
        { "missing directory", [&] { pc::RecordFile(dos(), "C:\\NONE\\X.DAT", 106).reset(); },
            pc::dosError::pathNotFound },
        { "read-only with write access", [&] { pc::RecordFile(dos(), "C:\\LOCKED.DAT", 106).reset(); },
            pc::dosError::accessDenied },
        { "read of a closed file", [&] { pc::RecordFile(dos(), "C:\\SHORT.DAT", 106).read(record.data()); },
            pc::runtimeError::fileNotOpen },
        { "close of a closed file", [&] { pc::RecordFile(dos(), "C:\\SHORT.DAT", 106).close(); },
            pc::runtimeError::fileNotOpen },
        { "short write",
            [&] {
                pc::RecordFile file(dos(), "C:\\FULL.DAT", 106);
                file.rewrite();
                testing_support::FileSizeLimit full(0);
                file.write(record.data());
            },
            pc::runtimeError::diskWriteError },
    };
    for (const Case& c : cases)
        EXPECT_EQ(machine.run(c.body), c.exitCode) << c.name;
    EXPECT_EQ(openHandles(), 0u) << "files left open by an ended program close with their owners";
}

TEST_F(RuntimeFilesTest, ReadOnlyRecordFileOpensForReading)
{
    drive.writeFile("LOCKED.DAT", std::string(106, 'l'));
    ::chmod((drive.path() / "LOCKED.DAT").c_str(), 0444);
    pc::RecordFile file(dos(), "C:\\LOCKED.DAT", 106);
    file.reset(pc::openMode::readOnly | pc::openMode::denyNone);
    std::array<char, 106> record {};
    file.read(record.data());
    EXPECT_EQ(record[105], 'l');
}

TEST_F(RuntimeFilesTest, RewriteCutsTheFileAndWritesWholeRecords)
{
    drive.writeFile("ZQDOOR.3", std::string(2000, 'o'));
    pc::RecordFile file(dos(), "C:\\ZQDOOR.3", 4);
    file.rewrite();
    file.write("abcd");
    file.write("efgh");
    file.close();
    EXPECT_EQ(drive.readText("ZQDOOR.3"), "abcdefgh");
}

// Text files.

struct LineCase {
    const char* name;
    std::string contents;
    std::vector<std::size_t> limits; // one readLine each
    std::vector<std::string> lines;
};

TEST_F(RuntimeFilesTest, TextLinesEndAtCrWithAnOptionalLf)
{
    const std::string longLine(300, 'L');
    const LineCase cases[] = {
        { "CR LF", "one\r\ntwo\r\n", { 255, 255, 255 }, { "one", "two", "" } },
        { "CR alone", "one\rtwo", { 255, 255 }, { "one", "two" } },
        { "lone LF is a character", "a\nb\r\nc", { 255, 255 }, { "a\nb", "c" } },
        { "LF after CR LF", "a\r\n\nb\r", { 255, 255, 255 }, { "a", "\nb", "" } },
        { "empty lines", "x\r\r\ny", { 255, 255, 255 }, { "x", "", "y" } },
        { "Ctrl-Z ends the file", std::string("abc") + ctrlZ + "def\r\nghi", { 255, 255 }, { "abc", "" } },
        { "overlong line skipped to its end", "@X0F1234\r\nnext\r\n", { 4, 4 }, { "@X0F", "next" } },
        { "limit over 255", longLine + "\r\nz", { 1000, 255 }, { longLine.substr(0, 255), "z" } },
        { "limit zero skips the line", "skip\r\nkeep", { 0, 255 }, { "", "keep" } },
        { "missing lines", "only\r\n", { 255, 4, 4, 4, 4 }, { "only", "", "", "", "" } },
        { "empty file", "", { 255 }, { "" } },
        { "CR LF across a buffer", std::string(127, 'b') + "\r\nz", { 255, 255 }, { std::string(127, 'b'), "z" } },
    };
    for (const LineCase& c : cases) {
        drive.writeFile("TALVERIN.INI", c.contents);
        pc::TextFile file(dos());
        file.assign("C:\\talverin.ini");
        file.reset();
        for (std::size_t i = 0; i < c.limits.size(); ++i)
            EXPECT_EQ(file.readLine(c.limits[i]).str(), c.lines[i]) << c.name << ", line " << i + 1;
        EXPECT_TRUE(file.eof()) << c.name;
        file.close();
    }
}

TEST_F(RuntimeFilesTest, ReadOnlyTextFileCanBeRead)
{
    drive.writeFile("TALVERIN.INI", "C:\\BBS\\NODES\r\n");
    ::chmod((drive.path() / "TALVERIN.INI").c_str(), 0444);
    pc::TextFile file(dos());
    file.assign("C:\\TALVERIN.INI");
    file.reset();
    EXPECT_FALSE(file.eof());
    EXPECT_EQ(file.readLine(255).str(), "C:\\BBS\\NODES");
}

TEST_F(RuntimeFilesTest, OutputIsBufferedUntilFullOrClosed)
{
    pc::TextFile file(dos());
    file.assign("C:\\ZQCAP3.CAP");
    file.rewrite();
    file.write(std::string(100, 'a'));
    EXPECT_EQ(drive.readText("ZQCAP3.CAP"), "");
    file.write(std::string(30, 'b'));
    EXPECT_EQ(drive.readText("ZQCAP3.CAP").size(), 128u);
    file.write("\r\n");
    file.close();
    EXPECT_EQ(drive.readText("ZQCAP3.CAP"), std::string(100, 'a') + std::string(30, 'b') + "\r\n");
}

TEST_F(RuntimeFilesTest, AppendCutsAtTheFirstCtrlZOfTheLastBlock)
{
    struct Case {
        const char* name;
        std::string contents;
        std::string expected;
    };
    const std::string early = std::string("a") + ctrlZ + std::string(200, 'b');
    const Case cases[] = {
        { "no mark", "old\r\n", "old\r\nnew" },
        { "marks at the end", std::string("old") + ctrlZ + ctrlZ + "junk", "oldnew" },
        { "mark before the last block stays", early, early + "new" },
        { "first mark within the last block", early + ctrlZ + "c" + ctrlZ, early + "new" },
        { "empty file", "", "new" },
        { "only a mark", std::string(1, ctrlZ), "new" },
    };
    for (const Case& c : cases) {
        drive.writeFile("ZQCAP3.CAP", c.contents);
        pc::TextFile file(dos());
        file.assign("C:\\ZQCAP3.CAP");
        file.append();
        file.write("new");
        file.close();
        EXPECT_EQ(drive.readText("ZQCAP3.CAP"), c.expected) << c.name;
    }
}

// Two writers appending to one capture at once lose none of each other's bytes: each
// buffer goes to the end of the file as it stands when it is written.
TEST_F(RuntimeFilesTest, AppendersOfOneFileNeverWriteOverEachOther)
{
    drive.writeFile("ZQCAP3.CAP", "old\r\n");
    pc::TextFile first(dos());
    pc::TextFile second(dos());
    for (pc::TextFile* file : { &first, &second }) {
        file->assign("C:\\ZQCAP3.CAP");
        file->append();
    }
    const std::string a(300, 'a'), b(300, 'b');
    first.write(a);
    second.write(b);
    first.close();
    second.close();
    std::string written = drive.readText("ZQCAP3.CAP");
    ASSERT_EQ(written.size(), 5u + a.size() + b.size());
    EXPECT_EQ(std::count(written.begin(), written.end(), 'a'), 300);
    EXPECT_EQ(std::count(written.begin(), written.end(), 'b'), 300);
}

TEST_F(RuntimeFilesTest, DestructorWritesWhatIsBufferedAndCloses)
{
    {
        pc::TextFile file(dos());
        file.assign("C:\\ZQCAP3.CAP");
        file.rewrite();
        file.write("left open");
    }
    EXPECT_EQ(drive.readText("ZQCAP3.CAP"), "left open");
    EXPECT_EQ(openHandles(), 0u);
}

TEST_F(RuntimeFilesTest, TextFileFailuresAreRuntimeErrors)
{
    drive.writeFile("LOCKED.CAP", "x");
    ::chmod((drive.path() / "LOCKED.CAP").c_str(), 0444);
    struct Case {
        const char* name;
        const char* path;
        std::function<void(pc::TextFile&)> body;
        int exitCode;
    };
    const Case cases[] = {
        { "append to a missing file", "C:\\NONE.CAP", [](pc::TextFile& f) { f.append(); }, pc::dosError::fileNotFound },
        { "append to a read-only file", "C:\\LOCKED.CAP", [](pc::TextFile& f) { f.append(); },
            pc::dosError::accessDenied },
        { "rewrite of a read-only file", "C:\\LOCKED.CAP", [](pc::TextFile& f) { f.rewrite(); },
            pc::dosError::accessDenied },
        { "reset of a missing file", "C:\\NONE.INI", [](pc::TextFile& f) { f.reset(); }, pc::dosError::fileNotFound },
        { "reading a closed file", "C:\\LOCKED.CAP", [](pc::TextFile& f) { f.readLine(255); },
            pc::runtimeError::fileNotOpen },
        { "writing a closed file", "C:\\LOCKED.CAP", [](pc::TextFile& f) { f.write("x"); },
            pc::runtimeError::fileNotOpen },
        { "closing a closed file", "C:\\LOCKED.CAP", [](pc::TextFile& f) { f.close(); },
            pc::runtimeError::fileNotOpen },
        { "reading a file open for output", "C:\\NEW.CAP",
            [](pc::TextFile& f) {
                f.rewrite();
                f.readLine(255);
            },
            pc::runtimeError::fileNotOpenForInput },
        { "writing a file open for input", "C:\\LOCKED.CAP",
            [](pc::TextFile& f) {
                f.reset();
                f.write("x");
            },
            pc::runtimeError::fileNotOpenForOutput },
        { "short write", "C:\\FULL.CAP",
            [](pc::TextFile& f) {
                f.rewrite();
                f.write("x");
                testing_support::FileSizeLimit full(0);
                f.close();
            },
            pc::runtimeError::diskWriteError },
    };
    for (const Case& c : cases) {
        pc::TextFile file(dos());
        file.assign(c.path);
        EXPECT_EQ(machine.run([&] { c.body(file); }), c.exitCode) << c.name;
    }
    pc::TextFile unassigned(dos());
    EXPECT_EQ(machine.run([&] { unassigned.reset(); }), pc::runtimeError::fileNotAssigned);
    EXPECT_EQ(openHandles(), 0u);
}

} // namespace
