#include "pc/dos_unique_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Gives the numbers of a list in turn, then the last one for ever.
pc::UniqueNumberSource numbers(std::vector<std::uint32_t> list)
{
    return [list, next = std::size_t { 0 }]() mutable { return list[std::min(next++, list.size() - 1)]; };
}

std::set<std::string> namesIn(const std::filesystem::path& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename().string());
    return names;
}

// Whatever someone put at a name to be tried (a link to a file of theirs, a FIFO, a file)
// is passed over untouched, and the next name is taken.
TEST(UniqueFile, NamesAlreadyTakenArePassedOverUntouched)
{
    TempDir dir;
    dir.writeFile("VICTIM", "theirs");
    ::chmod((dir.path() / "VICTIM").c_str(), 0600);
    std::filesystem::create_symlink(dir.path() / "VICTIM", dir.path() / "ZQDOOR.3.00000001");
    std::filesystem::create_symlink(dir.path() / "NOWHERE", dir.path() / "ZQDOOR.3.00000002");
    ASSERT_EQ(::mkfifo((dir.path() / "ZQDOOR.3.0000000A").c_str(), 0666), 0);
    dir.writeFile("ZQDOOR.3.DEADBEEF", "a file");
    std::set<std::string> taken = namesIn(dir.path());

    std::string path;
    int descriptor = pc::createUniqueFile(dir.str(), "ZQDOOR.3", numbers({ 1, 2, 10, 0xDEADBEEF, 0x5A }), path);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(path, dir.str() + "/ZQDOOR.3.0000005A");
    EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(::write(descriptor, "mine", 4), 4);
    ::close(descriptor);

    EXPECT_EQ(dir.readText("VICTIM"), "theirs");
    struct stat info;
    ASSERT_EQ(::stat((dir.path() / "VICTIM").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "NOWHERE")) << "a dangling link is not followed";
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "ZQDOOR.3.0000000A"));
    EXPECT_EQ(dir.readText("ZQDOOR.3.DEADBEEF"), "a file");
    taken.insert("ZQDOOR.3.0000005A");
    EXPECT_EQ(namesIn(dir.path()), taken);
}

TEST(UniqueFile, GivesUpWhenEveryNameIsTakenOrTheDirectoryRefuses)
{
    TempDir dir;
    dir.writeFile("X.00000007", "taken");
    std::string path;
    errno = 0;
    EXPECT_EQ(pc::createUniqueFile(dir.str(), "X", numbers({ 7 }), path), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(pc::createUniqueFile(dir.str() + "/MISSING", "X", numbers({ 1 }), path), -1);
    EXPECT_EQ(errno, ENOENT);
}

// Created for its owner alone, whatever the umask lets through: the file takes the mode of
// the file it replaces only once it has been given that file's owner.
TEST(UniqueFile, IsCreatedForItsOwnerAloneWhateverTheUmask)
{
    TempDir dir;
    mode_t saved = ::umask(0);
    std::string path;
    int descriptor = pc::createUniqueFile(dir.str(), "ZQDOOR.1", numbers({ 1 }), path);
    ::umask(saved);
    ASSERT_GE(descriptor, 0);
    struct stat info;
    ASSERT_EQ(::fstat(descriptor, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ::close(descriptor);
}

TEST(UniqueFile, RandomNumbersDiffer)
{
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 16; ++i)
        seen.insert(pc::randomUniqueNumber());
    EXPECT_GT(seen.size(), 8u);
}

} // namespace
