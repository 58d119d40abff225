#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/standard_descriptors.h"

namespace {

// In a child of its own: the test closes the standard descriptors of its process.
void closeTakeAndOpenAFile(int closed)
{
    close(closed);
    if (!host::takeClosedStandardDescriptors())
        std::_Exit(10);
    struct stat taken { };
    if (fstat(closed, &taken) != 0 || !S_ISCHR(taken.st_mode))
        std::_Exit(11);
    int file = open("/proc/self/exe", O_RDONLY);
    std::_Exit(file > STDERR_FILENO ? 0 : 12);
}

TEST(HostStandardDescriptorsTest, AClosedStandardDescriptorIsTakenBeforeAFileCanHaveIt)
{
    for (int closed : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
        SCOPED_TRACE(closed);
        EXPECT_EXIT(closeTakeAndOpenAFile(closed), ::testing::ExitedWithCode(0), "");
    }
}

TEST(HostStandardDescriptorsTest, OpenDescriptorsAreLeftAsTheyAre)
{
    struct stat before { };
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    ASSERT_TRUE(host::takeClosedStandardDescriptors());
    struct stat after { };
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

} // namespace
