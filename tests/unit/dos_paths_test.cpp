/*
 * Checks how pc::resolveDosPath turns a DOS path into a host path. A drive letter is looked up in
 * the drive map, a leading slash means the host's root, a leading backslash the root of the
 * current drive, and the rest is relative to the current directory. The tree's names are in mixed
 * case, so the results show that the host's own spelling comes back. Tests that depend on the
 * current directory change it through CurrentDirectory, and it belongs to the whole process.
 */
#include "pc/dos_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/unit/support/temp_dir.h"

namespace {

using testing_support::CurrentDirectory;
using testing_support::TempDir;

// The DOS error number, written out; an error of 0 means the path was resolved.
constexpr std::uint16_t pathNotFound = 3;

// A drive C: with a small BBS tree in it, names in mixed case as a Linux sysop leaves them.
class DosPathsTest : public ::testing::Test {
protected:
    DosPathsTest()
    {
        tree.writeFile("BBS/NODES/NODE.1", "n");
        tree.writeFile("BBS/Config.3", "c");
        // This name and the next differ only in case, which the host must keep apart for the
        // look-up to have a choice.
        tree.writeFile("BBS/Dup.txt", "first");
        tree.writeFile("BBS/dUP.TXT", "second");
        drives = { { 'C', tree.str() } };
    }

    // An empty relative path means the drive's directory itself, with no slash after it.
    std::string onDrive(const std::string& relative) const
    {
        return relative.empty() ? tree.str() : tree.str() + "/" + relative;
    }

