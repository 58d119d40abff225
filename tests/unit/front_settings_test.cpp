#include <gtest/gtest.h>

#include <string>

#include "front/front_settings.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using front::FrontEndSettings;
using front::readFrontEndSettings;
using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

struct SettingsFixture : ::testing::Test {
    SettingsFixture()
        : test(withDriveC())
    {
    }
    TestMachineOptions withDriveC() const
    {
        TestMachineOptions options;
        options.drives['C'] = dir.str();
        return options;
    }
    FrontEndSettings read(const std::string& content)
    {
        dir.writeFile("TALVERIN.INI", content);
        FrontEndSettings settings;
        EXPECT_EQ(test.run([&] { settings = readFrontEndSettings("C:\\TALVERIN.INI"); }), std::nullopt);
        return settings;
    }
    TempDir dir;
    TestMachine test;
};

TEST_F(SettingsFixture, FiveLinesGiveTheDirectoryAndTheFourColours)
{
    FrontEndSettings s = read("C:\\BBS\\NODES\r\n@X01\r\n@X02\r\n@X03\r\n@X04\r\nignored\r\n");
    EXPECT_EQ(s.nodeDirectory, "C:\\BBS\\NODES");
    EXPECT_EQ(s.bracketColour, "@X01");
    EXPECT_EQ(s.labelColour, "@X02");
    EXPECT_EQ(s.valueColour, "@X03");
    EXPECT_EQ(s.numberColour, "@X04");
}

TEST_F(SettingsFixture, OneLineOnlyLeavesTheColoursEmpty)
{
    FrontEndSettings s = read("C:\\BBS\\NODES");
    EXPECT_EQ(s.nodeDirectory, "C:\\BBS\\NODES");
    EXPECT_TRUE(s.bracketColour.empty());
    EXPECT_TRUE(s.labelColour.empty());
    EXPECT_TRUE(s.valueColour.empty());
    EXPECT_TRUE(s.numberColour.empty());
}

TEST_F(SettingsFixture, LongColourLineKeepsFourCharactersAndTheNextLineIsRead)
{
    FrontEndSettings s = read("C:\\N\r\n@X0F1234\r\n@X07\r\n");
    EXPECT_EQ(s.bracketColour, "@X0F");
    EXPECT_EQ(s.labelColour, "@X07");
    EXPECT_TRUE(s.valueColour.empty());
}

TEST_F(SettingsFixture, LineFeedsAloneDoNotEndLines)
{
    FrontEndSettings s = read("C:\\N\n@X01\n@X02\n");
    EXPECT_EQ(s.nodeDirectory, "C:\\N\n@X01\n@X02\n");
    EXPECT_TRUE(s.bracketColour.empty());
}

TEST_F(SettingsFixture, DirectoryIsCutAt255Characters)
{
    std::string longName(300, 'd');
    FrontEndSettings s = read(longName + "\r\n@X01\r\n");
    EXPECT_EQ(s.nodeDirectory.length(), 255u);
    EXPECT_EQ(s.bracketColour, "@X01");
}

TEST_F(SettingsFixture, CtrlZEndsTheFile)
{
    FrontEndSettings s = read("C:\\N\r\n@X01\x1A\r\n@X02\r\n");
    EXPECT_EQ(s.bracketColour, "@X01");
    EXPECT_TRUE(s.labelColour.empty());
}

TEST_F(SettingsFixture, TrailingBackslashIsKept)
{
    FrontEndSettings s = read("C:\\BBS\\NODES\\\r\n");
    EXPECT_EQ(s.nodeDirectory, "C:\\BBS\\NODES\\");
}

} // namespace
