/*
 * Checks the serial dispatch table and the library state around it: the default entries, error
 * reporting, the exit handler that closes open ports, and the range and heap helpers.
 * installPortDefaults() is the common start, as it fills the table, empties the port registry and
 * puts closeAllPorts at the head of the exit chain. Tests that end the program do so inside
 * test.run(), which hands back the exit code so that the effects can be examined afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/pc.h"
#include "serial/port_table.h"
#include "tests/unit/support/case_names.h"
#include "tests/unit/support/test_machine.h"

namespace {

using namespace serial;
using testing_support::TestMachine;

struct PortTableFixture : ::testing::Test {
    // The machine is a member, so it exists before this body runs and installs the exit handler on
    // it.
    PortTableFixture() { installPortDefaults(); }
    TestMachine test;
};

TEST_F(PortTableFixture, NotOpenDefaultsReportNoDeviceLayerAndWriteNothing)
{
    PortRecord record;
    // Reset before each call, so that the code found afterwards comes from that call and not from
    // an earlier one.
    portStatus() = 0;
    EXPECT_FALSE(portTable().charReady(&record));
    EXPECT_EQ(portStatus(), portStatusCode::noDeviceLayer);

    portStatus() = 0;
    std::uint8_t ch = 'x';
    portTable().getChar(&record, ch);
    EXPECT_EQ(ch, 'x');
    EXPECT_EQ(portStatus(), portStatusCode::noDeviceLayer);

    portStatus() = 0;
    PortRecord* port = nullptr;
    portTable().openPort(port, 0, 1000, 1000);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(portStatus(), portStatusCode::noDeviceLayer);

    portStatus() = 0;
    std::uint16_t inFree = 7, outFree = 7, inUsed = 7, outUsed = 7;
    portTable().bufferCounts(&record, inFree, outFree, inUsed, outUsed);
    // The four sevens still add up to 28, so the default has left the counts as they were.
    EXPECT_EQ(inFree + outFree + inUsed + outUsed, 28);
    EXPECT_EQ(portStatus(), portStatusCode::noDeviceLayer);

    portStatus() = 0;
    EXPECT_EQ(portTable().getModemStatus(&record), 0);
    EXPECT_EQ(portStatus(), portStatusCode::noDeviceLayer);
}

TEST_F(PortTableFixture, EveryEntryButTheErrorReportHoldsADefault)
{
    const PortDispatchTable& table = portTable();
    // This entry stays null after the install, so whoever needs error reports has to fill it in.
    EXPECT_EQ(table.reportPortError, nullptr);
    EXPECT_NE(table.openPortWithLine, nullptr);
    EXPECT_NE(table.setPortDefaults, nullptr);
    EXPECT_NE(table.restorePortState, nullptr);
    EXPECT_NE(table.readLineStatus, nullptr);
    EXPECT_NE(table.flushBuffers, nullptr);
}

std::vector<std::uint16_t> g_codesSeen;
std::uint16_t g_statusSeen = 0;

// Keeps the code and the status as they stand during the call. The status already holds the code
// by then, so an error procedure may read either. The data pointer is the record's errorData, here
// a counter of calls.
void recordingErrorProc(void* data, std::uint16_t& code)
{
    g_codesSeen.push_back(code);
    g_statusSeen = portStatus();
    *static_cast<int*>(data) += 1;
    code = 1; // must not reach PortStatus
}

struct ReportCase {
    std::uint16_t code;
    bool plainStatusCodes;
    std::uint16_t statusAfter;
};

class ReportPortError : public PortTableFixture, public ::testing::WithParamInterface<ReportCase> { };

TEST_P(ReportPortError, LeavesTheReportedOrThePlainCode)
{
    PortRecord record;
    record.errorProc = noErrorProc;
    record.plainStatusCodes = GetParam().plainStatusCodes;
    reportPortError(&record, GetParam().code);
    EXPECT_EQ(portStatus(), GetParam().statusAfter);
}

// A plain record gets the code less 10000, so 12922 becomes 2922. A code such as 2900, which is
// below the offset already, passes unchanged.
INSTANTIATE_TEST_SUITE_P(Codes, ReportPortError,
    ::testing::Values(ReportCase { 12922, false, 12922 }, ReportCase { 12922, true, 2922 },
        ReportCase { 18903, true, 8903 }, ReportCase { 12923, false, 12923 }, ReportCase { 2900, true, 2900 }),
    testing_support::CaseNamedBy {
        [](const ReportCase& c) { return std::to_string(c.code) + (c.plainStatusCodes ? "plain" : "asReported"); } });

TEST_F(PortTableFixture, ErrorProcSeesTheCodeButCannotChangeTheStatus)
{
    g_codesSeen.clear();
    int calls = 0;
    PortRecord record;
    record.errorProc = recordingErrorProc;
    record.errorData = &calls;
    reportPortError(&record, 12901);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(g_codesSeen, std::vector<std::uint16_t> { 12901 });
    EXPECT_EQ(g_statusSeen, 12901);
    EXPECT_EQ(portStatus(), 12901);
}

int g_previousHandlerRuns = 0;
void previousHandler()
{
    ++g_previousHandlerRuns;
}

std::vector<PortRecord**> g_closedEntries;
void recordingClose(PortRecord*& port)
{
    // Keeps the address of the entry and not the record's, so a test can tell which registry slot
    // was handed over. A copy of the pointer would not show that.
    g_closedEntries.push_back(&port);
    port = nullptr;
}

struct ExitChainFixture : ::testing::Test {
    ExitChainFixture()
    {
        g_previousHandlerRuns = 0;
        g_closedEntries.clear();
        // Must be set before the install, which remembers the handler it finds and passes control
        // on to it once the ports are closed.
        pc::dos().setExitProc(previousHandler);
        installPortDefaults();
    }
    TestMachine test;
};

TEST_F(ExitChainFixture, WithNoPortOpenTheChainGoesOnToThePreviousHandler)
{
    EXPECT_EQ(pc::dos().exitProc(), closeAllPorts);
    EXPECT_EQ(test.run([] { pc::dos().halt(0); }), 0);
    EXPECT_EQ(g_previousHandlerRuns, 1);
    EXPECT_TRUE(g_closedEntries.empty());
}

TEST_F(ExitChainFixture, PortsStillOpenAreClosedThroughTheirRegistryEntries)
{
    PortRecord first, second;
    first.closeProc = recordingClose;
    second.closeProc = recordingClose;
    auto& registry = serialLibrary().portRegistry;
    // Two slots far apart, to show that the whole registry is searched and that it is walked
    // upwards.
    registry[3] = &first;
    registry[36] = &second;
    // A run-time error goes down the same exit chain as a normal halt, and its code survives the
    // closing of the ports.
    EXPECT_EQ(test.run([] { pc::dos().runtimeError(pc::dosError::accessDenied); }), pc::dosError::accessDenied);
    ASSERT_EQ(g_closedEntries.size(), 2u);
    EXPECT_EQ(g_closedEntries[0], &registry[3]);
    EXPECT_EQ(g_closedEntries[1], &registry[36]);
    EXPECT_EQ(registry[3], nullptr);
    EXPECT_EQ(registry[36], nullptr);
    EXPECT_EQ(g_previousHandlerRuns, 1);
}

TEST_F(PortTableFixture, InstallEmptiesTheRegistry)
{
    PortRecord record;
    serialLibrary().portRegistry[1] = &record;
    installPortDefaults();
    for (PortRecord* entry : serialLibrary().portRegistry)
        EXPECT_EQ(entry, nullptr);
}

struct RangeCase {
    std::uint16_t value;
    bool inside;
};

class InRange : public ::testing::TestWithParam<RangeCase> { };

TEST_P(InRange, BuffersFrom10To65521)
{
    // Both bounds belong to the range: 10 and 65521 pass, 9 and 65522 do not.
    EXPECT_EQ(inRange(GetParam().value, 10, 65521), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Bounds, InRange,
    ::testing::Values(RangeCase { 10, true }, RangeCase { 65521, true }, RangeCase { 9, false },
        RangeCase { 65522, false }, RangeCase { 0, false }, RangeCase { 1000, true }),
    testing_support::CaseNamedBy { [](const RangeCase& c) { return std::to_string(c.value); } });

TEST_F(PortTableFixture, AllocatedBlocksComeFromTheHeapAndGoBack)
{
    std::size_t before = pc::dos().memAvail();
    void* block = nullptr;
    ASSERT_TRUE(tryAlloc(block, 1000));
    EXPECT_NE(block, nullptr);
    // At most, not exactly, since the heap may take more than the 1000 bytes asked for. After the
    // release the figure must match to the byte.
    EXPECT_LE(pc::dos().memAvail(), before - 1000);
    freeAndNil(block, 1000);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(pc::dos().memAvail(), before);
    freeAndNil(block, 1000); // nil: nothing to give back
    EXPECT_EQ(pc::dos().memAvail(), before);
}

TEST(PortTableHeap, ExhaustedHeapEndsWithRunTimeError203)
{
    testing_support::TestMachineOptions options;
    // Less than the 5000 bytes asked for below. The failure ends the program from within
    // tryAlloc(), so a caller gets no false result to handle in this case.
    options.heapBytes = 4000;
    TestMachine test(options);
    installPortDefaults();
    void* block = nullptr;
    EXPECT_EQ(test.run([&] { tryAlloc(block, 5000); }), pc::runtimeError::heapOverflow);
}

} // namespace
