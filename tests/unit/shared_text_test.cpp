/*
 * Checks that text added to a shared file starts on a line of its own, whatever state the file was
 * in, and that a failed creation ends the program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "doorkit/shared_text.h"
#include "tests/unit/support/door_session_rig.h"

namespace {

using testing_support::DoorSessionRig;

class SharedTextTest : public ::testing::Test, public DoorSessionRig { };

TEST_F(SharedTextTest, AnAdditionGoesAtTheEndCreatingTheFileOrCuttingItsEndMark)
{
    struct Case {
        const char* name;
        bool exists;
        std::string before;
        std::string after;
    };
    // In the last case the mark is cut first, which leaves "a" without a line end, so CR LF goes
    // in before the addition.
    const Case cases[] = {
        { "no file yet", false, "", "one\r\n" },
        { "an empty file", true, "", "one\r\n" },
        { "lines before", true, "a\r\nb\r\n", "a\r\nb\r\none\r\n" },
        { "a Ctrl-Z at the end", true, "a\r\n\x1a", "a\r\none\r\n" },
        { "a last line without its end", true, "a\r\nb", "a\r\nb\r\none\r\n" },
        { "the same before a Ctrl-Z", true, "a\x1a", "a\r\none\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.path() / "WALL.TXT");
        if (c.exists)
            dir.writeFile("WALL.TXT", c.before);
        bool written = false;
        EXPECT_EQ(run([&] { written = doorkit::appendToSharedFile("C:\\WALL.TXT", "one\r\n"); }), std::nullopt);
        EXPECT_TRUE(written);
        EXPECT_EQ(dir.readText("WALL.TXT"), c.after);
    }
}

TEST_F(SharedTextTest, AFileThatCannotBeCreatedEndsTheProgramWithItsDosError)
{
    // 3 is the DOS error for a path not found: a missing file is created, a missing directory is
    // not.
    EXPECT_EQ(run([] { doorkit::appendToSharedFile("C:\\NODIR\\WALL.TXT", "one\r\n"); }), 3);
}

} // namespace
