#include <gtest/gtest.h>

#include <string>

#include "base/le_fields.h"
#include "console/text_console.h"
#include "doorkit/bbs_records.h"
#include "doorkit/colour_codes.h"
#include "front/node_line.h"
#include "tests/unit/support/case_names.h"
#include "tests/unit/support/door_session_rig.h"

namespace {

using namespace std::string_literals;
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

std::string joined(const front::NodeLine& line)
{
    return (line.head + line.name + line.afterName + line.middle + line.parameter + line.tail).str();
}

std::string plainLine(NodeStatusRecord record, std::int16_t node)
{
    return joined(composeNodeLine(record, node, FrontEndSettings {}));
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
    EXPECT_EQ(joined(composeNodeLine(record, 1, FrontEndSettings {})),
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
    EXPECT_EQ(joined(composeNodeLine(record, 5, colours)),
        "@L Node @B[@N05@B] - @LName @B[@VAl             @B] - @LStatus @B[@VLogging on                    @B]");
}

TEST(NodeLine, TheUsersFieldsArePiecesOfTheirOwn)
{
    FrontEndSettings colours { "", "@B", "@L", "@V", "@N" };
    NodeStatusRecord record = nodeRecord("Al", 25, "Sysop");
    front::NodeLine line = composeNodeLine(record, 5, colours);
    EXPECT_EQ(line.head.str(), "@L Node @B[@N05@B] - @LName @B[@V");
    EXPECT_EQ(line.name.str(), "Al             ");
    EXPECT_EQ(line.afterName.str(), "@B] - @L");
    EXPECT_EQ(line.middle.str(), "Status @B[@VMsg to: ");
    EXPECT_EQ(line.parameter.str(), "Sysop" + std::string(17, ' '));
    EXPECT_EQ(line.tail.str(), "@B]");
    EXPECT_EQ(composeNodeLine(record = nodeRecord("Al", 4), 5, colours).parameter.str(), "");
}

// The node line written to a remote ANSI caller, on a screen whose row 2 holds text that a
// clear would wipe; a pause would run the scripted line dry and fail the test.
class WrittenNodeLineTest : public ::testing::Test {
protected:
    WrittenNodeLineTest()
    {
        rig.session().sentBackground = '0';
        console::moveCursor(1, 2);
        console::writeText("earlier text");
        rig.session().localColumn = 1;
        rig.session().localRow = 5;
    }

    std::string write(NodeStatusRecord record, const FrontEndSettings& settings = {})
    {
        rig.session().sentBackground = '0';
        rig.line.sent.clear();
        front::writeNodeLine(record, 1, settings);
        return rig.line.sent;
    }
    void expectNothingCleared() { EXPECT_EQ(rig.machine.screenRow(2).substr(0, 12), "earlier text"); }

    testing_support::DoorSessionRig rig;
};

TEST_F(WrittenNodeLineTest, UserFieldsNeverClearPauseOrSendAControlCode)
{
    struct Case {
        std::string name;
        std::uint8_t code;
        std::string parameter;
        std::string nameSent; // 15 characters
        std::string activitySent; // 30 characters
    };
    const std::string waiting = padded("Waiting for Call", 30);
    const Case cases[] = {
        { "@cls@Bob", 1, "", "@CLS@Bob       ", waiting },
        { "@CLS:A5@x", 1, "", "@CLS@x      ", waiting },
        { "Jo\x01hn", 1, "", "Jo?hn          ", waiting },
        { "\x1b[2J\x07\r\n\b\x7f\x00z"s, 1, "", "?[2J??????z    ", waiting },
        { "@\x1b]0;x\x07", 1, "", "@?]0;X?        ", waiting },
        { "@X0EAl", 1, "", "\x1b[1;33mAl         ", waiting },
        { "Ann", 10, "@cls@\x01\x1b[5i", "Ann            ", "Upload: @CLS@??[5i" + std::string(12, ' ') },
        { "Ann", 25, "\x1b[31m@X0CAll", "Ann            ", "Msg to: ?[31m\x1b[1;31mAll" + std::string(10, ' ') },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "/" + c.parameter);
        std::string sent = write(nodeRecord(c.name, c.code, c.parameter));
        EXPECT_EQ(sent, " Node [01] - Name [" + c.nameSent + "] - Status [" + c.activitySent + "]\r\n");
        expectNothingCleared();
    }
}

TEST_F(WrittenNodeLineTest, TheLocalScreenShowsAControlBytesGlyphInItsCell)
{
    write(nodeRecord("A\x1b\x01\r\nB", 1));
    EXPECT_EQ(rig.machine.screenRow(5).substr(0, 53), " Node [01] - Name [A\x1b\x01\r\nB         ] - Status [Waiting");
    EXPECT_EQ(rig.session().localRow, 6);
}

// A field is translated on its own: what ends it cannot join the colour code after it.
TEST_F(WrittenNodeLineTest, AFieldsLastCharactersCannotReachIntoTheNextColourCode)
{
    const FrontEndSettings colours { "", "@X09", "@X0B", "@X0E", "@X0C" };
    const std::string bracket = "\x1b[0m\x1b[1;34m]";
    struct Case {
        std::string field; // what the line shows of it
        std::size_t shownLength; // a colour code cut short at its end shows nothing
        std::uint8_t code;
        std::string after; // what follows the bracket
    };
    const Case cases[] = {
        { "abcdefghijk@CLS", 15, 1, " - " },
        { "abcdefghijklmn@", 15, 1, " - " },
        { "abcdefghijklm@X", 13, 1, " - " },
        { "abcdefghijklmnopqr@CLS", 22, 10, "\r\n" },
        { "abcdefghijklmnopqrst@X", 20, 10, "\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        NodeStatusRecord record
            = c.code == 1 ? nodeRecord(c.field + "tail", 1) : nodeRecord("Ann", 10, c.field + "tail");
        std::string sent = write(record, colours);
        EXPECT_NE(sent.find(c.field.substr(0, c.shownLength) + bracket + c.after), std::string::npos) << sent;
        EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos);
        expectNothingCleared();
    }
}

// The first text ends after the label colour that follows the name, so a label colour
// cut short there never takes in the "Status" after it.
TEST_F(WrittenNodeLineTest, ALabelColourCutShortEndsWithTheFirstText)
{
    struct Case {
        std::string labelColour;
        std::string shown;
    };
    const std::string rest = "[Al             ] - ";
    const std::string status = "Status [Waiting for Call              ]";
    const Case cases[] = {
        { "@X", "ode [01] - me " + rest + status }, // dropped where the first text ends
        { "@", "@ Node [01] - @NAME " + rest + "@" + status }, // shown alone in the last place
        { "@X0", "Node [01] - ame " + rest + status },
        { "@X0B", " Node [01] - Name " + rest + status },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labelColour);
        const FrontEndSettings colours { "", "@X09", base::ShortString(c.labelColour), "@X0E", "@X0C" };
        int row = rig.session().localRow;
        write(nodeRecord("Al", 1), colours);
        EXPECT_EQ(rig.machine.screenRow(row), padded(c.shown, 80));
    }
}

TEST_F(WrittenNodeLineTest, AnOrdinaryLineGoesOutAsTheWholeLineWrittenAtOnce)
{
    const FrontEndSettings colours { "", "@X09", "@X0B", "@X1E", "@X0C" };
    NodeStatusRecord record = nodeRecord("Mary@home", 11, "NODES.ARJ");
    std::string sent = write(record, colours);
    std::string screenRow = rig.machine.screenRow(5);

    rig.session().sentBackground = '0';
    rig.session().localColumn = 1;
    rig.session().localRow = 5;
    rig.line.sent.clear();
    doorkit::writeCodedLine(base::ShortString(joined(composeNodeLine(record, 1, colours))));
    EXPECT_EQ(sent, rig.line.sent);
    EXPECT_EQ(screenRow, rig.machine.screenRow(5));
}

} // namespace
