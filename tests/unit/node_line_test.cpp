#include <gtest/gtest.h>

#include <string>

#include "base/le_fields.h"
#include "doorkit/bbs_records.h"
#include "front/node_line.h"
#include "tests/unit/support/case_names.h"

namespace {

using front::activityText;
using front::composeNodeLine;
using front::formatNodeNumber;
using front::FrontEndSettings;
using front::NodeStatusRecord;

NodeStatusRecord nodeRecord(
    const std::string& name, std::uint8_t code, const std::string& parameter = "", bool inactive = false)
{
    NodeStatusRecord record;
    base::writeCounted(record.bytes, doorkit::nodeField::userName, name, doorkit::nodeField::userNameCapacity);
    record.bytes[doorkit::nodeField::statusCode] = code;
    base::writeCounted(
        record.bytes, doorkit::nodeField::statusParameter, parameter, doorkit::nodeField::statusParameterCapacity);
    record.bytes[doorkit::nodeField::nodeInactive] = inactive ? 1 : 0;
    return record;
}

std::string padded(const std::string& text, std::size_t width)
{
    return text + std::string(width - text.size(), ' ');
}

std::string plainLine(NodeStatusRecord record, std::int16_t node)
{
    front::NodeLine line = composeNodeLine(record, node, FrontEndSettings {});
    return (line.first + line.second).str();
}

struct ActivityCase {
    std::uint8_t code;
    std::string parameter;
    std::string text;
};

class ActivityText : public ::testing::TestWithParam<ActivityCase> { };

TEST_P(ActivityText, IsThirtyCharactersByTheCode)
{
    const ActivityCase& c = GetParam();
    base::ShortString text = activityText(nodeRecord("John Doe", c.code, c.parameter));
    EXPECT_EQ(text.length(), 30u);
    EXPECT_EQ(text.str(), padded(c.text, 30)) << int(c.code);
}

const std::string fortyCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";

INSTANTIATE_TEST_SUITE_P(Table, ActivityText,
    ::testing::Values(ActivityCase { 0, "", "Node Inactive" }, ActivityCase { 1, "", "Waiting for Call" },
        ActivityCase { 6, "", "Normal BBS Use/IDLE" }, ActivityCase { 33, "", "Normal BBS Use/IDLE" },
        ActivityCase { 128, "", "Normal BBS Use/IDLE" }, ActivityCase { 255, "", "Normal BBS Use/IDLE" },
        ActivityCase { 9, "Jo", "Newuser: Jo" }, ActivityCase { 10, fortyCharacters, "Upload: ABCDEFGHIJKLMNOPQRSTUV" },
        ActivityCase { 11, "FILE.ZIP", "Download: FILE.ZIP" }, ActivityCase { 14, "A", "FileChec: A" },
        ActivityCase { 15, "B", "FileID: B" }, ActivityCase { 25, "Sysop", "Msg to: Sysop" },
        ActivityCase { 26, "", "Reading Messages" }, ActivityCase { 32, "", "Flagging Files" },
        ActivityCase { 17, "ignored", "Chatting with Sysop" }),
    testing_support::CaseNamedBy { [](const ActivityCase& c) { return "code" + std::to_string(c.code); } });

TEST(ActivityTextParameter, LengthByteBeyondTheFieldStillGivesTheFirst22)
{
    NodeStatusRecord record = nodeRecord("x", 10, fortyCharacters.substr(0, 32));
    record.bytes[doorkit::nodeField::statusParameter] = 40;
    EXPECT_EQ(activityText(record).str(), "Upload: " + fortyCharacters.substr(0, 22));
}

TEST(NodeNumber, HasAtLeastTwoDigits)
{
    EXPECT_EQ(formatNodeNumber(1), "01");
    EXPECT_EQ(formatNodeNumber(7), "07");
    EXPECT_EQ(formatNodeNumber(9), "09");
    EXPECT_EQ(formatNodeNumber(10), "10");
    EXPECT_EQ(formatNodeNumber(12), "12");
    EXPECT_EQ(formatNodeNumber(100), "100");
    EXPECT_EQ(formatNodeNumber(123), "123");
}

TEST(NodeLine, PlainLineIs77CharactersWide)
{
    std::string line = plainLine(nodeRecord("John Doe", 26), 3);
    EXPECT_EQ(line, " Node [03] - Name [John Doe       ] - Status [Reading Messages              ]");
    EXPECT_EQ(line.size(), 77u);
    EXPECT_EQ(plainLine(nodeRecord("John Doe", 26), 100).size(), 78u);
}

TEST(NodeLine, InactiveFlagBlanksTheNameWhateverTheCode)
{
    NodeStatusRecord record = nodeRecord("John Doe", 26, "", true);
    front::NodeLine line = composeNodeLine(record, 1, FrontEndSettings {});
    EXPECT_EQ((line.first + line.second).str(),
        " Node [01] - Name [               ] - Status [Node Inactive                 ]");
    EXPECT_EQ(record.bytes[doorkit::nodeField::userName], 0);
}

TEST(NodeLine, CodeZeroShowsTheName)
{
    EXPECT_EQ(plainLine(nodeRecord("Ann", 0), 2),
        " Node [02] - Name [Ann            ] - Status [Node Inactive                 ]");
}

TEST(NodeLine, NameIsCutToFifteenAndEmptyNameShowsBlanks)
{
    EXPECT_NE(plainLine(nodeRecord("ABCDEFGHIJKLMNOPQRST", 1), 1).find("[ABCDEFGHIJKLMNO]"), std::string::npos);
    EXPECT_NE(plainLine(nodeRecord("", 1), 1).find("Name [               ]"), std::string::npos);
}

TEST(NodeLine, ColoursGoBeforeEveryPart)
{
    FrontEndSettings colours { "", "@B", "@L", "@V", "@N" };
    NodeStatusRecord record = nodeRecord("Al", 4);
    front::NodeLine line = composeNodeLine(record, 5, colours);
    EXPECT_EQ(line.first.str(), "@L Node @B[@N05@B] - @LName @B[@VAl             @B] - @L");
    EXPECT_EQ(line.second.str(), "Status @B[@VLogging on                    @B]");
}

} // namespace
