/*
 * Drives an emulated pair of cascaded 8259 interrupt controllers through their I/O ports and
 * request lines, and checks which vector each acknowledge delivers. A raised line becomes a
 * pending request, the acknowledge moves it into service, and an end of interrupt written to the
 * command port lets blocked levels through. The PicTest cases use the controllers alone on a bus,
 * where the test itself plays the processor. The PicMachineTest cases use a whole machine, where
 * interruptWindow() delivers the interrupt and handlers send the end of interrupt.
 */
#include <gtest/gtest.h>

#include <optional>

#include "pc/io_bus.h"
#include "pc/pic_pair.h"
#include "pc/pic_registers.h"
#include "tests/unit/support/test_machine.h"

namespace {

constexpr std::uint16_t masterCommand = 0x20;
constexpr std::uint16_t masterData = 0x21;
constexpr std::uint16_t slaveCommand = 0xA0;
constexpr std::uint16_t slaveData = 0xA1;
constexpr std::uint8_t eoi = 0x20;
constexpr std::uint8_t readIrr = 0x0A;
constexpr std::uint8_t readIsr = 0x0B;
constexpr std::uint8_t pollCommand = 0x0C;
// What acknowledge() gives when no request may be delivered, be it masked, blocked by a level in
// service or absent.
constexpr std::optional<std::uint8_t> none = std::nullopt;

// The two controllers on their own bus, driven as a program and the devices would.
struct Pics {
    Pics() { pics.attachTo(bus); }

    void raise(int irq) { pics.irqLine(irq).setLevel(true); }
    void lower(int irq) { pics.irqLine(irq).setLevel(false); }
    std::optional<std::uint8_t> acknowledge() { return pics.acknowledge(); }
    void unmaskAll()
    {
        bus.write(masterData, 0x00);
        bus.write(slaveData, 0x00);
    }
    // The write selects what the next read of the same port returns, and the selection outlasts
    // the call. With pollCommand the read also changes state, because it puts the reported level
    // in service.
    std::uint8_t readRegister(std::uint16_t commandPort, std::uint8_t which)
    {
        bus.write(commandPort, which);
        return bus.read(commandPort);
    }
    std::uint8_t masterIsr() { return readRegister(masterCommand, readIsr); }
    std::uint8_t slaveIsr() { return readRegister(slaveCommand, readIsr); }
    void endInterrupt(std::uint16_t commandPort) { bus.write(commandPort, eoi); }
    // ICW1 to ICW4 to the master, cascaded, as a program reprograms it.
    void initialiseMaster(std::uint8_t icw1, std::uint8_t vectorBase, std::uint8_t icw4)
    {
        // The order is fixed: ICW1 on the command port opens the sequence, and the next three
        // writes to the data port are then taken as ICW2, ICW3 and ICW4 instead of as masks. The
        // 0x04 is a bit map that puts the slave on input 2. ICW4 is expected because callers set
        // bit 0 of icw1.
        bus.write(masterCommand, icw1);
        bus.write(masterData, vectorBase);
        bus.write(masterData, 0x04);
        bus.write(masterData, icw4);
    }

    // Declared before the controllers, so the bus is destroyed after them.
    pc::IoBus bus;
    pc::PicPair pics;
};

TEST(PicTest, StartsAsTheBiosLeavesIt)
{
    Pics p;
    // A set bit masks its line: 0xF8 leaves IRQ 0 to 2 open on the master, and 0xFD leaves IRQ 9
    // open on the slave. That is why IRQ 8 below is never delivered.
    EXPECT_EQ(p.bus.read(masterData), 0xF8);
    EXPECT_EQ(p.bus.read(slaveData), 0xFD);
    p.raise(0);
    EXPECT_EQ(p.acknowledge(), 0x08);
    p.raise(8);
    EXPECT_EQ(p.acknowledge(), none);
    p.raise(9);
    EXPECT_EQ(p.acknowledge(), none); // blocked behind IRQ 0 in service
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.acknowledge(), 0x71);
}

TEST(PicTest, ARequestThatArrivesWhileMaskedStaysPending)
{
    Pics p;
    p.raise(4);
    EXPECT_EQ(p.acknowledge(), none);
    EXPECT_EQ(p.readRegister(masterCommand, readIrr), 0x10);
    // Clears bit 4 of the starting mask 0xF8. The line is not raised again, so the delivery comes
    // from the edge remembered while it was masked; the vector is 0x08 + 4.
    p.bus.write(masterData, 0xE8);
    EXPECT_EQ(p.acknowledge(), 0x0C);
    EXPECT_EQ(p.readRegister(masterCommand, readIrr), 0x00);
    EXPECT_EQ(p.masterIsr(), 0x10);
}

