#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "host/settings/settings.h"

namespace {

using host::ConsoleKind;
using host::Environment;
using host::StandardOutput;

host::Settings settingsOf(const Environment& environment, StandardOutput output = StandardOutput::notTerminal)
{
    auto outcome = host::readSettings(environment, output);
    if (!outcome.ok()) {
        ADD_FAILURE() << "unexpected error: " << outcome.failure().text;
        return {};
    }
    return outcome.value();
}

std::string errorOf(const Environment& environment)
{
    auto outcome = host::readSettings(environment, StandardOutput::notTerminal);
    if (!outcome.ok())
        return outcome.failure().text;
    ADD_FAILURE() << "accepted what should be rejected";
    return {};
}

TEST(HostSettingsTest, AnEmptyEnvironmentGivesTheDefaults)
{
    host::Settings settings = settingsOf({ { "SYSTEM", "C:\\BBS" }, { "TALVERIN_COM1", "loop" } });
    EXPECT_TRUE(settings.drives.empty());
    EXPECT_EQ(settings.console, ConsoleKind::none);
    EXPECT_TRUE(settings.screenDumpPath.empty());
    EXPECT_EQ(settings.bios.video, pc::VideoAdapter::vga);
    EXPECT_EQ(settings.bios.screenRows, 25);
    EXPECT_EQ(settings.bios.model, pc::MachineModel::at);
    EXPECT_EQ(settings.heapBytes, 524288u);
}

TEST(HostSettingsTest, TheConsoleDefaultsToTheTerminalOnlyWhenStandardOutputIsOne)
{
    EXPECT_EQ(settingsOf({}, StandardOutput::terminal).console, ConsoleKind::tty);
    EXPECT_EQ(settingsOf({}, StandardOutput::notTerminal).console, ConsoleKind::none);
    EXPECT_EQ(settingsOf({ { "TALVERIN_CONSOLE", "none" } }, StandardOutput::terminal).console, ConsoleKind::none);
    EXPECT_EQ(settingsOf({ { "TALVERIN_CONSOLE", "TTY" } }, StandardOutput::notTerminal).console, ConsoleKind::tty);
}

TEST(HostSettingsTest, AConsoleDevicePathIsKept)
{
    host::Settings settings = settingsOf({ { "TALVERIN_CONSOLE", "/dev/pts/7" } });
    EXPECT_EQ(settings.console, ConsoleKind::device);
    EXPECT_EQ(settings.consoleDevice, "/dev/pts/7");
}

TEST(HostSettingsTest, EveryDriveLetterMapsToItsDirectory)
{
    host::Settings settings = settingsOf({ { "TALVERIN_DRIVE_A", "/srv/a" }, { "TALVERIN_DRIVE_C", "/srv/bbs" },
        { "TALVERIN_DRIVE_Z", "relative/z" }, { "TALVERIN_DRIVE_D", "" } });
    pc::DriveMap expected { { 'A', "/srv/a" }, { 'C', "/srv/bbs" }, { 'Z', "relative/z" } };
    EXPECT_EQ(settings.drives, expected);
}

struct GoodValue {
    const char* name;
    const char* value;
    void (*check)(const host::Settings&);
};

const GoodValue goodValues[] = {
    { "TALVERIN_VIDEO", "vga", [](const host::Settings& s) { EXPECT_EQ(s.bios.video, pc::VideoAdapter::vga); } },
    { "TALVERIN_VIDEO", "MCGA", [](const host::Settings& s) { EXPECT_EQ(s.bios.video, pc::VideoAdapter::mcga); } },
    { "TALVERIN_VIDEO", "Ega", [](const host::Settings& s) { EXPECT_EQ(s.bios.video, pc::VideoAdapter::ega); } },
    { "TALVERIN_VIDEO", "cga", [](const host::Settings& s) { EXPECT_EQ(s.bios.video, pc::VideoAdapter::cga); } },
    { "TALVERIN_VIDEO", "mda", [](const host::Settings& s) { EXPECT_EQ(s.bios.video, pc::VideoAdapter::mda); } },
    { "TALVERIN_ROWS", "25", [](const host::Settings& s) { EXPECT_EQ(s.bios.screenRows, 25); } },
    { "TALVERIN_ROWS", "43", [](const host::Settings& s) { EXPECT_EQ(s.bios.screenRows, 43); } },
    { "TALVERIN_ROWS", "60", [](const host::Settings& s) { EXPECT_EQ(s.bios.screenRows, 60); } },
    { "TALVERIN_MACHINE", "at", [](const host::Settings& s) { EXPECT_EQ(s.bios.model, pc::MachineModel::at); } },
    { "TALVERIN_MACHINE", "PS2", [](const host::Settings& s) { EXPECT_EQ(s.bios.model, pc::MachineModel::ps2); } },
    { "TALVERIN_HEAP", "16384", [](const host::Settings& s) { EXPECT_EQ(s.heapBytes, 16384u); } },
    { "TALVERIN_HEAP", "16777216", [](const host::Settings& s) { EXPECT_EQ(s.heapBytes, 16777216u); } },
    { "TALVERIN_SCREEN_DUMP", "/tmp/screen.txt",
        [](const host::Settings& s) { EXPECT_EQ(s.screenDumpPath, "/tmp/screen.txt"); } },
    { "TALVERIN_LOG", "syslog", [](const host::Settings& s) { EXPECT_EQ(s.log, host::LogKind::syslog); } },
    { "TALVERIN_LOG", "stderr", [](const host::Settings& s) { EXPECT_EQ(s.log, host::LogKind::standardError); } },
    { "TALVERIN_LOG", "/var/log/talverin.log",
        [](const host::Settings& s) {
            EXPECT_EQ(s.log, host::LogKind::file);
            EXPECT_EQ(s.logPath, "/var/log/talverin.log");
        } },
    // Empty counts as not set.
    { "TALVERIN_LOG", "", [](const host::Settings& s) { EXPECT_EQ(s.log, host::LogKind::unset); } },
    { "TALVERIN_VIDEO", "", [](const host::Settings& s) { EXPECT_EQ(s.bios.video, pc::VideoAdapter::vga); } },
    { "TALVERIN_HEAP", "", [](const host::Settings& s) { EXPECT_EQ(s.heapBytes, 524288u); } },
};

TEST(HostSettingsTest, AcceptedValuesAreRead)
{
    for (const GoodValue& good : goodValues) {
        SCOPED_TRACE(std::string(good.name) + "=" + good.value);
        good.check(settingsOf({ { good.name, good.value } }));
    }
}

TEST(HostSettingsTest, ColourAndMonochromeAdaptersAcceptOnlyTwentyFiveRows)
{
    EXPECT_EQ(settingsOf({ { "TALVERIN_VIDEO", "cga" }, { "TALVERIN_ROWS", "25" } }).bios.screenRows, 25);
    EXPECT_EQ(settingsOf({ { "TALVERIN_VIDEO", "ega" }, { "TALVERIN_ROWS", "43" } }).bios.screenRows, 43);
    std::string error = errorOf({ { "TALVERIN_VIDEO", "mda" }, { "TALVERIN_ROWS", "50" } });
    EXPECT_NE(error.find("TALVERIN_ROWS=\"50\""), std::string::npos) << error;
    EXPECT_NE(error.find("TALVERIN_VIDEO=\"mda\""), std::string::npos) << error;
    EXPECT_NE(error.find("25 rows"), std::string::npos) << error;
}

struct BadValue {
    const char* name;
    const char* value;
    const char* accepted; // part of the message that tells the sysop what to write
};

const BadValue badValues[] = {
    { "TALVERIN_VIDEO", "svga", "vga, mcga, ega, cga or mda" },
    { "TALVERIN_VIDEO", " vga", "vga, mcga, ega, cga or mda" },
    { "TALVERIN_ROWS", "24", "from 25 to 60" },
    { "TALVERIN_ROWS", "61", "from 25 to 60" },
    { "TALVERIN_ROWS", "+30", "from 25 to 60" },
    { "TALVERIN_ROWS", "30 ", "from 25 to 60" },
    { "TALVERIN_ROWS", "fifty", "from 25 to 60" },
    { "TALVERIN_MACHINE", "xt", "at or ps2" },
    { "TALVERIN_HEAP", "16383", "from 16384 to 16777216" },
    { "TALVERIN_HEAP", "16777217", "from 16384 to 16777216" },
    { "TALVERIN_HEAP", "512K", "from 16384 to 16777216" },
    { "TALVERIN_HEAP", "-1", "from 16384 to 16777216" },
    { "TALVERIN_HEAP", "99999999999999999999999", "from 16384 to 16777216" },
    { "TALVERIN_CONSOLE", "ttyS0", "tty, none or the absolute path of a terminal device" },
    { "TALVERIN_CONSOLE", "pts/3", "tty, none or the absolute path of a terminal device" },
    { "TALVERIN_LOG", "door.log", "syslog, stderr or the absolute path of a log file" },
    { "TALVERIN_LOG", "file", "syslog, stderr or the absolute path of a log file" },
};

TEST(HostSettingsTest, RejectedValuesNameTheVariableTheValueAndWhatIsAccepted)
{
    for (const BadValue& bad : badValues) {
        SCOPED_TRACE(std::string(bad.name) + "=" + bad.value);
        std::string error = errorOf({ { bad.name, bad.value } });
        EXPECT_NE(error.find(std::string(bad.name) + "=\"" + bad.value + "\""), std::string::npos) << error;
        EXPECT_NE(error.find(bad.accepted), std::string::npos) << error;
    }
}

TEST(HostSettingsTest, ADriveSettingWithoutASingleCapitalLetterIsRejected)
{
    for (const char* name : { "TALVERIN_DRIVE_c", "TALVERIN_DRIVE_CD", "TALVERIN_DRIVE_1", "TALVERIN_DRIVE_" }) {
        SCOPED_TRACE(name);
        std::string error = errorOf({ { name, "/srv/bbs" } });
        EXPECT_NE(error.find(std::string("\"") + name + "\""), std::string::npos) << error;
        EXPECT_NE(error.find("TALVERIN_DRIVE_A to TALVERIN_DRIVE_Z"), std::string::npos) << error;
    }
}

TEST(HostSettingsTest, EveryInvalidVariableIsReportedOnALineOfItsOwn)
{
    std::string error
        = errorOf({ { "TALVERIN_VIDEO", "hercules" }, { "TALVERIN_HEAP", "lots" }, { "TALVERIN_ROWS", "25" } });
    EXPECT_EQ(error,
        "TALVERIN_VIDEO=\"hercules\" is not valid: use vga, mcga, ega, cga or mda\n"
        "TALVERIN_HEAP=\"lots\" is not valid: use a number of bytes from 16384 to 16777216");
}

TEST(HostSettingsTest, ControlCharactersInAValueAreShownEscaped)
{
    std::string error = errorOf({ { "TALVERIN_MACHINE", "\x1b]0;owned\x07" } });
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    EXPECT_NE(error.find("\"\\x1B]0;owned\\x07\""), std::string::npos) << error;
}

} // namespace
