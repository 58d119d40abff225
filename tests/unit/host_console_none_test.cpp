#include <gtest/gtest.h>

#include <string>

#include "host/sysop/console_none.h"
#include "tests/unit/support/test_machine.h"

namespace {

TEST(HostConsoleNoneTest, AFatalLineGoesToStandardErrorAsUtf8)
{
    host::NoConsole console;
    testing::internal::CaptureStderr();
    console.logFatalLine("\xFE Cannot find CONFIG.3 \x81");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xE2\x96\xA0 Cannot find CONFIG.3 \xC3\xBC\n");
}

TEST(HostConsoleNoneTest, TheMachineHandsItEveryFatalLine)
{
    testing_support::TestMachine test;
    host::NoConsole console;
    test.machine.attach(console);
    testing::internal::CaptureStderr();
    test.machine.logFatalLine("first");
    test.machine.logFatalLine("second");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first\nsecond\n");
}

} // namespace