TEST(PicTest, FixedPriorityNestsHigherLevelsAndEoiEndsTheHighestInService)
{
    Pics p;
    p.unmaskAll();
    p.raise(4);
    p.raise(3);
    p.raise(1);
    EXPECT_EQ(p.acknowledge(), 0x09);
    // IRQ 3 and 4 are pending but rank below IRQ 1, which is in service; IRQ 0 ranks above it and
    // may nest.
    EXPECT_EQ(p.acknowledge(), none);
    p.raise(0);
    EXPECT_EQ(p.acknowledge(), 0x08);
    EXPECT_EQ(p.masterIsr(), 0x03);
    // Bits 0 and 1 are in service. The non-specific command ends the higher ranking one, so 0x03
    // becomes 0x02, and IRQ 1 goes on blocking 3 and 4 until the second command.
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.masterIsr(), 0x02);
    EXPECT_EQ(p.acknowledge(), none);
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.acknowledge(), 0x0B);
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.acknowledge(), 0x0C);
}

TEST(PicTest, ASlaveRequestGoesInServiceOnBothControllersInTheSlotOfIrq2)
{
    Pics p;
    p.unmaskAll();
    p.raise(10);
    // IRQ 10 is input 2 of the slave, hence 0x70 + 2. The slave hangs on input 2 of the master as
    // well, so both in-service registers read 0x04.
    EXPECT_EQ(p.acknowledge(), 0x72);
    EXPECT_EQ(p.masterIsr(), 0x04);
    EXPECT_EQ(p.slaveIsr(), 0x04);
    p.raise(3);
    p.raise(8);
    // IRQ 3 ranks below the slot of IRQ 2; IRQ 8 ranks above IRQ 10 but waits for the
    // master's end of interrupt.
    EXPECT_EQ(p.acknowledge(), none);
    p.endInterrupt(slaveCommand);
    EXPECT_EQ(p.acknowledge(), none);
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.acknowledge(), 0x70);
    p.endInterrupt(slaveCommand);
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.acknowledge(), 0x0B);
}

TEST(PicTest, ALevelThatStaysHighIsNotRequestedTwiceWithoutANewEdge)
{
    Pics p;
    p.unmaskAll();
    p.raise(5);
    EXPECT_EQ(p.acknowledge(), 0x0D);
    p.endInterrupt(masterCommand);
    // The line is already high, so this makes no edge. It takes the lower() and raise() that
    // follow to make a new request.
    p.raise(5);
    EXPECT_EQ(p.acknowledge(), none);
    p.lower(5);
    p.raise(5);
    EXPECT_EQ(p.acknowledge(), 0x0D);
}

TEST(PicTest, ARequestWithdrawnBeforeTheAcknowledgeIsNotDelivered)
{
    Pics p;
    p.unmaskAll();
    p.raise(6);
    p.lower(6);
    EXPECT_EQ(p.readRegister(masterCommand, readIrr), 0x00);
    EXPECT_EQ(p.acknowledge(), none);
}

TEST(PicTest, Ocw3ChoosesWhatTheCommandPortReadsUntilChangedAgain)
{
    Pics p;
    p.unmaskAll();
    p.raise(1);
    p.raise(7);
    EXPECT_EQ(p.acknowledge(), 0x09);
    p.bus.write(masterCommand, readIsr);
    EXPECT_EQ(p.bus.read(masterCommand), 0x02);
    EXPECT_EQ(p.bus.read(masterCommand), 0x02);
    // The data port gives the mask whatever OCW3 has selected for the command port.
    EXPECT_EQ(p.bus.read(masterData), 0x00);
    p.bus.write(masterCommand, readIrr);
    // IRQ 1 left the request register when it was acknowledged, so just bit 7 remains.
    EXPECT_EQ(p.bus.read(masterCommand), 0x80);
}

TEST(PicTest, ThePollCommandActsAsTheAcknowledge)
{
    Pics p;
    p.unmaskAll();
    p.raise(5);
    EXPECT_EQ(p.readRegister(masterCommand, pollCommand), pc::pollRequestBit | 5);
    EXPECT_EQ(p.masterIsr(), 0x20);
    // The first poll put IRQ 5 in service and nothing else is pending, so the request bit is
    // clear.
    EXPECT_EQ(p.readRegister(masterCommand, pollCommand), 0x00);
}

