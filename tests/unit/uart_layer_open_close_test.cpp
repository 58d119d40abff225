/*
 * Tests how the UART layer recognises a chip, takes a port over and gives it back, on an emulated
 * PC whose registers, interrupt vectors, interrupt masks and DOS heap can be read directly. A test
 * usually prepares the chip or the port defaults, opens through the port table and compares the
 * machine with what it was before. The result of a call is read from the shared portStatus()
 * before the next call can replace it. Ports take registry slots and interrupt entries numbered
 * from 1, in the order they are opened, whatever their COM number.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pc/pc.h"
#include "serial/pic_registers.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"
#include "serial/uart_detect.h"
#include "serial/uart_interrupt.h"
#include "serial/uart_layer.h"
#include "serial/uart_registers.h"
#include "tests/unit/support/uart_layer_test_rig.h"

namespace {

using namespace serial::uart;
using serial::PortRecord;
using serial::portStatus;
using serial::portTable;
using serial::uartLayer;
using testing_support::UartCard;
using testing_support::UartRig;
using testing_support::UartRigOptions;

constexpr std::uint16_t com1Base = 0x3F8;
// The first interrupt controller puts IRQ 0 at vector 8, so IRQ 4 comes at 8 + 4 = 0x0C and IRQ 3
// at 0x0B.
constexpr std::uint8_t com1Vector = 0x0C;
// Bit n of a controller's mask register stands for its line n, and a set bit blocks the line: 1 <<
// 4 for IRQ 4.
constexpr std::uint8_t irq4Bit = 0x10;
constexpr std::uint8_t irq3Bit = 0x08;
constexpr std::uint8_t cascadeBit = serial::pic::cascadeMaskBit;
constexpr std::uint16_t masterMask = serial::pic::masterMaskPort;
constexpr std::uint16_t slaveMask = serial::pic::slaveMaskPort;

UartRigOptions rigWith(pc::UartModel model)
{
    UartRigOptions options;
    options.model = model;
    return options;
}

// One chip model with the type detectUart must give for it and the name uartTypeName must turn
// that type into.
struct DetectionCase {
    const char* name;
    pc::UartModel model;
    serial::UartType type;
    const char* typeName;
};

class UartDetection : public ::testing::TestWithParam<DetectionCase> { };

TEST_P(UartDetection, TellsEachModelApart)
{
    const DetectionCase& c = GetParam();
    UartRig rig(rigWith(c.model));
    serial::UartType type = serial::detectUart(com1Base, serial::PresenceCheck::check);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(serial::uartTypeName(type), c.typeName);
    // The second run works on the same chip without the presence check, so the answer may depend
    // neither on that check nor on what the first run left in the registers.
    EXPECT_EQ(serial::detectUart(com1Base, serial::PresenceCheck::skip), c.type);
    // Detection leaves FIFOs that were off off.
    EXPECT_EQ(rig.uartRegister(regInterruptId) & iirFifoMask, 0);
}

INSTANTIATE_TEST_SUITE_P(UartLayer, UartDetection,
    ::testing::Values(DetectionCase { "uart8250B", pc::UartModel::uart8250B, serial::uart8250B, "8250B" },
        DetectionCase { "uart16450", pc::UartModel::uart16450, serial::uart16450, "8250A/16450" },
        DetectionCase { "uart16550", pc::UartModel::uart16550, serial::uart16550, "16550" },
        DetectionCase { "uart16550A", pc::UartModel::uart16550A, serial::uart16550A, "16550A" }),
    testing_support::CaseName {});

// The rig's card sits at COM1, so nothing answers at 0x2F8. The type for no chip still has a
// printable name.
TEST(UartDetectionAtAnEmptySlot, FindsNoUart)
{
    UartRig rig;
    EXPECT_FALSE(serial::uartLooksPresent(0x2F8));
    EXPECT_EQ(serial::detectUart(0x2F8, serial::PresenceCheck::check), serial::uartNone);
    EXPECT_EQ(serial::uartTypeName(serial::uartNone), "No UART");
}

TEST(UartDetection16550A, LeavesFifosThatWereOnOnWithTheFourteenByteTrigger)
{
    UartRig rig;
    // The FIFOs start with the 1-byte trigger. The interrupt identification shows only that they
    // are on, not their trigger level; the level shows in RunAndCloseAsTheyWereFound, through the
    // number of characters an interrupt needs.
    rig.writeUartRegister(regFifoControl, fcrEnable | fcrTrigger1);
    EXPECT_EQ(serial::detectUart(com1Base, serial::PresenceCheck::check), serial::uart16550A);
    EXPECT_EQ(rig.uartRegister(regInterruptId) & iirFifoMask, iirFifo16550A);
}

// Answers like a UART whose IIR bits 7-6 read 01 once FIFO control C1h is written, which
// no member of the family does.
class OddFifoAnswer final : public pc::IoDevice {
public:
    // The odd answer needs exactly the enable bit with the 14-byte trigger as the last FIFO
    // control value. In 0x41 bits 7-6 are 01, and bit 0 says that no interrupt is pending. The
    // scratch register gives back what was written, because a chip without one would pass for an
    // 8250B.
    std::uint8_t ioRead(std::uint16_t port) override
    {
        switch (port - com1Base) {
        case regInterruptId:
            return m_fifoControl == (fcrEnable | fcrTrigger14) ? 0x41 : iirNoInterrupt;
        case regScratch:
            return m_scratch;
        default:
            return 0;
        }
    }
    // FIFO control and interrupt identification share one port: a write there lands in
    // m_fifoControl, and a read takes the regInterruptId case of ioRead.
    void ioWrite(std::uint16_t port, std::uint8_t value) override
    {
        if (port - com1Base == regFifoControl)
            m_fifoControl = value;
        if (port - com1Base == regScratch)
            m_scratch = value;
    }

private:
    std::uint8_t m_fifoControl = 0;
    std::uint8_t m_scratch = 0;
};

TEST(UartDetectionOfAnOddFifoAnswer, TakesItForA16550)
{
    UartRig rig;
    OddFifoAnswer device;
    rig.test.machine.io().claim(com1Base, 8, device);
    EXPECT_EQ(serial::detectUart(com1Base, serial::PresenceCheck::check), serial::uart16550);
    // The device is declared after the rig and is destroyed before it, so it must leave the rig's
    // I/O space first.
    rig.test.machine.io().release(device);
}

// The UART as a BIOS or an earlier program left it: 2400 baud, 7E1, DTR and RTS up.
void presetUart(UartRig& rig)
{
    // While the divisor latch bit is set, the first two registers are the divisor. 0x0030 is 48,
    // and 115200 / 48 = 2400 baud.
    rig.writeUartRegister(regLineControl, lcrDivisorLatch);
    rig.writeUartRegister(regDivisorLow, 0x30);
    rig.writeUartRegister(regDivisorHigh, 0x00);
    // 0x1A is 7 data bits (binary 10 in bits 1-0), one stop bit (bit 2 clear) and even parity
    // (bits 3 and 4). It also clears the divisor latch bit, which has to happen before the write
    // of IER below, as that register shares its port with the high divisor byte.
    rig.writeUartRegister(regLineControl, 0x1A);
    rig.writeUartRegister(regModemControl, mcrDtr | mcrRts);
    rig.writeUartRegister(regInterruptEnable, ierOff);
}

// Takes a picture of the machine before the open, for expectPutBack to compare with. The fixture
// doesn't close the port itself, so a test closes it before it calls expectPutBack.
class UartOpenClose : public ::testing::Test {
protected:
    UartOpenClose()
    {
        presetUart(rig);
        biosHandler = pc::getInterruptVector(com1Vector);
        maskBefore = rig.ioRead(masterMask);
        heapBefore = pc::dos().memAvail();
    }

    // Holds after a close and after a failed open alike. OUT2 must be off because it connects the
    // UART's interrupt to the controller on a PC. DTR and RTS are left to each test, since the
    // port's options decide their state.
    void expectPutBack()
    {
        EXPECT_EQ(rig.port, nullptr);
        EXPECT_EQ(pc::getInterruptVector(com1Vector), biosHandler);
        EXPECT_EQ(rig.ioRead(masterMask), maskBefore);
        EXPECT_EQ(rig.uartRegister(regModemControl) & mcrOut2, 0);
        EXPECT_EQ(pc::dos().memAvail(), heapBefore);
        EXPECT_EQ(serial::serialLibrary().portRegistry[1], nullptr);
        EXPECT_FALSE(uartLayer().interruptEntryInUse[1]);
    }

    UartRig rig;
    pc::InterruptHandler biosHandler = nullptr;
    std::uint8_t maskBefore = 0;
    std::size_t heapBefore = 0;
};

TEST_F(UartOpenClose, OpenTakesTheLineSettingsAndActivatesThePort)
{
    ASSERT_NE(biosHandler, nullptr);
    // The mask bit must be set beforehand, or the check below that the open cleared it would prove
    // nothing.
    ASSERT_NE(maskBefore & irq4Bit, 0) << "IRQ 4 starts masked, as the BIOS leaves it";
    rig.open();
    ASSERT_EQ(portStatus(), 0);
    ASSERT_NE(rig.port, nullptr);
    PortRecord& port = *rig.port;
    EXPECT_EQ(port.base, com1Base);
    EXPECT_EQ(port.irq, 4);
    EXPECT_EQ(port.vector, com1Vector);
    // These four values are read back from the preset chip: divisor 48 gives 2400 baud, and 0x1A
    // gives parity code 2 (even), 7 data bits and one stop bit.
    EXPECT_EQ(port.baud, 2400);
    EXPECT_EQ(port.parity, 2);
    EXPECT_EQ(port.dataBits, 7);
    EXPECT_EQ(port.stopBits, 1);
    // The record's LCR copy is 0 after a plain open, although the chip still holds 0x1A. A setLine
    // call stores a value in it.
    EXPECT_EQ(port.lcr, 0);
    EXPECT_EQ(port.mcr, mcrDtr | mcrRts | mcrOut2);
    EXPECT_EQ(port.options, serial::defaultPortOptions);
    EXPECT_EQ(port.ierValue, ierActive);
    EXPECT_FALSE(port.is8250B);
    EXPECT_EQ(port.registryIndex, 1);
    EXPECT_EQ(port.entryNumber, 1);
    EXPECT_EQ(serial::serialLibrary().portRegistry[1], rig.port);
    EXPECT_TRUE(uartLayer().interruptEntryInUse[1]);
    EXPECT_EQ(pc::getInterruptVector(com1Vector), &serial::interruptEntry1);
    EXPECT_EQ(rig.ioRead(masterMask), maskBefore & ~irq4Bit);
    EXPECT_EQ(rig.uartRegister(regInterruptEnable), ierActive);
    EXPECT_EQ(rig.uartRegister(regModemControl), mcrDtr | mcrRts | mcrOut2);
    // The port takes its memory from the DOS heap, so a leak shows as a lower memAvail in
    // expectPutBack.
    EXPECT_LT(pc::dos().memAvail(), heapBefore);
}

TEST_F(UartOpenClose, CloseWithTheDefaultOptionsRestoresTheUartAndDropsTheLines)
{
    rig.open();
    ASSERT_EQ(portStatus(), 0);
    // Moves the chip to divisor 6 and LCR 0x03. Without this change, a close that restored nothing
    // would pass the checks for 0x30 and 0x1A.
    serial::portTable().setLine(rig.port, 19200, 0, 8, 1);
    rig.close();
    EXPECT_EQ(portStatus(), 0);
    expectPutBack();
    EXPECT_EQ(rig.divisorLatch(), 0x30);
    EXPECT_EQ(rig.uartRegister(regLineControl), 0x1A);
    EXPECT_EQ(rig.uartRegister(regInterruptEnable), ierOff);
    // DTR and RTS were up before the open, so restoring alone would raise them again. The default
    // options drop them instead.
    EXPECT_EQ(rig.uartRegister(regModemControl), 0);
    EXPECT_FALSE(rig.line.dtr);
    EXPECT_FALSE(rig.line.rts);
}

TEST_F(UartOpenClose, CloseAfterTheDoorKitsSetUpLeavesDtrAndRtsRaised)
{
    // Clears the lines the fixture had raised, so that a raised DTR further down can't be left
    // over from the preset.
    rig.writeUartRegister(regModemControl, 0);
    rig.open();
    rig.keepLinesRaised();
    EXPECT_TRUE(rig.line.dtr);
    rig.close();
    expectPutBack();
    EXPECT_EQ(rig.uartRegister(regModemControl), mcrDtr | mcrRts);
    EXPECT_TRUE(rig.line.dtr);
    EXPECT_TRUE(rig.line.rts);
}

TEST_F(UartOpenClose, CloseOfANilPortDoesNothing)
{
    // A value other than 0 shows that closePort sets the status itself, even when it has no port
    // to close.
    portStatus() = 1;
    PortRecord* port = nullptr;
    portTable().closePort(port);
    EXPECT_EQ(portStatus(), 0);
    EXPECT_EQ(pc::dos().memAvail(), heapBefore);
}

TEST_F(UartOpenClose, ARunTimeErrorInTheSessionStillClosesThePort)
{
    // The session ends in the run-time error without a close of its own, so the vector, mask, heap
    // and registry slot can only be back in place if the exit path closed the port. DTR stays up
    // because keepLinesRaised was called before the error.
    std::optional<int> exitCode = rig.test.run([&] {
        rig.open();
        rig.keepLinesRaised();
        pc::dos().runtimeError(201);
    });
    EXPECT_EQ(exitCode, 201);
    EXPECT_EQ(serial::serialLibrary().portRegistry[1], nullptr);
    EXPECT_EQ(pc::getInterruptVector(com1Vector), biosHandler);
    EXPECT_EQ(rig.ioRead(masterMask), maskBefore);
    EXPECT_EQ(pc::dos().memAvail(), heapBefore);
    EXPECT_TRUE(rig.line.dtr);
}

TEST_F(UartOpenClose, DeactivateAndActivateMoveThePortWithoutFreeingIt)
{
    rig.open();
    // The heap is measured with the port open: the record and its buffers have to stay allocated
    // through both calls, unlike with a close.
    std::size_t heapOpen = pc::dos().memAvail();
    portTable().deactivatePort(rig.port, true);
    EXPECT_EQ(pc::getInterruptVector(com1Vector), biosHandler);
    EXPECT_EQ(rig.ioRead(masterMask), maskBefore);
    EXPECT_EQ(rig.uartRegister(regInterruptEnable), ierOff);
    EXPECT_EQ(rig.uartRegister(regModemControl) & mcrOut2, 0);
    portTable().activatePort(rig.port, true);
    EXPECT_EQ(pc::getInterruptVector(com1Vector), &serial::interruptEntry1);
    EXPECT_EQ(rig.ioRead(masterMask), maskBefore & ~irq4Bit);
    EXPECT_EQ(rig.uartRegister(regModemControl) & mcrOut2, mcrOut2);
    EXPECT_EQ(pc::dos().memAvail(), heapOpen);
    // Two characters arriving show that the vector, the mask and OUT2 work together again, beyond
    // having the right values.
    rig.receive({ 'o', 'k' });
    EXPECT_EQ(rig.takeReceived(), (std::vector<std::uint8_t> { 'o', 'k' }));
}

TEST_F(UartOpenClose, SaveAndRestorePortStateRoundTrip)
{
    rig.open();
    serial::UartSavedState state;
    // The state is taken after the open but before any line change, so it still holds the preset
    // 2400 baud and 7E1.
    portTable().savePortState(rig.port, state);
    EXPECT_EQ(state.lcr, 0x1A);
    EXPECT_EQ(state.divisorLow, 0x30);
    portTable().setLine(rig.port, 9600, 0, 8, 1);
    EXPECT_EQ(rig.divisorLatch(), 12);
    portTable().restorePortState(rig.port, state);
    EXPECT_EQ(rig.divisorLatch(), 0x30);
    EXPECT_EQ(rig.uartRegister(regLineControl), 0x1A);
    rig.close();
}

TEST_F(UartOpenClose, OpenWithLineSetsTheLineTheOptionsAndTheModemLines)
{
    // The options given here replace the defaults. 115200 / 38400 gives divisor 3, and LCR 0x07 is
    // 8 data bits (0x03) with two stop bits (0x04). The sizes 100 and 200 differ so that swapped
    // buffers would show.
    portTable().openPortWithLine(rig.port, 0, 38400, 0, 8, 2, 100, 200, serial::optRaiseLinesOnOpen);
    ASSERT_EQ(portStatus(), 0);
    EXPECT_EQ(rig.port->options, serial::optRaiseLinesOnOpen);
    EXPECT_EQ(rig.divisorLatch(), 3);
    EXPECT_EQ(rig.uartRegister(regLineControl), 0x07);
    EXPECT_EQ(rig.port->outSize, 200);
    EXPECT_TRUE(rig.line.dtr);
    EXPECT_TRUE(rig.line.rts);
    rig.close();
    // Neither restored nor dropped: only OUT2 goes.
    EXPECT_EQ(rig.uartRegister(regModemControl), mcrDtr | mcrRts);
    expectPutBack();
}

TEST_F(UartOpenClose, OpenWithLineWithoutRaisingDropsTheModemLines)
{
    // With no options the open lowers the DTR and RTS that the preset had raised, but OUT2 has to
    // be on, or no interrupt would reach the controller.
    portTable().openPortWithLine(rig.port, 0, 9600, 0, 8, 1, 100, 100, 0);
    ASSERT_EQ(portStatus(), 0);
    EXPECT_FALSE(rig.line.dtr);
    EXPECT_FALSE(rig.line.rts);
    EXPECT_EQ(rig.uartRegister(regModemControl), mcrOut2);
    rig.close();
}

TEST_F(UartOpenClose, OpenWithABadBaudRateGivesEverythingBack)
{
    // 109 lies just below the lowest accepted rate, 110. A refused open must leave no vector, mask
    // bit, registry slot or heap block behind.
    portTable().openPortWithLine(rig.port, 0, 109, 0, 8, 1, 100, 100, serial::optRaiseLinesOnOpen);
    EXPECT_EQ(portStatus(), 18903);
    expectPutBack();
}

struct FifoCase {
    const char* name;
    bool fifosOnBeforeOpen;
};

class UartFifosAsFound : public ::testing::TestWithParam<FifoCase> { };

// With the 14-byte trigger, 13 characters raise no interrupt while the clock stands still
// (no character time-out); the 14th brings them all. Without FIFOs each comes at once.
TEST_P(UartFifosAsFound, RunAndCloseAsTheyWereFound)
{
    const FifoCase& c = GetParam();
    UartRig rig;
    // This has to come before the open, which leaves the FIFOs as it finds them.
    if (c.fifosOnBeforeOpen)
        rig.writeUartRegister(regFifoControl, fcrEnable | fcrTrigger1);
    rig.open();
    ASSERT_EQ(portStatus(), 0);
    std::uint8_t fifoBits = c.fifosOnBeforeOpen ? iirFifo16550A : iirNoFifo;
    EXPECT_EQ(rig.uartRegister(regInterruptId) & iirFifoMask, fifoBits);
    rig.receive(std::vector<std::uint8_t>(13, 'x'));
    EXPECT_EQ(rig.port->inCount, c.fifosOnBeforeOpen ? 0 : 13);
    rig.receive({ 'y' });
    // Both cases end at 14: without FIFOs as 13 + 1 single characters, with them as one drain at
    // the trigger level.
    EXPECT_EQ(rig.port->inCount, 14);
    rig.close();
    EXPECT_EQ(rig.uartRegister(regInterruptId) & iirFifoMask, fifoBits);
}

INSTANTIATE_TEST_SUITE_P(UartLayer, UartFifosAsFound,
    ::testing::Values(FifoCase { "fifosOff", false }, FifoCase { "fifosOn", true }), testing_support::CaseName {});

TEST(UartOpenFifthPort, FailsWhileFourAreOpenAndSucceedsOnceOneCloses)
{
    UartRig rig;
    std::vector<std::unique_ptr<UartCard>> cards;
    const std::uint16_t bases[] = { 0x2F8, 0x3E8, 0x2E8, 0x4220 };
    const int irqs[] = { 3, 4, 3, 3 };
    // With the rig's own card at COM1 this makes five UARTs on two interrupt lines: IRQ 4 serves
    // two of them and IRQ 3 serves three.
    for (int card = 0; card < 4; ++card)
        cards.push_back(std::make_unique<UartCard>(rig.test, pc::UartModel::uart16550A, bases[card], irqs[card]));
    PortRecord* ports[5] = {};
    for (std::int8_t index = 0; index < 4; ++index) {
        portTable().openPort(ports[index], index, 100, 100);
        ASSERT_EQ(portStatus(), 0) << "COM" << index + 1;
        EXPECT_EQ(ports[index]->registryIndex, index + 1);
        EXPECT_EQ(ports[index]->entryNumber, index + 1);
    }
    std::size_t heapBefore = pc::dos().memAvail();
    // All four slots are taken. The refused open must leave the caller's pointer null and the heap
    // as it was.
    portTable().openPort(ports[4], 4, 100, 100);
    EXPECT_EQ(portStatus(), 2900);
    EXPECT_EQ(ports[4], nullptr);
    EXPECT_EQ(pc::dos().memAvail(), heapBefore);

    // Closing COM2 frees slot 2, and the fifth port takes just that slot and its entry. It uses
    // IRQ 3, so vector 0x0B now leads to interruptEntry2.
    portTable().closePort(ports[1]);
    portTable().openPort(ports[4], 4, 100, 100);
    ASSERT_EQ(portStatus(), 0);
    EXPECT_EQ(ports[4]->base, 0x4220);
    EXPECT_EQ(ports[4]->registryIndex, 2);
    EXPECT_EQ(ports[4]->entryNumber, 2);
    EXPECT_EQ(pc::getInterruptVector(0x0B), &serial::interruptEntry2);
    serial::closeAllPorts();
    for (PortRecord* entry : serial::serialLibrary().portRegistry)
        EXPECT_EQ(entry, nullptr);
}

TEST(UartOpenOnTheSlavePic, UnmasksTheLineAndTheCascadeAndEndsBothInterrupts)
{
    UartRigOptions options;
    options.irq = 10;
    UartRig rig(options);
    constexpr std::uint8_t irq10Vector = 0x72;
    constexpr std::uint8_t irq10Bit = 0x04;
    pc::InterruptHandler biosHandler = pc::getInterruptVector(irq10Vector);
    // Masks the cascade line first, so that finding it open later proves that the open cleared it.
    rig.ioWrite(masterMask, rig.ioRead(masterMask) | cascadeBit);
    std::uint8_t slaveBefore = rig.ioRead(slaveMask);
    ASSERT_NE(slaveBefore & irq10Bit, 0);
    portTable().setPortDefaults(0, 0, 10, irq10Vector);
    rig.open();
    ASSERT_EQ(portStatus(), 0);
    EXPECT_NE(rig.port->options & serial::optSlavePic, 0);
    EXPECT_EQ(rig.ioRead(slaveMask), slaveBefore & ~irq10Bit);
    EXPECT_EQ(rig.ioRead(masterMask) & cascadeBit, 0);
    EXPECT_EQ(pc::getInterruptVector(irq10Vector), &serial::interruptEntry1);
    // Each character is an interrupt of its own: without the end of interrupt at both
    // controllers the second would never arrive.
    rig.receive({ 'a', 'b', 'c' });
    EXPECT_EQ(rig.takeReceived(), (std::vector<std::uint8_t> { 'a', 'b', 'c' }));
    // Even a request to clear every option must keep optSlavePic, since the close that follows
    // still has to mask the line at the second controller.
    serial::clearPortOptions(rig.port, 0xFFFF);
    EXPECT_NE(rig.port->options & serial::optSlavePic, 0);
    rig.close();
    EXPECT_EQ(rig.ioRead(slaveMask), slaveBefore);
    // The cascade carries IRQ 8 to 15 together, so masking it again would also cut off other
    // devices there.
    EXPECT_EQ(rig.ioRead(masterMask) & cascadeBit, 0) << "the cascade line stays open";
    EXPECT_EQ(pc::getInterruptVector(irq10Vector), biosHandler);
}

TEST(UartOpenWithAnIrqNoControllerHas, FailsWithoutTouchingTheUart)
{
    UartRig rig;
    std::size_t heapBefore = pc::dos().memAvail();
    portTable().setPortDefaults(0, 0, 16, 0);
    int uartAccesses = 0;
    rig.test.machine.io().setTrace([&](std::uint16_t port, std::uint8_t, pc::IoDirection) {
        if (port >= com1Base && port < com1Base + 8)
            ++uartAccesses;
    });
    rig.open();
    rig.test.machine.io().setTrace(nullptr);
    EXPECT_EQ(portStatus(), 8906);
    EXPECT_EQ(rig.port, nullptr);
    EXPECT_EQ(uartAccesses, 0);
    EXPECT_EQ(pc::dos().memAvail(), heapBefore);
}

// setPortDefaults takes any IRQ; a later activation keeps the line the port has when the
// table names one that neither controller has.
TEST(UartActivateAfterTheTableChanged, KeepsTheLineWhenTheNewOneDoesNotExist)
{
    UartRig rig;
    rig.open();
    // The table changes while the port is open. The port stays on IRQ 4 through the deactivation
    // and activation, receives on it, and masks that same line when it closes.
    portTable().setPortDefaults(0, 0, 16, 0);
    portTable().deactivatePort(rig.port, false);
    portTable().activatePort(rig.port, false);
    EXPECT_EQ(rig.port->irq, 4);
    EXPECT_EQ(rig.ioRead(masterMask) & irq4Bit, 0);
    rig.receive({ 'k' });
    EXPECT_EQ(rig.takeReceived(), (std::vector<std::uint8_t> { 'k' }));
    rig.close();
    EXPECT_NE(rig.ioRead(masterMask) & irq4Bit, 0);
}

TEST(UartOpenCom3OnAPs2, UsesThePs2AddressWhateverTheDefaultsSay)
{
    UartRigOptions options;
    options.base = 0x3220;
    options.irq = 3;
    options.machineModel = pc::MachineModel::ps2;
    UartRig rig(options);
    // These defaults are deliberately wrong for a PS/2, whose COM3 is at 0x3220 on IRQ 3. The open
    // must use the machine's own values, including vector 0x0B.
    portTable().setPortDefaults(2, 0x3E8, 4, com1Vector);
    std::uint8_t maskBefore = rig.ioRead(masterMask);
    rig.open(2);
    ASSERT_EQ(portStatus(), 0);
    EXPECT_EQ(rig.port->base, 0x3220);
    EXPECT_EQ(rig.port->irq, 3);
    EXPECT_EQ(rig.port->vector, 0x0B);
    // COM3 gets entry 1 here because it is the first port opened.
    EXPECT_EQ(pc::getInterruptVector(0x0B), &serial::interruptEntry1);
    EXPECT_EQ(rig.ioRead(masterMask), maskBefore & ~irq3Bit);
    rig.close();
}

TEST(UartOpen8250B, MarksThePort)
{
    UartRig rig(rigWith(pc::UartModel::uart8250B));
    rig.open();
    ASSERT_EQ(portStatus(), 0);
    // The mark matters to the interrupt routine, which doesn't rewrite IER on this model after its
    // end of interrupt.
    EXPECT_TRUE(rig.port->is8250B);
    rig.close();
}

} // namespace
