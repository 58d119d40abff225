/*
 * Checks what a failure report leaves on standard error and in a session log kept in a temporary
 * door.log. Each test builds its own FailureLines, runs the report inside a capture of standard
 * error and compares the captured text exactly. Where a log is involved, it is opened and attached
 * before the report, then read back from disk. Whose line standard error is gets set through a
 * free function rather than on an object, so the test that changes it holds a guard that sets it
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "host/log/failure_lines.h"
#include "host/log/line_output.h"
#include "host/log/session_log.h"
#include "tests/unit/support/temp_dir.h"

namespace {

// Only one capture of standard error can run at a time in googletest, so the action must not start
// another.
std::string standardErrorOf(const std::function<void()>& action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

// The session log of that kind, a file door.log in `dir`.
host::Outcome<std::unique_ptr<host::SessionLog>> openLog(host::LogKind kind, const testing_support::TempDir& dir)
{
    host::Settings settings;
    settings.log = kind;
    settings.logPath = (dir.path() / "door.log").string();
    return host::SessionLog::open(settings, host::StandardErrorUse::free, [] { return host::SessionFacts {}; });
}

TEST(HostFailureLinesTest, AFailureIsOneLineWhateverItsValueHolds)
{
    host::FailureLines failures;
    // The raw newline and escape byte come out as the visible text \x0A and \x1B, so a value can
    // neither start a line of its own nor drive the terminal.
    EXPECT_EQ(standardErrorOf([&] { failures.report("TALVERIN_LOG: cannot open /a\nb\x1b[2J: No such file"); }),
        "talverin: TALVERIN_LOG: cannot open /a\\x0Ab\\x1B[2J: No such file\n");
    // Here the real newline does separate two failures, and each gets its own prefix. The \x0A in
    // the second is already four plain characters, and its backslash is not escaped again.
    EXPECT_EQ(standardErrorOf([&] {
        failures.reportEach("TALVERIN_VIDEO=\"x\" is not valid: use vga\nTALVERIN_ROWS=\"\\x0A\" is not valid");
    }),
        "talverin: TALVERIN_VIDEO=\"x\" is not valid: use vga\ntalverin: TALVERIN_ROWS=\"\\x0A\" is not valid\n");
}

TEST(HostFailureLinesTest, OnceTheLogIsOpenAFailureGoesIntoItAsWell)
{
    testing_support::TempDir dir;
    auto opened = openLog(host::LogKind::file, dir);
    ASSERT_TRUE(opened.ok()) << opened.failure().text;
    host::FailureLines failures;
    failures.alsoInto(opened.value().get());

    std::string error = standardErrorOf([&] { failures.report("TALVERIN_COM1: cannot accept a caller\r"); });

    EXPECT_EQ(error, "talverin: TALVERIN_COM1: cannot accept a caller\\x0D\n");
    // Read while the log is still open, so the line has to be in the file by the time report
    // returns. The count of newlines below shows that the carriage return stayed inside that
    // single line.
    std::string logged = dir.readText("door.log");
    EXPECT_TRUE(logged.ends_with("]: node=- fatal: talverin: TALVERIN_COM1: cannot accept a caller\\x0D\n")) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
}

// As under inetd: standard error is the caller's socket.
class CallersStandardError {
public:
    CallersStandardError() { host::setStandardErrorReach(host::StandardErrorReach::caller); }
    // Sets sysop outright instead of a remembered value, so nesting two of these would end the
    // outer one's effect early.
    ~CallersStandardError() { host::setStandardErrorReach(host::StandardErrorReach::sysop); }
    CallersStandardError(const CallersStandardError&) = delete;
    CallersStandardError& operator=(const CallersStandardError&) = delete;
};

TEST(HostFailureLinesTest, WhereStandardErrorIsTheCallersLineAFailureGoesToTheLogAloneAndStderrIsNoLog)
{
    CallersStandardError callers;
    testing_support::TempDir dir;
    auto opened = openLog(host::LogKind::file, dir);
    ASSERT_TRUE(opened.ok()) << opened.failure().text;
    host::FailureLines failures;
    failures.alsoInto(opened.value().get());

    EXPECT_EQ(standardErrorOf([&] { failures.report("TALVERIN_CONSOLE: cannot open /dev/tty9"); }), "");
    EXPECT_TRUE(
        dir.readText("door.log").ends_with("]: node=- fatal: talverin: TALVERIN_CONSOLE: cannot open /dev/tty9\n"));

    // The guard is still in force here, and the refusal depends on it.
    auto refused = openLog(host::LogKind::standardError, dir);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().text, "TALVERIN_LOG: stderr is the caller's line here; name a log file or syslog");
}

} // namespace