TEST(PicTest, SpecificEoiAndSetPriorityCommands)
{
    Pics p;
    p.unmaskAll();
    p.raise(4);
    EXPECT_EQ(p.acknowledge(), 0x0C);
    p.raise(1);
    EXPECT_EQ(p.acknowledge(), 0x09);
    // Ends IRQ 4 although IRQ 1 ranks higher and is in service too; a non-specific command would
    // have ended IRQ 1.
    p.bus.write(masterCommand, pc::ocw2SpecificEoi | 4);
    EXPECT_EQ(p.masterIsr(), 0x02);
    p.bus.write(masterCommand, pc::ocw2SpecificEoi | 1);
    // IRQ 3 lowest makes IRQ 4 the highest.
    p.bus.write(masterCommand, pc::ocw2SetPriority | 3);
    p.raise(3);
    // IRQ 4 has stayed high since its first delivery, so it needs a fresh edge. With 3 and 4 both
    // pending, the vector 0x0C shows that the rotated order is in force, as IRQ 3 would win in the
    // fixed one.
    p.lower(4);
    p.raise(4);
    EXPECT_EQ(p.acknowledge(), 0x0C);
}

// After a set-priority command the order starts after the lowest level and wraps round:
// a level in service blocks the levels after it in that order, and the non-specific EOI
// ends the first in service in it.
TEST(PicTest, RotatedPriorityWrapsRoundForRequestsAndEndsOfInterrupt)
{
    Pics p;
    p.unmaskAll();
    p.bus.write(masterCommand, pc::ocw2SetPriority | 5); // order 6 7 0 1 2 3 4 5
    p.raise(1);
    p.raise(7);
    EXPECT_EQ(p.acknowledge(), 0x0F);
    // Level 0 would beat level 7 in the fixed order, but here it comes after it and has to wait.
    p.raise(0);
    EXPECT_EQ(p.acknowledge(), none);
    p.raise(6);
    EXPECT_EQ(p.acknowledge(), 0x0E);
    EXPECT_EQ(p.masterIsr(), 0xC0);
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.masterIsr(), 0x80);
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.acknowledge(), 0x08);
    EXPECT_EQ(p.acknowledge(), none);
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.acknowledge(), 0x09);
}

TEST(PicTest, SpecialMaskModeLetsLowerLevelsPastAMaskedLevelInService)
{
    Pics p;
    p.unmaskAll();
    p.raise(3);
    EXPECT_EQ(p.acknowledge(), 0x0B);
    p.raise(5);
    EXPECT_EQ(p.acknowledge(), none);
    // Masking the level in service is not enough by itself.
    p.bus.write(masterData, 0x08);
    EXPECT_EQ(p.acknowledge(), none);
    // In special mask mode a masked level in service no longer blocks those below it, so IRQ 5
    // passes while IRQ 3 stays in service: 0x28 is bits 3 and 5.
    p.bus.write(masterCommand, pc::ocw3Marker | pc::ocw3EnableSpecialMask | pc::ocw3SpecialMask);
    EXPECT_EQ(p.acknowledge(), 0x0D);
    EXPECT_EQ(p.masterIsr(), 0x28);
}

TEST(PicTest, SpecialFullyNestedModeLetsTheSlavesHigherRequestsThrough)
{
    Pics p;
    p.bus.write(masterCommand, pc::icw1Marker | pc::icw1NeedsIcw4);
    p.bus.write(masterData, 0x08);
    p.bus.write(masterData, 0x04);
    p.bus.write(masterData, pc::icw4Mode8086 | pc::icw4SpecialFullyNested);
    p.unmaskAll();
    p.raise(10);
    EXPECT_EQ(p.acknowledge(), 0x72);
    // The master's input 2 is in service, and still the slave's IRQ 8 comes through;
    // the master's own lower levels wait.
    p.raise(3);
    p.raise(8);
    EXPECT_EQ(p.acknowledge(), 0x70);
    EXPECT_EQ(p.acknowledge(), none);
    // Bits 0 and 2: IRQ 8 nested over IRQ 10 with no end of interrupt sent in between.
    EXPECT_EQ(p.slaveIsr(), 0x05);
}