    TempDir tree;
    pc::DriveMap drives;
};

struct MappedCase {
    const char* dosPath;
    const char* hostRelative; // below the drive's directory
};

TEST_F(DosPathsTest, DrivePathsMapBelowTheDrivesDirectory)
{
    // Surplus ".." parts stop at the drive's root, so C:\..\..\BBS\..\..\BBS\CONFIG.3 ends at
    // BBS/Config.3. A last name that matches nothing, or holds a wildcard, is kept as it was
    // typed. dUP.TXT is matched exactly, while DUP.TXT fits two files and gives Dup.txt.
    const MappedCase cases[] = {
        { "C:\\BBS\\NODES\\NODE.1", "BBS/NODES/NODE.1" },
        { "c:\\bbs\\nodes\\node.1", "BBS/NODES/NODE.1" },
        { "C:\\BBS\\\\CONFIG.3", "BBS/Config.3" },
        { "C:/BBS//NODES/./NODE.1", "BBS/NODES/NODE.1" },
        { "C:\\BBS\\NODES\\..\\CONFIG.3", "BBS/Config.3" },
        { "C:\\..\\..\\BBS\\..\\..\\BBS\\CONFIG.3", "BBS/Config.3" },
        { "C:\\BBS\\..", "" },
        { "C:", "" },
        { "C:\\", "" },
        { "C:BBS\\CONFIG.3", "BBS/Config.3" },
        { "C:\\BBS\\NEW.TXT", "BBS/NEW.TXT" },
        { "C:\\BBS\\DUP.TXT", "BBS/Dup.txt" },
        { "C:\\BBS\\dUP.TXT", "BBS/dUP.TXT" },
        { "C:\\BBS\\*.3", "BBS/*.3" },
        { "C:\\BBS\\CONFIG.?", "BBS/CONFIG.?" },
    };
    for (const MappedCase& c : cases) {
        pc::ResolvedPath resolved = pc::resolveDosPath(drives, c.dosPath);
        EXPECT_EQ(resolved.error, 0) << c.dosPath;
        EXPECT_EQ(resolved.hostPath, onDrive(c.hostRelative)) << c.dosPath;
    }
}

TEST_F(DosPathsTest, MissingDriveOrDirectoryIsPathNotFound)
{
    tree.writeFile("AFILE", "x");
    // Each directory on the way must exist, even one that ".." leaves again: MISSING\.. is not
    // simply struck out of the text.
    const char* cases[] = {
        "D:\\BBS\\CONFIG.3", // no such drive
        "C:\\MISSING\\NODE.1", // no such directory
        "C:\\BBS\\MISSING\\..\\CONFIG.3",
        "C:\\AFILE\\NODE.1", // a file is no directory
    };
    for (const char* dosPath : cases)
        EXPECT_EQ(pc::resolveDosPath(drives, dosPath).error, pathNotFound) << dosPath;

    pc::DriveMap gone = { { 'C', tree.str() + "/NO-SUCH-DIRECTORY" } };
    EXPECT_EQ(pc::resolveDosPath(gone, "C:\\CONFIG.3").error, pathNotFound);
}

TEST_F(DosPathsTest, PathEndsAtItsFirstNul)
{
    // The length is given because a view made from the literal alone would end at the NUL. The
    // path has 15 characters, and the NUL and two more make 18.
    std::string_view withNul("C:\\BBS\\CONFIG.3\0\\X", 18);
    EXPECT_EQ(pc::resolveDosPath(drives, withNul).hostPath, onDrive("BBS/Config.3"));
}

TEST_F(DosPathsTest, OnlyASlashBeginsAHostPath)
{
    // The drive map is empty, so a host path needs no drive. Below the root, case and backslashes
    // are still treated as on DOS.
    EXPECT_EQ(pc::resolveDosPath({}, tree.str() + "/bbs\\config.3").hostPath, onDrive("BBS/Config.3"));
    // ".." stops at the host's root.
    EXPECT_EQ(pc::resolveDosPath({}, "/../../.." + tree.str() + "/BBS").hostPath, onDrive("BBS"));
    EXPECT_EQ(pc::resolveDosPath({}, "/").hostPath, "/");
}

// As on DOS, \ is the root of the current drive: the one whose directory holds the
// current directory. A BBS's empty directory setting gives such names (\ZQCAP1.CAP),
// which must never land at the host's root.
TEST_F(DosPathsTest, LeadingBackslashIsRootedOnTheCurrentDrive)
{
    tree.writeFile("INNER/X.TXT", "x");
    // D: lies inside C:, so a current directory in INNER is below both. The inner drive must win:
    // \X.TXT is then INNER/X.TXT and not X.TXT in the tree's root.
    pc::DriveMap nested = { { 'C', tree.str() }, { 'D', tree.str() + "/INNER" } };
    struct Case {
        const char* currentDirectory; // below the tree
        const pc::DriveMap* drives;
        const char* dosPath;
        const char* hostRelative;
    };
    const Case cases[] = {
        { "BBS/NODES", &drives, "\\BBS\\CONFIG.3", "BBS/Config.3" },
        { "", &drives, "\\", "" },
        { "BBS", &drives, "\\ZQCAP1.CAP", "ZQCAP1.CAP" },
        { "BBS", &drives, "\\..\\..\\BBS\\CONFIG.3", "BBS/Config.3" },
        { "INNER", &nested, "\\X.TXT", "INNER/X.TXT" },
        { "BBS", &nested, "\\BBS\\CONFIG.3", "BBS/Config.3" },
    };
    for (const Case& c : cases) {
        CurrentDirectory inside(tree.path() / c.currentDirectory);
        pc::ResolvedPath resolved = pc::resolveDosPath(*c.drives, c.dosPath);
        EXPECT_EQ(resolved.error, 0) << c.dosPath;
        EXPECT_EQ(resolved.hostPath, onDrive(c.hostRelative)) << c.dosPath;
    }
    // Here no drive holds the current directory, so a leading backslash has no root to stand for.
    // The host path must stay empty, even for two backslashes.
    TempDir elsewhere;
    CurrentDirectory onNoDrive(elsewhere.path());
    for (const char* dosPath : { "\\ZQCAP1.CAP", "\\", "\\BBS\\CONFIG.3", "\\\\ZQDOOR.1" }) {
        pc::ResolvedPath resolved = pc::resolveDosPath(drives, dosPath);
        EXPECT_EQ(resolved.error, pathNotFound) << dosPath;
        EXPECT_EQ(resolved.hostPath, "") << dosPath;
    }
}

TEST_F(DosPathsTest, OtherPathsAreRelativeToTheCurrentDirectory)
{
    CurrentDirectory inBbs(tree.path() / "BBS");
    // In this table hostRelative is relative to BBS, and the results stay relative too. NODES\..
    // is folded away, but a ".." at the front is kept, as there is no drive root to stop it.
    const MappedCase cases[] = {
        { "CONFIG.3", "Config.3" },
        { "nodes\\node.1", "NODES/NODE.1" },
        { ".\\NODES\\.\\NODE.1", "NODES/NODE.1" },
        { "NODES\\..\\CONFIG.3", "Config.3" },
        // Above the current directory as far as the host allows.
        { "..\\BBS\\CONFIG.3", "../BBS/Config.3" },
        { "", "." },
    };
    for (const MappedCase& c : cases) {
        pc::ResolvedPath resolved = pc::resolveDosPath(drives, c.dosPath);
        EXPECT_EQ(resolved.error, 0) << c.dosPath;
        EXPECT_EQ(resolved.hostPath, c.hostRelative) << c.dosPath;
    }
    EXPECT_EQ(pc::resolveDosPath(drives, "MISSING\\X").error, pathNotFound);
}

} // namespace
