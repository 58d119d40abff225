#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/log/log_line.h"
#include "host/log/session_log.h"
#include "tests/unit/support/hang_guard.h"
#include "tests/unit/support/temp_dir.h"

namespace {

using host::SessionEndKind;
using host::SessionFacts;
using host::SessionLine;

TEST(HostLogLineTest, EachWayASessionEndsHasItsLine)
{
    struct Case {
        SessionFacts facts;
        const char* text;
    };
    const Case cases[] = {
        { { 3, "John Doe", SessionLine::remote, SessionEndKind::normal, 0, 0 },
            "node=3 caller=\"John Doe\" line=remote end=normal exit=0" },
        { { 3, "John Doe", SessionLine::remote, SessionEndKind::carrierLost, 0, 0 },
            "node=3 caller=\"John Doe\" line=remote end=carrier-lost exit=0" },
        { { 1, "Sysop", SessionLine::local, SessionEndKind::hangUpKey, 0, 0 },
            "node=1 caller=\"Sysop\" line=local end=hang-up-key exit=0" },
        { { 1, "A", SessionLine::local, SessionEndKind::timeUp, 0, 0 },
            "node=1 caller=\"A\" line=local end=time-up exit=0" },
        { { 1, "A", SessionLine::local, SessionEndKind::inactivity, 0, 0 },
            "node=1 caller=\"A\" line=local end=inactivity exit=0" },
        { { 255, "A", SessionLine::remote, SessionEndKind::signal, 15, 143 },
            "node=255 caller=\"A\" line=remote end=signal signal=SIGTERM exit=143" },
        { { 0, "", SessionLine::unknown, SessionEndKind::startUpFailure, 0, 0 },
            "node=- caller=\"\" line=- end=start-up-failure exit=0" },
        { { 2, "A", SessionLine::local, SessionEndKind::runtimeError, 100, 100 },
            "node=2 caller=\"A\" line=local end=run-time-error error=100 exit=100" },
        { { 0, "", SessionLine::unknown, SessionEndKind::didNotStart, 0, 125 },
            "node=- caller=\"\" line=- end=did-not-start exit=125" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(host::sessionEndText(c.facts), c.text);
    }
}

TEST(HostLogLineTest, TextsFromTheBbsAreWrittenWithTheirControlBytesEscaped)
{
    struct Case {
        const char* name;
        std::string cp437;
        const char* quoted;
        const char* freeText;
    };
    const Case cases[] = {
        { "plain", "John Doe", "John Doe", "John Doe" },
        { "line end", "Evil\r\nnode=9 fatal", "Evil\\x0D\\x0Anode=9 fatal", "Evil\\x0D\\x0Anode=9 fatal" },
        { "terminal control", "\x1b[2J\x07", "\\x1B[2J\\x07", "\\x1B[2J\\x07" },
        { "NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F", "a\\x00b\\x7F" },
        { "quote and backslash", "say \"hi\" C:\\", "say \\\"hi\\\" C:\\\\", "say \"hi\" C:\\" },
        { "code page 437", "Zo\x89 \xFE", "Zo\xC3\xAB \xE2\x96\xA0", "Zo\xC3\xAB \xE2\x96\xA0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::escapedForLog(c.cp437, host::LogField::quoted), c.quoted);
        EXPECT_EQ(host::escapedForLog(c.cp437, host::LogField::freeText), c.freeText);
    }
    SessionFacts facts { 4, "x\" end=normal", SessionLine::remote, SessionEndKind::carrierLost, 0, 0 };
    EXPECT_EQ(host::sessionEndText(facts), "node=4 caller=\"x\\\" end=normal\" line=remote end=carrier-lost exit=0");
    EXPECT_EQ(host::fatalText(1, "\xFE File Not Found: \x1b]0;x\x07"),
        "node=1 fatal: \xE2\x96\xA0 File Not Found: \\x1B]0;x\\x07");
    EXPECT_EQ(host::doorText(2, "added \"Zo\x89\"\r\nnode=9 fatal: x"),
        "node=2 door: added \"Zo\xC3\xAB\"\\x0D\\x0Anode=9 fatal: x");
}

TEST(HostLogLineTest, HostTextsKeepTheirUtf8AndShowEveryControlAndStrayByteEscaped)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* escaped;
    };
    const Case cases[] = {
        { "plain", "/var/log/door.log", "/var/log/door.log" },
        { "line end and terminal control", "/a\nb\r\x1b[2J\x7F", "/a\\x0Ab\\x0D\\x1B[2J\\x7F" },
        { "UTF-8", "/home/zo\xC3\xAB/\xE2\x96\xA0\xF0\x9F\x98\x80", "/home/zo\xC3\xAB/\xE2\x96\xA0\xF0\x9F\x98\x80" },
        { "C1 control", "\xC2\x9B[J", "\\xC2\\x9B[J" },
        { "bare high bytes", "\x9B\xFF", "\\x9B\\xFF" },
        { "cut sequence", "\xE2\x96", "\\xE2\\x96" },
        { "overlong and surrogate", "\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80" },
        { "quote and backslash stay", "say \"C:\\\"", "say \"C:\\\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::escapedHostText(c.bytes), c.escaped);
    }
    EXPECT_EQ(host::hostFailureText(0, "TALVERIN_LOG: cannot open /a\nb"),
        "node=- fatal: talverin: TALVERIN_LOG: cannot open /a\\x0Ab");
    EXPECT_EQ(host::lostLinesText(2, 5), "node=2 lost=5");
    EXPECT_EQ(host::noteText(3, "/bbs/door32.sys\x1B[2J line 9: 0 minutes"),
        "node=3 note: /bbs/door32.sys\\x1B[2J line 9: 0 minutes");
}

TEST(HostLogLineTest, APrefixHoldsTheLocalTimeWithItsOffsetAndTheProcess)
{
    std::string prefix = host::logLinePrefix(1766589300, 4242);
    EXPECT_TRUE(std::regex_match(prefix, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} talverin\[4242\]: )")))
        << prefix;
}

class SessionLogTest : public ::testing::Test {
protected:
    host::Settings fileSettings(const std::string& name) const
    {
        host::Settings settings;
        settings.log = host::LogKind::file;
        settings.logPath = (dir.path() / name).string();
        return settings;
    }
    host::Outcome<std::unique_ptr<host::SessionLog>> open(const host::Settings& settings)
    {
        return host::SessionLog::open(settings, host::StandardErrorUse::free, [this] { return facts; });
    }

    testing_support::TempDir dir;
    SessionFacts facts { 3, "John Doe", SessionLine::remote, SessionEndKind::carrierLost, 0, 0 };
};

TEST_F(SessionLogTest, AFileGetsTheFatalLinesThenTheSessionLineAppendedToWhatItHeld)
{
    dir.writeFile("door.log", std::string("an earlier line\n"));
    auto opened = open(fileSettings("door.log"));
    ASSERT_TRUE(opened.ok()) << opened.failure().text;
    ASSERT_NE(opened.value(), nullptr);
    host::SessionLog& log = *opened.value();
    log.logFatalLine("\xFE Failed to open port: 8906");
    log.atExit();
    std::string text = dir.readText("door.log");
    std::regex expected(R"(an earlier line\n)"
                        R"(\S+ talverin\[\d+\]: node=3 fatal: \xE2\x96\xA0 Failed to open port: 8906\n)"
                        R"(\S+ talverin\[\d+\]: node=3 caller="John Doe" line=remote end=carrier-lost exit=0\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

// The door's own lines go in order among the others, marked as the door's, not as failures.
TEST_F(SessionLogTest, TheDoorsOwnLinesAreMarkedAsTheDoorsAmongTheOthers)
{
    auto opened = open(fileSettings("door.log"));
    ASSERT_TRUE(opened.ok()) << opened.failure().text;
    host::SessionLog& log = *opened.value();
    log.logDoorLine("one-liner added");
    log.logFatalLine("Run-time error 2");
    log.logDoorLine("second\r\n");
    log.atExit();
    std::string text = dir.readText("door.log");
    std::regex expected(R"(\S+ talverin\[\d+\]: node=3 door: one-liner added\n)"
                        R"(\S+ talverin\[\d+\]: node=3 fatal: Run-time error 2\n)"
                        R"(\S+ talverin\[\d+\]: node=3 door: second\\x0D\\x0A\n)"
                        R"(\S+ talverin\[\d+\]: node=3 caller="John Doe" line=remote end=carrier-lost exit=0\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(SessionLogTest, ANewFileIsCreatedForOwnerAndGroupOnly)
{
    mode_t previous = umask(0);
    auto opened = open(fileSettings("new.log"));
    umask(previous);
    ASSERT_TRUE(opened.ok()) << opened.failure().text;
    ASSERT_NE(opened.value(), nullptr);
    struct stat status { };
    ASSERT_EQ(stat((dir.path() / "new.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(SessionLogTest, ALinkAFifoOrADirectoryIsRefusedAsTheLog)
{
    dir.writeFile("target.log", std::string("keep\n"));
    ASSERT_EQ(symlink((dir.path() / "target.log").c_str(), (dir.path() / "link.log").c_str()), 0);
    ASSERT_EQ(mkfifo((dir.path() / "fifo.log").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir.path() / "read-fifo.log").c_str(), 0600), 0);
    // With a reader a FIFO opens for writing; it is the check after the open that refuses it.
    int reader = ::open((dir.path() / "read-fifo.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case {
        const char* name;
        const char* says;
    };
    for (Case c : { Case { "link.log", "symbolic link" }, Case { "fifo.log", "cannot open" },
             Case { "read-fifo.log", "not a regular file" }, Case { "", "cannot open" } }) {
        SCOPED_TRACE(c.name);
        auto opened = open(fileSettings(c.name));
        EXPECT_FALSE(opened.ok());
        if (opened.ok())
            continue;
        const std::string& error = opened.failure().text;
        EXPECT_NE(error.find("TALVERIN_LOG"), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    close(reader);
    EXPECT_EQ(dir.readText("target.log"), "keep\n");
}

// What the kernel does with a line written into one of its files is whatever that file
// stands for: /proc/self/comm would rename the door.
TEST_F(SessionLogTest, AFileOfTheKernelsOwnFileSystemsIsRefusedAsTheLog)
{
    std::string sysfsFile;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/kernel", error)) {
        auto permissions = entry.status(error).permissions();
        bool writable = (permissions & std::filesystem::perms::owner_write) != std::filesystem::perms::none;
        if (entry.is_regular_file(error) && writable && access(entry.path().c_str(), W_OK) == 0) {
            sysfsFile = entry.path().string();
            break;
        }
    }
    struct Case {
        std::string path;
        const char* says;
    };
    for (const Case& c : { Case { "/proc/self/comm", "the kernel's proc file system" },
             Case { sysfsFile, "the kernel's sysfs file system" } }) {
        if (c.path.empty())
            continue; // no sysfs file this user may open for writing
        SCOPED_TRACE(c.path);
        host::Settings settings;
        settings.log = host::LogKind::file;
        settings.logPath = c.path;
        auto opened = open(settings);
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.failure().text, "TALVERIN_LOG: " + c.path + " is a file of " + c.says + ", not a log file");
    }
}

// Standard error as a BBS may leave it: a pipe it has stopped reading.
TEST_F(SessionLogTest, LinesThatStandardErrorCannotTakeAreLostAndCountedInTheNextLineThatGoes)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    int filler = ::open(("/proc/self/fd/" + std::to_string(ends[1])).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    std::string block(4096, 'x');
    while (write(filler, block.data(), block.size()) > 0) { }
    close(filler);
    int savedStandardError = dup(STDERR_FILENO);
    dup2(ends[1], STDERR_FILENO);
    host::Settings settings;
    settings.log = host::LogKind::standardError;
    auto opened = open(settings);
    ASSERT_TRUE(opened.ok());
    host::SessionLog& log = *opened.value();
    testing_support::HangGuard guard;

    log.logFatalLine("Run-time error 100: disk read error");
    log.logHostFailure("TALVERIN_COM1: cannot accept a caller");
    char buffer[65536];
    while (read(ends[0], buffer, sizeof buffer) > 0) { }
    log.atExit();

    dup2(savedStandardError, STDERR_FILENO);
    close(savedStandardError);
    std::string text;
    for (ssize_t count; (count = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    close(ends[0]);
    close(ends[1]);
    std::regex expected(R"(\S+ talverin\[\d+\]: node=3 lost=2\n)"
                        R"(\S+ talverin\[\d+\]: node=3 caller="John Doe" line=remote end=carrier-lost exit=0\n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(SessionLogTest, StandardErrorGetsEachLineAtOnceOrAfterTheConsoleWhenItSharesItsTerminal)
{
    host::Settings settings;
    settings.log = host::LogKind::standardError;
    for (auto use : { host::StandardErrorUse::free, host::StandardErrorUse::sharedWithConsole }) {
        bool shared = use == host::StandardErrorUse::sharedWithConsole;
        SCOPED_TRACE(shared ? "shared" : "free");
        auto opened = host::SessionLog::open(settings, use, [this] { return facts; });
        ASSERT_TRUE(opened.ok()) << opened.failure().text;
        ASSERT_NE(opened.value(), nullptr);
        host::SessionLog& log = *opened.value();
        testing::internal::CaptureStderr();
        log.logFatalLine("Run-time error 100: disk read error");
        std::string before = testing::internal::GetCapturedStderr();
        EXPECT_EQ(before.find("fatal: Run-time error 100") != std::string::npos, !shared) << before;
        testing::internal::CaptureStderr();
        log.atExit();
        std::string after = testing::internal::GetCapturedStderr();
        EXPECT_EQ(after.find("fatal: Run-time error 100") != std::string::npos, shared) << after;
        EXPECT_NE(after.find("end=carrier-lost"), std::string::npos) << after;
    }
}

TEST_F(SessionLogTest, UnsetGivesNoLogAndNoError)
{
    auto opened = open(host::Settings {});
    ASSERT_TRUE(opened.ok()) << opened.failure().text;
    EXPECT_EQ(opened.value(), nullptr);
}

} // namespace
