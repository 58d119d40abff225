// The door host's side of a drop file session: its options on the command line, its
// settings, which file it reads, and what it gives the kit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorhost/door_options.h"
#include "doorhost/drop_file_session.h"
#include "host/dropfile/drop_file_settings.h"
#include "tests/unit/support/door_options_support.h"

namespace {

using doorhost::DoorOptions;

using door_options_support::optionsOf;

// The host's options may stand before or after the program's arguments, with the value as the next
// word or after an equals sign. What is left keeps its order: from --local --dropfile "x y" a b
// the program sees a and b, and the quoted path stays one word.
TEST(DoorOptionsTest, TheDoorHostsOptionsAreTakenOutOfWhatTheProgramSees)
{
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> dropFile;
        bool local;
        std::vector<std::string> program;
    };
    const Case cases[] = {
        { { "3" }, std::nullopt, false, { "3" } },
        { { "--dropfile", "/sbbs/node3", "3" }, "/sbbs/node3", false, { "3" } },
        { { "3", "--dropfile=/sbbs/node3/DOOR32.SYS", "--local" }, "/sbbs/node3/DOOR32.SYS", true, { "3" } },
        { { "--local", "--dropfile", "x y", "a", "b" }, "x y", true, { "a", "b" } },
    };
    for (const Case& c : cases) {
        auto read = optionsOf(c.arguments);
        ASSERT_TRUE(read.ok()) << read.failure().text;
        EXPECT_EQ(read.value().dropFile, c.dropFile);
        EXPECT_EQ(read.value().local, c.local);
        EXPECT_EQ(read.value().programArguments, c.program);
    }
    // Three ways to be refused: no value at all, nothing after the equals sign, and the option
    // given twice. The check asks only that the failure text opens with the option's name, so the
    // rest of the wording is free to change.
    for (const std::vector<std::string>& bad :
        { std::vector<std::string> { "--dropfile" }, { "--dropfile=" }, { "--dropfile", "a", "--dropfile", "b" } }) {
        auto read = optionsOf(bad);
        ASSERT_FALSE(read.ok()) << bad.back();
        EXPECT_TRUE(read.failure().text.starts_with("--dropfile")) << read.failure().text;
    }
}

// Here dropFileRequest settles which file is read, from the parsed options, the settings and the
// current time. Its result has two layers: a failure, or a success that may still hold no request.
TEST(DoorOptionsTest, TheCommandLineWinsOverBbsdevDrpAndLocalNeedsADropFile)
{
    host::DropFileSettings settings;
    settings.bbsdevPath = "/tmp/bbsdev.drp";
    settings.minutesLineUnit = host::MinutesLineUnit::seconds;
    auto fromVariable = doorhost::dropFileRequest(optionsOf({ "5" }).value(), settings, 100);
    ASSERT_TRUE(fromVariable.ok() && fromVariable.value());
    EXPECT_EQ(fromVariable.value()->path, "/tmp/bbsdev.drp");
    EXPECT_EQ(fromVariable.value()->namedBy, host::DropFileNamedBy::bbsdevVariable);
    // The program's own argument 5 doubles as the node number from the command line. The next
    // request has no program argument, so its commandLineNode stays empty.
    EXPECT_EQ(fromVariable.value()->options.commandLineNode, 5);
    EXPECT_EQ(fromVariable.value()->options.minutesLineUnit, host::MinutesLineUnit::seconds);
    EXPECT_EQ(fromVariable.value()->options.now, 100);

    // The settings still carry /tmp/bbsdev.drp, so getting /n back shows that the command line is
    // preferred and not merely used when the variable is missing.
    auto fromCommandLine = doorhost::dropFileRequest(optionsOf({ "--dropfile", "/n" }).value(), settings, 100);
    ASSERT_TRUE(fromCommandLine.ok() && fromCommandLine.value());
    EXPECT_EQ(fromCommandLine.value()->path, "/n");
    EXPECT_EQ(fromCommandLine.value()->namedBy, host::DropFileNamedBy::commandLine);
    EXPECT_EQ(fromCommandLine.value()->options.commandLineNode, std::nullopt);

    // With no path from either source the answer is a success without a request, since a door may
    // run without a drop file. The same situation with --local is a failure.
    auto none = doorhost::dropFileRequest(optionsOf({ "3" }).value(), {}, 100);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value());
    auto localAlone = doorhost::dropFileRequest(optionsOf({ "--local", "3" }).value(), {}, 100);
    ASSERT_FALSE(localAlone.ok());
    EXPECT_EQ(localAlone.failure().text,
        "--local asks for a local session from a drop file: give --dropfile PATH or BBSDEV_DRP");
}

