/*
 * Checks that a run-time error caused by a failed file call is logged with the call and the file's
 * name, while the screen shows the plain line. Each case is a small program run on one shared
 * machine whose drive C is a temporary directory. The program makes its DOS calls and hands a
 * failure's error number to runtimeError. The detail appears only when that number belongs to the
 * latest call's failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "tests/unit/support/log_recorder.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::LogRecorder;
using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

TestMachineOptions withDriveC(const TempDir& drive)
{
    TestMachineOptions options;
    options.drives = { { 'C', drive.str() } };
    return options;
}

pc::Dos& dos()
{
    return pc::currentMachine().dos();
}

// The program's own way with a failed call: the run-time error of its DOS error.
void failOn(std::uint16_t error)
{
    // The DOS error number is used unchanged as the run-time error, so access denied ends the
    // program with exit code 5.
    if (error != pc::dosError::none)
        dos().runtimeError(error);
}

std::uint16_t openAs(const char* path, std::uint8_t mode)
{
    std::uint16_t handle = 0;
    return dos().open(path, mode, handle);
}

class DosFileCallsTest : public ::testing::Test {
protected:
    DosFileCallsTest()
    {
        drive.writeFile("DATA.BIN", "0123456789");
        // Made read-only below, so that opening it to write or creating it anew is refused with
        // error 5.
        drive.writeFile("CONFIG.1", "config");
        ::chmod((drive.path() / "CONFIG.1").c_str(), 0444);
        machine.machine.attach(log);
    }

    std::string onDrive(const char* name) const { return (drive.path() / name).string(); }

    std::string screenRowText(int row) const
    {
        std::string text = machine.screenRow(row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    TempDir drive;
    // Members are built in the order they are declared, so the drive must stand before the machine
    // that mounts it.
    TestMachine machine { withDriveC(drive) };
    LogRecorder log;
};

TEST_F(DosFileCallsTest, TheLogsReportNamesTheFailedCallAndTheScreenKeepsItsLine)
{
    struct Case {
        const char* name;
        std::function<void()> program;
        int exitCode;
        std::string logged;
    };
    std::string denied = "Run-time error 5: file access denied";
    const Case cases[] = {
        { "a read-only file opened to write", [] { failOn(openAs("C:\\CONFIG.1", pc::openMode::readWrite)); }, 5,
            denied + " (opening " + onDrive("CONFIG.1") + " for reading and writing)" },
        { "a file of the current directory, by its directory",
            [this] {
                // The program gives a bare lower-case name, yet the log must show the full path
                // with the name as the disk has it.
                testing_support::CurrentDirectory inDrive(drive.path());
                failOn(openAs("config.1", pc::openMode::readWrite));
            },
            5, denied + " (opening " + onDrive("CONFIG.1") + " for reading and writing)" },
        { "a missing file", [] { failOn(openAs("C:\\NODE.1", pc::openMode::readOnly)); }, 2,
            "Run-time error 2: file not found (opening " + onDrive("NODE.1") + " for reading)" },
        { "a missing directory, by the name the program gave",
            [] { failOn(openAs("C:\\NODES\\NODE.1", pc::openMode::readOnly)); }, 3,
            "Run-time error 3: path not found (opening C:\\NODES\\NODE.1 for reading)" },
        { "a drive that is not there", [] { failOn(openAs("D:\\BBS\\CONFIG.1", pc::openMode::readOnly)); }, 3,
            "Run-time error 3: path not found (opening D:\\BBS\\CONFIG.1 for reading)" },
        { "a read-only file created anew",
            [] {
                std::uint16_t handle = 0;
                failOn(dos().create("C:\\CONFIG.1", handle));
            },
            5, denied + " (creating " + onDrive("CONFIG.1") + ")" },
        { "a write through a handle open for reading",
            [] {
                std::uint16_t handle = 0;
                std::uint16_t written = 0;
                failOn(dos().open("C:\\DATA.BIN", pc::openMode::readOnly, handle));
                failOn(dos().write(handle, "x", 1, written));
            },
            5, denied + " (writing " + onDrive("DATA.BIN") + ")" },
        { "a failure that a later call succeeded after",
            [] {
                // The successful open that follows wipes out the memory of this failure, so the
                // error raised afterwards has no call to name.
                openAs("C:\\CONFIG.1", pc::openMode::readWrite);
                openAs("C:\\DATA.BIN", pc::openMode::readOnly);
                dos().runtimeError(pc::dosError::accessDenied);
            },
            5, denied },
        { "a run-time error of another number",
            [] {
                // The failed open left error 5, but the program raises 100, so the two do not
                // match and no call is named.
                openAs("C:\\CONFIG.1", pc::openMode::readWrite);
                dos().runtimeError(pc::runtimeError::diskReadError);
            },
            100, "Run-time error 100: disk read error" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        log.lines.clear();
        // The cursor moves down with every report, so the row is read anew for each case.
        int row = machine.cursorRow();
        EXPECT_EQ(machine.run(testCase.program), testCase.exitCode);
        EXPECT_EQ(log.lines, std::vector<std::string> { testCase.logged });
        // The screen's line is the logged one up to the bracket. Where there is no bracket, find
        // gives npos and the whole line is expected.
        std::string shown = testCase.logged.substr(0, testCase.logged.find(" ("));
        EXPECT_EQ(screenRowText(row), shown);
    }
}

} // namespace
