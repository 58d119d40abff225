#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/log_line.h"
#include "host/session_log.h"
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