TEST(PicTest, InitialisationSetsTheVectorBaseAndClearsTheMask)
{
    Pics p;
    // The 0x11 asks for edge triggering, a cascade and an ICW4. Vectors now start at 0x50, so IRQ
    // 3 arrives as 0x53.
    p.initialiseMaster(0x11, 0x50, 0x01);
    EXPECT_EQ(p.bus.read(masterData), 0x00);
    p.raise(3);
    EXPECT_EQ(p.acknowledge(), 0x53);
    EXPECT_EQ(p.masterIsr(), 0x08);
}

TEST(PicTest, AutomaticEoiLeavesNothingInService)
{
    Pics p;
    // Bit 1 of ICW4 turns on automatic end of interrupt. IRQ 7 can then follow IRQ 6 though no
    // command was written between them.
    p.initialiseMaster(0x11, 0x08, 0x03);
    p.raise(6);
    EXPECT_EQ(p.acknowledge(), 0x0E);
    EXPECT_EQ(p.masterIsr(), 0x00);
    p.raise(7);
    EXPECT_EQ(p.acknowledge(), 0x0F);
}

TEST(PicTest, LevelTriggeredRequestsRepeatWhileTheLineStaysHigh)
{
    Pics p;
    // Bit 3 of ICW1, set in 0x19, selects level triggering. A high line then counts as a request
    // again as soon as its level leaves service, with no new edge.
    p.initialiseMaster(0x19, 0x08, 0x01);
    p.raise(5);
    EXPECT_EQ(p.acknowledge(), 0x0D);
    EXPECT_EQ(p.acknowledge(), none);
    p.endInterrupt(masterCommand);
    EXPECT_EQ(p.acknowledge(), 0x0D);
}

TEST(PicTest, TheBusIrq2ArrivesAsIrq9)
{
    Pics p;
    p.raise(2);
    EXPECT_EQ(p.acknowledge(), 0x71);
}

// The BIOS's handlers on the machine's own controllers.

int g_irq3Handled = 0;
int g_irq2Handled = 0;

// Replaces the BIOS handler at its vector, so it has to send the end of interrupt itself.
void irq3Handler()
{
    ++g_irq3Handled;
    pc::currentMachine().out(masterCommand, eoi);
}

void irq2Handler()
{
    ++g_irq2Handled;
    // Ends the master alone. The test then finds the slave clear too, so the BIOS has ended that
    // one on the way to INT 0Ah.
    pc::currentMachine().out(masterCommand, eoi);
}

struct MachinePics {
    MachinePics()
    {
        // Handlers are plain functions and count in globals, which would otherwise carry over from
        // one test to the next.
        g_irq3Handled = 0;
        g_irq2Handled = 0;
    }
    std::uint8_t inService(std::uint16_t commandPort)
    {
        machine().out(commandPort, readIsr);
        return machine().in(commandPort);
    }
    pc::Machine& machine() { return test.machine; }

    testing_support::TestMachine test;
};

TEST(PicMachineTest, AnUnclaimedIrqIsEndedByTheBiosSoLowerLinesStillArrive)
{
    MachinePics m;
    m.machine().irqLine(1).setLevel(true);
    m.machine().interruptWindow();
    EXPECT_EQ(m.inService(masterCommand), 0x00);
    m.machine().cpu().setVector(0x0B, irq3Handler);
    // Opens IRQ 3, which 0xF8 keeps masked. Had IRQ 1 been left in service above, IRQ 3 would be
    // blocked and the count would stay 0.
    m.machine().out(masterData, 0xF0);
    m.machine().irqLine(3).setLevel(true);
    m.machine().interruptWindow();
    EXPECT_EQ(g_irq3Handled, 1);
}

TEST(PicMachineTest, AnUnclaimedSlaveIrqIsEndedOnBothControllers)
{
    MachinePics m;
    // Clears bit 4, the slave's input for IRQ 12.
    m.machine().out(slaveData, 0xEF);
    m.machine().irqLine(12).setLevel(true);
    m.machine().interruptWindow();
    EXPECT_EQ(m.inService(slaveCommand), 0x00);
    EXPECT_EQ(m.inService(masterCommand), 0x00);
}

TEST(PicMachineTest, TheBiosHandsIrq2OnToInt0Ah)
{
    MachinePics m;
    m.machine().cpu().setVector(0x0A, irq2Handler);
    m.machine().irqLine(2).setLevel(true);
    m.machine().interruptWindow();
    EXPECT_EQ(g_irq2Handled, 1);
    EXPECT_EQ(m.inService(slaveCommand), 0x00);
    EXPECT_EQ(m.inService(masterCommand), 0x00);
}

} // namespace