// The unit is written "Seconds" here and "seconds" in the refusal's hint, so the keyword has to
// match without regard to case.
TEST(DropFileSettingsTest, TheTimeUnitAndTheCharsetAreKeywordsAndAnythingElseIsRefused)
{
    auto read = host::readDropFileSettings({ { "TALVERIN_DROPFILE_TIME_UNIT", "Seconds" },
        { "TALVERIN_CHARSET", "utf8" }, { "BBSDEV_DRP", "/run/bbs/3.drp" } });
    ASSERT_TRUE(read.ok()) << read.failure().text;
    EXPECT_EQ(read.value().minutesLineUnit, host::MinutesLineUnit::seconds);
    EXPECT_EQ(read.value().charset, host::DropFileCharset::utf8);
    EXPECT_EQ(read.value().bbsdevPath, "/run/bbs/3.drp");
    // A BBSDEV_DRP that is present but empty counts as not set, so it names no file, and the time
    // unit keeps its automatic default.
    auto empty = host::readDropFileSettings({ { "BBSDEV_DRP", "" } });
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty.value().bbsdevPath.has_value());
    EXPECT_EQ(empty.value().minutesLineUnit, host::MinutesLineUnit::automatic);
    // Both settings are wrong and both are reported in one failure, a line for each, so the reader
    // must not stop at the first bad one.
    auto bad
        = host::readDropFileSettings({ { "TALVERIN_DROPFILE_TIME_UNIT", "hours" }, { "TALVERIN_CHARSET", "latin1" } });
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.failure().text,
        "TALVERIN_DROPFILE_TIME_UNIT=\"hours\" is not valid: use minutes or seconds\n"
        "TALVERIN_CHARSET=\"latin1\" is not valid: use cp437 or utf8");
}

TEST(GivenSessionOfTest, TheKitGetsTheFileCutToItsFieldsAndALocalSessionWhereAsked)
{
    // Several values here are larger than the kit's fields. The 300 character name is cut to 255,
    // and 1000 rows become 255 where keeping the low byte would give 232. The 132 columns fit and
    // pass unchanged.
    host::DropFile file;
    file.node = 12;
    file.callerName = std::string(300, 'n');
    file.otherName = "Other";
    file.secondsLeft = 600;
    file.securityLevel = 65535;
    file.rows = 1000;
    file.columns = 132;
    file.comm = host::DropFileComm::socket;
    doorkit::GivenSession given = doorhost::givenSessionOf(file, false);
    EXPECT_EQ(given.nodeNumber, 12);
    EXPECT_EQ(given.callerName.length(), 255u);
    EXPECT_EQ(given.callerInfo, "Other");
    EXPECT_EQ(given.securityLevel, 255);
    EXPECT_EQ(given.callerRows, 255);
    EXPECT_EQ(given.callerColumns, 132);
    EXPECT_FALSE(given.localMode);
    EXPECT_EQ(given.comPortNumber, 1);
    // Either source is enough for a local session: the caller's flag over a socket file here, and
    // the file's own local line with the flag off below.
    EXPECT_TRUE(doorhost::givenSessionOf(file, true).localMode);
    file.comm = host::DropFileComm::local;
    EXPECT_TRUE(doorhost::givenSessionOf(file, false).localMode);
    // A serial file's port number is kept when there is such a port, so 3 stays 3, while 9 falls
    // back to 1, the number that the socket file above got as well.
    file.comm = host::DropFileComm::serial;
    file.comPort = 3;
    EXPECT_EQ(doorhost::givenSessionOf(file, false).comPortNumber, 3);
    file.comPort = 9; // no such card
    EXPECT_EQ(doorhost::givenSessionOf(file, false).comPortNumber, 1);
}

TEST(GivenSessionOfTest, TheCallersCharsetComesFromTheSettingElseTheFileOnTheSessionsLine)
{
    // Builds one card for each COM number, with its other options at their defaults, so that utf8
    // is off before takeCharset runs.
    auto portsOn = [](std::vector<int> numbers) {
        std::vector<host::ComSettings> ports;
        for (int n : numbers) {
            host::ComSettings port;
            port.comNumber = n;
            ports.push_back(port);
        }
        return ports;
    };
    host::DropFile utf8File;
    utf8File.charset = host::DropFileCharset::utf8;
    host::DropFile cp437File;

    // The session is on COM2, so the file's character set goes to that card alone and COM1 keeps
    // its own.
    auto ports = portsOn({ 1, 2 });
    doorhost::takeCharset(ports, &utf8File, 2, std::nullopt);
    EXPECT_FALSE(ports[0].options.utf8);
    EXPECT_TRUE(ports[1].options.utf8);

    // The setting beats the file in both directions: cp437 over a UTF-8 file leaves the option
    // off, and utf8 over the other file then turns it on for the same card.
    ports = portsOn({ 1 });
    doorhost::takeCharset(ports, &utf8File, 1, host::DropFileCharset::cp437);
    EXPECT_FALSE(ports[0].options.utf8);
    doorhost::takeCharset(ports, &cp437File, 1, host::DropFileCharset::utf8);
    EXPECT_TRUE(ports[0].options.utf8);

    ports = portsOn({ 1, 2 }); // the BBS records: every card takes the setting
    doorhost::takeCharset(ports, nullptr, 1, host::DropFileCharset::utf8);
    EXPECT_TRUE(ports[0].options.utf8 && ports[1].options.utf8);

    ports = portsOn({ 1 });
    ports[0].options.utf8 = true; // the line's own option stands
    doorhost::takeCharset(ports, &cp437File, 1, host::DropFileCharset::cp437);
    EXPECT_TRUE(ports[0].options.utf8);
}

} // namespace
