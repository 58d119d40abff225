/*
 * Exercises how a program ends under the emulated DOS, and what DOS gives it while it runs:
 * arguments, environment and heap. A test passes a program to the machine's run, which returns the
 * exit code instead of ending the process, so the machine can be looked at afterwards and run
 * again. The exit handlers record their order in one global that the fixture clears for each test.
 * Only the process test uses a bare machine, where a halt really ends the process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "tests/unit/support/log_recorder.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::LogRecorder;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

// Exit handlers are plain functions, so what they do is kept here.
struct ExitLog {
    std::string order;
    // Each of these holds the handler that was installed before A, B or C; a handler that puts its
    // own back keeps the chain going.
    pc::ExitProc beforeA = nullptr;
    pc::ExitProc beforeB = nullptr;
    pc::ExitProc beforeC = nullptr;
    // Zero means that B raises no error. The halt below uses -1 for none instead, since 0 is a
    // valid exit code.
    int errorInB = 0;
    int haltInB = -1;
};
ExitLog g_exitLog;

pc::Dos& dos()
{
    return pc::currentMachine().dos();
}

void handlerA()
{
    g_exitLog.order += 'A';
    dos().setExitProc(g_exitLog.beforeA);
}

void handlerB()
{
    g_exitLog.order += 'B';
    // The earlier handler goes back before the error or halt, because either one ends this
    // function: the exit then goes on with A, where otherwise A would be lost.
    dos().setExitProc(g_exitLog.beforeB);
    if (g_exitLog.errorInB)
        dos().runtimeError(g_exitLog.errorInB);
    if (g_exitLog.haltInB >= 0)
        dos().halt(g_exitLog.haltInB);
}

// Does not put back the handler before it, so the chain ends here.
void handlerC()
{
    g_exitLog.order += 'C';
}

class DosExitTest : public ::testing::Test {
protected:
    DosExitTest()
    {
        // The global outlives each test, so a test sets its errorInB or haltInB after this point.
        g_exitLog = {};
        machine.machine.attach(log);
    }

    void installAThenB()
    {
        g_exitLog.beforeA = dos().exitProc();
        dos().setExitProc(handlerA);
        // Read after A is installed, so B's predecessor is A and the chain runs B, then A.
        g_exitLog.beforeB = dos().exitProc();
        dos().setExitProc(handlerB);
    }

    std::string screenRowText(int row) const
    {
        std::string text = machine.screenRow(row);
        // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    TestMachine machine;
    LogRecorder log;
};

TEST_F(DosExitTest, HaltRunsTheChainLastInstalledFirst)
{
    installAThenB();
    EXPECT_EQ(machine.run([] { dos().halt(7); }), 7);
    EXPECT_EQ(g_exitLog.order, "BA");
    // Each handler is taken out as it runs and A put back the null it found, so nothing is left
    // installed.
    EXPECT_EQ(dos().exitProc(), nullptr);
    EXPECT_EQ(dos().exitCode(), 7);
}

TEST_F(DosExitTest, HandlerThatDoesNotChainEndsTheChain)
{
    installAThenB();
    dos().setExitProc(handlerC);
    EXPECT_EQ(machine.run([] { dos().halt(0); }), 0);
    EXPECT_EQ(g_exitLog.order, "C");
}

TEST_F(DosExitTest, RuntimeErrorWritesTheReportLineAndExitsWithItsNumber)
{
    // Taken before the run, as the report is written where the cursor stands and then moves it
    // down.
    int row = machine.cursorRow();
    installAThenB();
    EXPECT_EQ(machine.run([] { dos().runtimeError(100); }), 100);
    EXPECT_EQ(g_exitLog.order, "BA");
    EXPECT_EQ(screenRowText(row), "Run-time error 100: disk read error");
    EXPECT_EQ(machine.cursorRow(), row + 1) << "the line ends with CR LF";
    EXPECT_EQ(machine.cursorColumn(), 1);
    EXPECT_EQ(log.lines, std::vector<std::string> { "Run-time error 100: disk read error" });
}

// A global, so the output lambda can reach it without a capture.
std::string g_standardOutput;

TEST_F(DosExitTest, TheReportGoesToTheStandardOutputDeviceOrElseTheTeletype)
{
    dos().setStandardOutput([](std::string_view text) { g_standardOutput += text; });
    g_standardOutput.clear();
    int row = machine.cursorRow();
    EXPECT_EQ(machine.run([] { dos().runtimeError(2); }), 2);
    EXPECT_EQ(g_standardOutput, "Run-time error 2: file not found\r\n");
    EXPECT_EQ(screenRowText(row), "");
    EXPECT_EQ(machine.cursorRow(), row);

    // With no device the report falls back to the screen. The first report never moved the cursor,
    // so the second lands on the same row.
    dos().setStandardOutput(nullptr);
    EXPECT_EQ(machine.run([] { dos().runtimeError(3); }), 3);
    EXPECT_EQ(screenRowText(row), "Run-time error 3: path not found");
    EXPECT_EQ(machine.cursorRow(), row + 1);
    EXPECT_EQ(g_standardOutput, "Run-time error 2: file not found\r\n");
}

TEST_F(DosExitTest, ReportLineNamesTheKnownErrors)
{
    struct Case {
        int number;
        const char* line;
    };
    const Case cases[] = {
        { 2, "Run-time error 2: file not found" },
        { 3, "Run-time error 3: path not found" },
        { 4, "Run-time error 4: too many open files" },
        { 5, "Run-time error 5: file access denied" },
        { 6, "Run-time error 6: invalid file handle" },
        { 12, "Run-time error 12: invalid file access code" },
        { 101, "Run-time error 101: disk write error" },
        { 102, "Run-time error 102: file not assigned" },
        { 103, "Run-time error 103: file not open" },
        { 104, "Run-time error 104: file not open for input" },
        { 105, "Run-time error 105: file not open for output" },
        { 203, "Run-time error 203: heap overflow" },
        { 42, "Run-time error 42" },
    };
    // A number without a known text, such as 42, is reported by its number alone, with no colon.
    for (const Case& c : cases) {
        log.lines.clear();
        EXPECT_EQ(machine.run([&] { dos().runtimeError(c.number); }), c.number);
        EXPECT_EQ(log.lines, std::vector<std::string> { c.line });
    }
}

TEST_F(DosExitTest, RuntimeErrorInsideAHandlerStillRunsTheRestOfTheChain)
{
    g_exitLog.errorInB = 5;
    installAThenB();
    // The error raised in B replaces the halt's code 0 with 5, and A still runs after it.
    EXPECT_EQ(machine.run([] { dos().halt(0); }), 5);
    EXPECT_EQ(g_exitLog.order, "BA") << "each handler exactly once";
    EXPECT_EQ(log.lines, std::vector<std::string> { "Run-time error 5: file access denied" });
}

TEST_F(DosExitTest, HaltInsideAHandlerChangesTheExitCode)
{
    g_exitLog.haltInB = 9;
    installAThenB();
    // The later halt wins: B turns the exit code 103 into 9.
    EXPECT_EQ(machine.run([] { dos().runtimeError(103); }), 9);
    EXPECT_EQ(g_exitLog.order, "BA");
}

TEST(DosExitProcessTest, HaltEndsTheProcessAfterTheChain)
{
    // In this style the child process runs the test binary afresh up to the death test, rather
    // than going on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto body = [] {
        pc::ManualClock clock;
        pc::MachineConfig config;
        pc::Machine machine(clock, config);
        pc::setCurrentMachine(&machine);
        // The text on standard error is the only trace the parent can match, and it proves that
        // the handler ran before the process ended.
        dos().setExitProc([] { std::fputs("chain ran\n", stderr); });
        dos().halt(3);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(3), "chain ran");
}

TEST(DosProgramTest, CommandLineArgumentsAsGivenCutTo255)
{
    TestMachineOptions options;
    options.arguments = { "3", std::string(300, 'x'), "" };
    TestMachine machine(options);
    // The empty third argument still counts. Indexes past the count or below zero give an empty
    // string, not an error.
    EXPECT_EQ(dos().paramCount(), 3);
    EXPECT_EQ(dos().paramStr(1).str(), "3");
    EXPECT_EQ(dos().paramStr(2).str(), std::string(255, 'x'));
    EXPECT_EQ(dos().paramStr(3).str(), "");
    EXPECT_EQ(dos().paramStr(4).str(), "");
    EXPECT_EQ(dos().paramStr(-1).str(), "");
    EXPECT_FALSE(dos().paramStr(0).empty());
}

TEST(DosProgramTest, EnvironmentNamesMatchExactly)
{
    TestMachineOptions options;
    // An entry splits at its first equals sign, so EQ yields a=b; one without any sign yields
    // nothing.
    options.environment = { "PATH=C:\\DOS", "SYSTEM=C:\\BBS", "system=lower", "LONG=" + std::string(300, 'v'),
        "EMPTY=", "EQ=a=b", "NOVALUE" };
    TestMachine machine(options);
    EXPECT_EQ(dos().getEnv("SYSTEM").str(), "C:\\BBS");
    EXPECT_EQ(dos().getEnv("system").str(), "lower");
    EXPECT_EQ(dos().getEnv("System").str(), "");
    EXPECT_EQ(dos().getEnv("SYS").str(), "");
    EXPECT_EQ(dos().getEnv("LONG").str(), std::string(255, 'v'));
    EXPECT_EQ(dos().getEnv("EMPTY").str(), "");
    EXPECT_EQ(dos().getEnv("EQ").str(), "a=b");
    EXPECT_EQ(dos().getEnv("NOVALUE").str(), "");
}

class DosHeapTest : public ::testing::Test {
protected:
    static TestMachineOptions withHeap(std::size_t heapBytes)
    {
        TestMachineOptions options;
        options.heapBytes = heapBytes;
        return options;
    }

    TestMachine machine { withHeap(64) };
};

TEST_F(DosHeapTest, BlocksCountInEightByteUnitsAgainstTheBudget)
{
    void* small = dos().getMem(1);
    // One byte takes a whole unit of eight, which leaves 64 - 8 = 56.
    EXPECT_EQ(dos().memAvail(), 56u);
    void* rest = dos().getMem(56);
    EXPECT_EQ(dos().memAvail(), 0u);
    EXPECT_EQ(machine.run([] { dos().getMem(1); }), pc::runtimeError::heapOverflow);

    // The size given back is the size asked for, and it is rounded the same way: 1 returns 8
    // bytes.
    dos().freeMem(small, 1);
    EXPECT_EQ(dos().memAvail(), 8u);
    dos().freeMem(rest, 56);
    EXPECT_EQ(dos().memAvail(), 64u);
}

TEST_F(DosHeapTest, BlocksComeZeroFilled)
{
    auto* bytes = static_cast<unsigned char*>(dos().getMem(40));
    // Dirties the block, so memory reused without clearing would show in the next one.
    std::fill(bytes, bytes + 40, 0xAA);
    dos().freeMem(bytes, 40);
    bytes = static_cast<unsigned char*>(dos().getMem(40));
    EXPECT_TRUE(std::all_of(bytes, bytes + 40, [](unsigned char b) { return b == 0; }));
}

TEST_F(DosHeapTest, EmptyBlocksAndNullAreHarmless)
{
    void* empty = dos().getMem(0);
    EXPECT_EQ(dos().memAvail(), 64u);
    dos().freeMem(empty, 0);
    dos().freeMem(nullptr, 16);
    EXPECT_EQ(dos().memAvail(), 64u);
}

TEST_F(DosHeapTest, FreeingAForeignBlockIsInvalidPointer)
{
    int notFromTheHeap = 0;
    EXPECT_EQ(machine.run([&] { dos().freeMem(&notFromTheHeap, 4); }), pc::runtimeError::invalidPointer);
}

TEST(DosHeapLimitTest, BlocksAboveTheLargestSizeAreHeapOverflow)
{
    TestMachineOptions options;
    options.heapBytes = 1 << 20;
    TestMachine machine(options);
    void* largest = dos().getMem(pc::Dos::largestBlockBytes);
    EXPECT_NE(largest, nullptr);
    // The budget of 1 MiB still has room here, so it is the size of the single block that is
    // refused.
    EXPECT_EQ(machine.run([] { dos().getMem(pc::Dos::largestBlockBytes + 1); }), pc::runtimeError::heapOverflow);
    dos().freeMem(largest, pc::Dos::largestBlockBytes);
    EXPECT_EQ(dos().memAvail(), std::size_t { 1 } << 20);
}

} // namespace
