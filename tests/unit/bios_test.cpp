#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/memory.h"

namespace {

struct BiosFixture {
    explicit BiosFixture(pc::BiosConfig config = {})
        : bios(memory, clock, config)
    {
        bios.powerOn();
    }

    std::uint16_t cell(int column, int row) const
    {
        return memory.read16(bios.textSegment(), static_cast<std::uint16_t>(((row - 1) * 80 + column - 1) * 2));
    }
    pc::Registers call(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0)
    {
        pc::Registers regs;
        regs.ax = ax;
        regs.bx = bx;
        regs.cx = cx;
        regs.dx = dx;
        bios.videoService(regs);
        return regs;
    }

    pc::Memory memory;
    pc::ManualClock clock { 100 };
    pc::Bios bios;
};

TEST(BiosTest, PowerOnLeavesABlankScreenAndTheCursorAtTheTopLeft)
{
    BiosFixture colour;
    EXPECT_EQ(colour.bios.videoMode(), 3);
    EXPECT_EQ(colour.bios.textSegment(), pc::colourTextSegment);
    EXPECT_EQ(colour.cell(1, 1), 0x0720);
    EXPECT_EQ(colour.cell(80, 25), 0x0720);
    EXPECT_EQ(colour.bios.cursorColumn(), 0);
    EXPECT_EQ(colour.bios.cursorRow(), 0);
    EXPECT_TRUE(colour.bios.cursorVisible());

    BiosFixture mono({ pc::VideoAdapter::mda, 25, pc::MachineModel::at });
    EXPECT_EQ(mono.bios.videoMode(), 7);
    EXPECT_EQ(mono.bios.textSegment(), pc::monoTextSegment);
}

TEST(BiosTest, EachAdapterAnswersOnlyItsOwnQueries)
{
    struct Case {
        pc::VideoAdapter adapter;
        bool answersStateSize, answersAddressing, answersEgaInfo;
    };
    const Case cases[] = {
        { pc::VideoAdapter::vga, true, true, true },
        { pc::VideoAdapter::mcga, false, true, false },
        { pc::VideoAdapter::ega, false, false, true },
        { pc::VideoAdapter::cga, false, false, false },
        { pc::VideoAdapter::mda, false, false, false },
    };
    for (const Case& c : cases) {
        BiosFixture fixture({ c.adapter, 25, pc::MachineModel::at });
        EXPECT_EQ(fixture.call(0x1C00, 0, 0xFFFF).al() == 0x1C, c.answersStateSize);
        EXPECT_EQ(fixture.call(0x1200, 0x0032).al() == 0x12, c.answersAddressing);
        pc::Registers info = fixture.call(0x1200, 0xFF10, 0xFFFF);
        EXPECT_EQ(info.cx != 0xFFFF, c.answersEgaInfo);
        if (c.answersEgaInfo) {
            EXPECT_EQ(info.bh(), 0);
        }
    }
}

TEST(BiosTest, TeletypeWrapsAndScrollsAtTheBottom)
{
    BiosFixture fixture;
    fixture.call(0x0200, 0, 0, 0x184F); // row 25, column 80
    fixture.call(0x0E41);
    EXPECT_EQ(fixture.cell(80, 24) & 0xFF, 'A'); // scrolled up one row
    EXPECT_EQ(fixture.bios.cursorRow(), 24);
    EXPECT_EQ(fixture.bios.cursorColumn(), 0);
    fixture.call(0x0E07);
    EXPECT_EQ(fixture.bios.bellCount(), 1u);
}

TEST(BiosTest, ScrollUpBlanksTheNewRowsInTheGivenAttribute)
{
    BiosFixture fixture;
    fixture.call(0x0200, 0, 0, 0x0100); // row 2
    fixture.call(0x0E42);
    fixture.call(0x0601, 0x1E00, 0x0000, 0x184F);
    EXPECT_EQ(fixture.cell(1, 1), 0x0742);
    EXPECT_EQ(fixture.cell(1, 25), 0x1E20);
}

TEST(BiosTest, KeyboardBufferHoldsFifteenKeysInOrder)
{
    BiosFixture fixture;
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(fixture.bios.pushKey(static_cast<std::uint8_t>('a' + i), 0x1E));
    EXPECT_FALSE(fixture.bios.pushKey('z', 0x2C));
    pc::Registers check;
    check.setAh(0x01);
    fixture.bios.keyboardService(check);
    EXPECT_FALSE(check.zero);
    EXPECT_EQ(check.al(), 'a');
    for (int i = 0; i < 15; ++i) {
        pc::Registers read;
        fixture.bios.keyboardService(read);
        EXPECT_EQ(read.al(), 'a' + i);
        EXPECT_EQ(read.ah(), 0x1E);
    }
    check.setAh(0x01);
    fixture.bios.keyboardService(check);
    EXPECT_TRUE(check.zero);
}

TEST(BiosTest, TheKeyboardIdIsThatOfAnEnhancedKeyboardOrNoneWithoutOne)
{
    for (bool attached : { true, false }) {
        SCOPED_TRACE(attached);
        BiosFixture fixture(pc::BiosConfig { .keyboardAttached = attached });
        pc::Registers id;
        id.setAh(0x0A);
        id.bx = 0xFFFF;
        fixture.bios.keyboardService(id);
        EXPECT_EQ(id.bx, attached ? 0x41AB : 0x0000);
    }
}

TEST(BiosTest, TickCountFollowsTheClockAndFlagsMidnight)
{
    BiosFixture fixture;
    fixture.clock.setTicks(pc::ticksPerDay - 2);
    fixture.bios.refreshTickCount();
    EXPECT_EQ(fixture.memory.read32(pc::bda::segment, pc::bda::tickCount), pc::ticksPerDay - 2);
    EXPECT_EQ(fixture.memory.read8(pc::bda::segment, pc::bda::midnightFlag), 0);
    fixture.clock.advanceTicks(5);
    fixture.bios.refreshTickCount();
    EXPECT_EQ(fixture.memory.read32(pc::bda::segment, pc::bda::tickCount), 3u);
    EXPECT_EQ(fixture.memory.read8(pc::bda::segment, pc::bda::midnightFlag), 1);
}

// The wall clock is set mid-session: summer time, an NTP correction, by hand.
TEST(BiosTest, AStepOfTheWallClockNeverMovesTheTickCount)
{
    using std::chrono::hours;
    using std::chrono::minutes;
    struct Case {
        const char* what;
        std::uint32_t startTicks;
        pc::Nanoseconds step;
    };
    const Case cases[] = {
        { "back one hour", 100000, -hours(1) },
        { "forward one hour", 100000, hours(1) },
        { "back over midnight", 100, -hours(1) },
        { "forward over midnight", pc::ticksPerDay - 2000, hours(1) },
        { "back a quarter of an hour and a little", 500000, -(minutes(15) + std::chrono::milliseconds(7)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::Memory memory;
        pc::ManualClock clock(c.startTicks);
        pc::Bios bios(memory, clock, {});
        bios.powerOn();
        clock.advanceTicks(500);
        clock.stepWallClock(c.step);
        clock.advanceTicks(500);
        bios.refreshTickCount();
        EXPECT_EQ(memory.read32(pc::bda::segment, pc::bda::tickCount), c.startTicks + 1000);
        EXPECT_EQ(memory.read8(pc::bda::segment, pc::bda::midnightFlag), 0);
    }
}

TEST(BiosTest, TheCountWrapsAfterADaysTicksOfTheTimerAndFlagsMidnight)
{
    struct Case {
        const char* what;
        std::uint32_t startTicks;
        pc::Nanoseconds wallStep;
        std::uint32_t ticksPassed;
        std::uint32_t expectedCount;
        std::uint8_t expectedFlag;
    };
    const Case cases[] = {
        { "up to the day's last tick", pc::ticksPerDay - 10, {}, 9, pc::ticksPerDay - 1, 0 },
        { "just past midnight", pc::ticksPerDay - 10, {}, 10, 0, 1 },
        // The wall clock says two hours to midnight; the timer passes it all the same.
        { "with the wall clock set back", pc::ticksPerDay - 100, -std::chrono::hours(2), 150, 50, 1 },
        { "a whole day and more between two reads", 1000, {}, pc::ticksPerDay + 10, 1010, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::Memory memory;
        pc::ManualClock clock(c.startTicks);
        pc::Bios bios(memory, clock, {});
        bios.powerOn();
        clock.stepWallClock(c.wallStep);
        clock.advanceTicks(c.ticksPassed);
        bios.refreshTickCount();
        EXPECT_EQ(memory.read32(pc::bda::segment, pc::bda::tickCount), c.expectedCount);
        EXPECT_EQ(memory.read8(pc::bda::segment, pc::bda::midnightFlag), c.expectedFlag);
    }
}

TEST(BiosTest, ConfigurationTableTellsAnAtFromAPs2)
{
    for (auto model : { pc::MachineModel::at, pc::MachineModel::ps2 }) {
        BiosFixture fixture({ pc::VideoAdapter::vga, 25, model });
        pc::Registers regs;
        regs.setAh(0xC0);
        fixture.bios.systemService(regs);
        EXPECT_FALSE(regs.carry);
        std::uint8_t modelByte = fixture.memory.read8(regs.es, static_cast<std::uint16_t>(regs.bx + 2));
        EXPECT_EQ(modelByte, model == pc::MachineModel::ps2 ? 0xF8 : 0xFC);
        EXPECT_EQ(fixture.memory.read8(pc::biosSegment, pc::modelByteOffset), modelByte);
    }
}

} // namespace
