#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "doorkit/kit_text.h"
#include "tests/unit/support/case_names.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using namespace doorkit;
using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

struct IntCase {
    const char* text;
    std::int32_t value;
};

class TextToInt : public ::testing::TestWithParam<IntCase> { };

TEST_P(TextToInt, ParsesDecimalAndDollarHexOrGivesZero)
{
    EXPECT_EQ(textToIntOrZero(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, TextToInt,
    ::testing::Values(IntCase { "12", 12 }, IntCase { " 12", 12 }, IntCase { "   +7", 7 }, IntCase { "-1", -1 },
        IntCase { "$0A", 10 }, IntCase { "$0a", 10 }, IntCase { "$3F8", 1016 }, IntCase { "-$10", -16 },
        IntCase { "3F8", 0 }, IntCase { "12x", 0 }, IntCase { "12 ", 0 }, IntCase { "", 0 }, IntCase { "   ", 0 },
        IntCase { "-", 0 }, IntCase { "$", 0 }, IntCase { "$G", 0 }, IntCase { "x12", 0 },
        IntCase { "2147483647", 2147483647 }, IntCase { "-2147483648", std::numeric_limits<std::int32_t>::min() },
        IntCase { "2147483648", 0 }, IntCase { "99999999999999999999999", 0 }, IntCase { "$7FFFFFFF", 2147483647 },
        IntCase { "$80000000", 0 }, IntCase { "-$80000000", std::numeric_limits<std::int32_t>::min() },
        IntCase { "000000000000000000042", 42 }),
    testing_support::CaseNamedBy { [](const IntCase& c) { return std::string(c.text); } });

TEST(KitText, IntToTextHasNoPaddingAndASignWhenNegative)
{
    EXPECT_EQ(intToText(0), "0");
    EXPECT_EQ(intToText(255), "255");
    EXPECT_EQ(intToText(-40), "-40");
    EXPECT_EQ(intToText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

TEST(KitText, UpperCasedChangesOnlyTheLettersAToZ)
{
    EXPECT_EQ(upperCased("c:\\bbs\\\\config.3"), "C:\\BBS\\\\CONFIG.3");
    EXPECT_EQ(upperCased("Ab1-z\x84\xE1"), "AB1-Z\x84\xE1");
}

struct FileExistsFixture : ::testing::Test {
    FileExistsFixture()
        : test(withDriveC(dir))
    {
    }
    static TestMachineOptions withDriveC(const TempDir& dir)
    {
        TestMachineOptions options;
        options.drives['C'] = dir.str();
        return options;
    }
    TempDir dir;
    TestMachine test;
};

TEST_F(FileExistsFixture, TrueOnlyForFiles)
{
    dir.writeFile("BBS/NODE.1", "x");
    std::filesystem::create_directories(dir.path() / "BBS" / "NODE.2");
    EXPECT_TRUE(fileExists("C:\\BBS\\NODE.1"));
    EXPECT_TRUE(fileExists("c:\\bbs\\node.1"));
    EXPECT_FALSE(fileExists("C:\\BBS\\NODE.2"));
    EXPECT_FALSE(fileExists("C:\\BBS\\NODE.3"));
    EXPECT_FALSE(fileExists("C:\\MISSING\\NODE.1"));
    EXPECT_FALSE(fileExists("D:\\BBS\\NODE.1"));
}

TEST_F(FileExistsFixture, ABareNameIsLookedUpInTheCurrentDirectory)
{
    dir.writeFile("TALVERIN.INI", "x");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    bool found = fileExists("TALVERIN.INI");
    bool foundOther = fileExists("OTHER.INI");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(found);
    EXPECT_FALSE(foundOther);
}

} // namespace
