/*
 * Checks which addresses, IRQs and vectors the serial layer holds for its COM ports, how they
 * change, and how an open is refused. The tests build a TestMachine before touching the library,
 * because the layer works on the machine that exists at that moment. Calls go through portTable(),
 * and their outcome is read from portStatus() and from the tables in uartLayer(). Both are shared
 * state, so a test that must show something stayed unchanged copies it before the call.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "pc/pc.h"
#include "serial/port_table.h"
#include "serial/uart_layer.h"
#include "tests/unit/support/test_machine.h"
#include "tests/unit/support/uart_layer_test_rig.h"

namespace {

using serial::PortRecord;
using serial::portStatus;
using serial::portTable;
using serial::uartLayer;
using testing_support::machineOfModel;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

// Port indexes count from 0 and select the entry in the layer's tables directly.
constexpr std::int8_t com1 = 0;
constexpr std::int8_t com3 = 2;
constexpr std::int8_t com4 = 3;

using TableWords = std::array<std::uintptr_t, sizeof(serial::PortDispatchTable) / sizeof(std::uintptr_t)>;

// The table is compared as plain words, so an entry the installation forgot is reported by its
// position. The defaults must be captured before installUartLayer() runs, since both calls write
// the same table.
TEST(UartLayerInstall, ReplacesEveryEntryOfTheTable)
{
    TestMachine test;
    serial::resetUartLayer();
    serial::installPortDefaults();
    auto defaults = std::bit_cast<TableWords>(portTable());
    serial::installUartLayer();
    auto installed = std::bit_cast<TableWords>(portTable());
    // Pins the table's size: an entry added to PortDispatchTable fails here until the number is
    // raised with it.
    ASSERT_EQ(defaults.size(), 29u);
    for (std::size_t entry = 0; entry < defaults.size(); ++entry) {
        EXPECT_NE(installed[entry], defaults[entry]) << "entry " << entry;
        EXPECT_NE(installed[entry], 0u) << "entry " << entry;
    }
    // Interrupt entries are numbered from 1 up to and including interruptEntryCount, so the loop
    // starts at 1.
    for (int k = 1; k <= serial::interruptEntryCount; ++k) {
        EXPECT_NE(uartLayer().interruptEntries[k], nullptr);
        EXPECT_FALSE(uartLayer().interruptEntryInUse[k]);
    }
}

struct DefaultsCase {
    const char* name;
    std::int8_t portIndex;
    std::uint16_t base;
    std::uint8_t irq;
    std::uint8_t vector;
    // These describe COM2 even when portIndex names another port, so an ignored index must leave
    // 2F8h, 3 and 0Bh.
    std::uint16_t expectedBase; // COM2's table entries afterwards
    std::uint8_t expectedIrq;
    std::uint8_t expectedVector;
};

class UartPortDefaults : public ::testing::TestWithParam<DefaultsCase> { };

// Zero means "keep what the table has", separately for base, IRQ and vector. An index outside 0 to
// 7 changes nothing, yet still ends with status 0.
TEST_P(UartPortDefaults, ReplaceOnlyNonZeroValuesOfAValidIndex)
{
    const DefaultsCase& c = GetParam();
    TestMachine test;
    testing_support::startSerialLibrary();
    // This has to be a copy. A reference would follow the change and the loop below would compare
    // the layer with itself.
    auto before = uartLayer();
    // A stale nonzero status proves that setPortDefaults() itself writes the 0, also when it
    // ignores the index.
    portStatus() = 1234;
    portTable().setPortDefaults(c.portIndex, c.base, c.irq, c.vector);
    EXPECT_EQ(portStatus(), 0);
    const serial::UartLayer& after = uartLayer();
    EXPECT_EQ(after.comBaseTable[1], c.expectedBase);
    EXPECT_EQ(after.comIrqTable[1], c.expectedIrq);
    EXPECT_EQ(after.comVectorTable[1], c.expectedVector);
    for (int index = 0; index < serial::comPortCount; ++index) {
        if (index == 1)
            continue;
        EXPECT_EQ(after.comBaseTable[index], before.comBaseTable[index]);
        EXPECT_EQ(after.comIrqTable[index], before.comIrqTable[index]);
        EXPECT_EQ(after.comVectorTable[index], before.comVectorTable[index]);
    }
}

// In "onlyTheIrq" the values 0, 7, 0 turn COM2's 2F8h, 3, 0Bh into 2F8h, 7, 0Bh. The indexes -1
// and 8 lie just outside the valid range on either side.
INSTANTIATE_TEST_SUITE_P(UartLayer, UartPortDefaults,
    ::testing::Values(DefaultsCase { "allReplaced", 1, 0x2E0, 5, 0x0D, 0x2E0, 5, 0x0D },
        DefaultsCase { "zeroesKeepTheTable", 1, 0, 0, 0, 0x2F8, 3, 0x0B },
        DefaultsCase { "onlyTheIrq", 1, 0, 7, 0, 0x2F8, 7, 0x0B },
        DefaultsCase { "indexBelowCom1Ignored", -1, 0x2E0, 5, 0x0D, 0x2F8, 3, 0x0B },
        DefaultsCase { "indexAboveCom8Ignored", 8, 0x2E0, 5, 0x0D, 0x2F8, 3, 0x0B }),
    testing_support::CaseName {});

TEST(UartLayerTables, HoldTheStandardComPorts)
{
    TestMachine test;
    testing_support::startSerialLibrary();
    const serial::UartLayer& layer = uartLayer();
    EXPECT_EQ(layer.comBaseTable,
        (std::array<std::uint16_t, 8> { 0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228 }));
    EXPECT_EQ(layer.comIrqTable, (std::array<std::uint8_t, 8> { 4, 3, 4, 3, 3, 3, 3, 3 }));
    // A vector is the IRQ plus 8, as the BIOS maps the first interrupt controller: IRQ 4 gives 0Ch
    // and IRQ 3 gives 0Bh.
    EXPECT_EQ(layer.comVectorTable, (std::array<std::uint8_t, 8> { 0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B }));
    EXPECT_EQ(layer.com34Layout, serial::com34ByMachine);
}

struct ModelCase {
    const char* name;
    std::uint8_t modelByte; // at F000:FFFE and in the configuration table
    std::uint8_t submodel;
    bool ps2;
};

class UartMachineModelBytes : public ::testing::TestWithParam<ModelCase> { };

// The bytes are poked after the machine is built, so they replace the ones its model brought
// along, and isPs2Machine() must read them when called.
TEST_P(UartMachineModelBytes, DecideWhetherTheMachineIsAPs2)
{
    const ModelCase& c = GetParam();
    TestMachine test;
    constexpr std::uint16_t configSegment = pc::Bios::configTableSegment;
    constexpr std::uint16_t configOffset = pc::Bios::configTableOffset;
    pc::pokeByte(0xF000, 0xFFFE, c.modelByte);
    // The table opens with a two-byte length, which puts the model at offset 2 and the submodel at
    // offset 3.
    pc::pokeByte(configSegment, configOffset + 2, c.modelByte);
    pc::pokeByte(configSegment, configOffset + 3, c.submodel);
    EXPECT_EQ(serial::isPs2Machine(), c.ps2);
}

// For model FCh the submodel decides: 03h is still an AT and 04h is a PS/2. Model F8h counts as a
// PS/2 with submodel 00h but not with 80h, where bit 7 is set.
INSTANTIATE_TEST_SUITE_P(UartLayer, UartMachineModelBytes,
    ::testing::Values(ModelCase { "at", 0xFC, 0x01, false }, ModelCase { "atLastSubmodel", 0xFC, 0x03, false },
        ModelCase { "ps2Model50", 0xFC, 0x04, true }, ModelCase { "ps2Model80", 0xF8, 0x00, true },
        ModelCase { "submodelBit7", 0xF8, 0x80, false }, ModelCase { "xtHasNoConfiguration", 0xFE, 0x00, false },
        ModelCase { "pcJr", 0xFD, 0x00, false }),
    testing_support::CaseName {});

// The inner block destroys the first machine before the second is built, so the two do not exist
// together.
TEST(UartLayerMachineModel, FollowsTheBiosConfiguration)
{
    {
        TestMachine test(machineOfModel(pc::MachineModel::at));
        EXPECT_FALSE(serial::isPs2Machine());
    }
    TestMachine test(machineOfModel(pc::MachineModel::ps2));
    EXPECT_TRUE(serial::isPs2Machine());
}

struct LayoutCase {
    const char* name;
    pc::MachineModel model;
    std::uint8_t com34Layout;
    std::int8_t portIndex;
    std::uint16_t expectedBase;
    std::uint8_t expectedIrq;
    std::uint8_t expectedVector;
};

class UartCom34Layouts : public ::testing::TestWithParam<LayoutCase> { };

// The layout is written when the port is opened, before any UART is looked for, so an open
// that finds no UART shows it as well.
TEST_P(UartCom34Layouts, ReplaceWhatSetPortDefaultsStored)
{
    const LayoutCase& c = GetParam();
    TestMachine test(machineOfModel(c.model));
    testing_support::startSerialLibrary();
    // Set after startSerialLibrary(), which leaves com34ByMachine in this field.
    uartLayer().com34Layout = c.com34Layout;
    // These values occur in no layout, so what the table holds after the open tells whether a
    // layout was written over them.
    portTable().setPortDefaults(c.portIndex, 0x1230, 9, 0x71);
    PortRecord* port = nullptr;
    portTable().openPort(port, c.portIndex, 100, 100);
    EXPECT_EQ(portStatus(), serial::portStatusCode::noUart);
    EXPECT_EQ(uartLayer().comBaseTable[c.portIndex], c.expectedBase);
    EXPECT_EQ(uartLayer().comIrqTable[c.portIndex], c.expectedIrq);
    EXPECT_EQ(uartLayer().comVectorTable[c.portIndex], c.expectedVector);
}

// With com34ByMachine the model chooses: COM3 becomes 3220h on a PS/2 and 3E8h on an AT. The two
// fixed settings override the model, while the value 3 leaves 1230h, 9 and 71h in place. COM1 is
// not touched by any layout.
INSTANTIATE_TEST_SUITE_P(UartLayer, UartCom34Layouts,
    ::testing::Values(LayoutCase { "com3OnPs2", pc::MachineModel::ps2, serial::com34ByMachine, com3, 0x3220, 3, 0x0B },
        LayoutCase { "com4OnPs2", pc::MachineModel::ps2, serial::com34ByMachine, com4, 0x3228, 3, 0x0B },
        LayoutCase { "com3OnAt", pc::MachineModel::at, serial::com34ByMachine, com3, 0x3E8, 4, 0x0C },
        LayoutCase { "com4OnAt", pc::MachineModel::at, serial::com34ByMachine, com4, 0x2E8, 3, 0x0B },
        LayoutCase { "alwaysPs2", pc::MachineModel::at, serial::com34Ps2, com3, 0x3220, 3, 0x0B },
        LayoutCase { "alwaysStandard", pc::MachineModel::ps2, serial::com34Standard, com3, 0x3E8, 4, 0x0C },
        LayoutCase { "otherValueKeepsTheTables", pc::MachineModel::ps2, 3, com3, 0x1230, 9, 0x71 },
        LayoutCase { "com1HasOneLayout", pc::MachineModel::ps2, serial::com34ByMachine, com1, 0x1230, 9, 0x71 }),
    testing_support::CaseName {});

struct RefusedOpenCase {
    const char* name;
    std::int8_t portIndex;
    // Both buffer sizes must lie between 10 and 65521. Sizes 9 and 65522 give 8901, while 10 and
    // 65521 pass the size check and fail later with 8906.
    std::uint16_t inSize;
    std::uint16_t outSize;
    std::uint16_t status;
};

class UartRefusedOpens : public ::testing::TestWithParam<RefusedOpenCase> { };

TEST_P(UartRefusedOpens, LeaveThePortNilAndTheHeapAsItWas)
{
    const RefusedOpenCase& c = GetParam();
    TestMachine test;
    testing_support::startSerialLibrary();
    // Measured after the library has started, so that only memory kept by the failed open can make
    // a difference.
    std::size_t heapBefore = pc::dos().memAvail();
    auto tablesBefore = uartLayer();
    PortRecord dummy;
    // Starts out non-null, so the null expected below must have been stored by openPort().
    PortRecord* port = &dummy;
    portTable().openPort(port, c.portIndex, c.inSize, c.outSize);
    EXPECT_EQ(portStatus(), c.status);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(pc::dos().memAvail(), heapBefore);
    EXPECT_EQ(uartLayer().comBaseTable, tablesBefore.comBaseTable);
    for (PortRecord* entry : serial::serialLibrary().portRegistry)
        EXPECT_EQ(entry, nullptr);
}

// COM1 has no UART on this machine: its address reads FFh.
INSTANTIATE_TEST_SUITE_P(UartLayer, UartRefusedOpens,
    ::testing::Values(RefusedOpenCase { "receiveBufferTooSmall", com1, 9, 100, 8901 },
        RefusedOpenCase { "sendBufferTooSmall", com1, 100, 9, 8901 },
        RefusedOpenCase { "receiveBufferTooLarge", com1, 65522, 100, 8901 },
        RefusedOpenCase { "sendBufferTooLarge", com1, 100, 65522, 8901 },
        RefusedOpenCase { "noUartAtTheAddress", com1, 100, 100, 8906 },
        RefusedOpenCase { "smallestBuffersNoUart", com1, 10, 10, 8906 },
        RefusedOpenCase { "largestBuffersNoUart", com1, 65521, 65521, 8906 },
        RefusedOpenCase { "indexBelowCom1", -1, 100, 100, 8906 },
        RefusedOpenCase { "indexAboveCom8", 8, 100, 100, 8906 },
        RefusedOpenCase { "largestIndex", 127, 100, 100, 8906 }),
    testing_support::CaseName {});

// The heap never gives nil: an open it cannot serve ends the program.
TEST(UartOpenOnAnExhaustedHeap, EndsWithRunTimeError203)
{
    TestMachineOptions options;
    // Too small for the open below: its send buffer alone asks for 4096 bytes.
    options.heapBytes = 3000;
    TestMachine test(options);
    testing_support::startSerialLibrary();
    PortRecord* port = nullptr;
    // The result holds a value only if the program ended inside the call. An openPort() that
    // returned normally would leave it empty, which does not equal 203.
    std::optional<int> exitCode = test.run([&] { portTable().openPort(port, com1, 2148, 4096); });
    EXPECT_EQ(exitCode, 203);
    EXPECT_EQ(port, nullptr);
}

} // namespace
