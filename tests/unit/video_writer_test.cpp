/*
 * Runs the console text writer against an emulated PC and inspects the resulting video memory and
 * port traffic. The console and interrupt calls take no machine argument, so each test creates its
 * TestMachine first and keeps it alive while it calls them. Tests that depend on a chosen adapter
 * or mode set it up before videoInit, then check what was detected or where text landed. The snow
 * tests also hook port I/O to relate reads of status port 0x3DA to stores on the screen.
 */
#include <gtest/gtest.h>

#include "console/video_writer.h"
#include "pc/memory.h"
#include "pc/pc.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::TestMachine;
using testing_support::TestMachineOptions;

TestMachineOptions withAdapter(pc::VideoAdapter adapter)
{
    TestMachineOptions options;
    options.bios.video = adapter;
    return options;
}

// The mode is only eight bits wide, so assigning it to AX leaves AH zero: mode 7 gives AX =
// 0x0007.
void setVideoMode(std::uint8_t mode)
{
    pc::Registers regs;
    regs.ax = mode; // AH = 00h: set mode
    pc::callInterrupt(0x10, regs);
}

TEST(VideoWriterTest, FindsEachAdapterAndChecksForSnowOnlyOnTheCga)
{
    struct Case {
        pc::VideoAdapter configured;
        console::VideoAdapter found;
        std::uint16_t segment;
        bool snowCheck;
    };
    const Case cases[] = {
        { pc::VideoAdapter::vga, console::adapterVga, 0xB800, false },
        { pc::VideoAdapter::mcga, console::adapterMcga, 0xB800, false },
        { pc::VideoAdapter::ega, console::adapterEga, 0xB800, false },
        { pc::VideoAdapter::cga, console::adapterCga, 0xB800, true },
        { pc::VideoAdapter::mda, console::adapterMda, 0xB000, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.configured));
        TestMachine machine(withAdapter(c.configured));
        console::videoInit();
        EXPECT_EQ(console::videoAdapter(), c.found);
        EXPECT_EQ(console::videoSegment(), c.segment);
        EXPECT_EQ(console::snowCheck(), c.snowCheck);
    }
}

TEST(VideoWriterTest, ModeSevenUsesMonochromeMemoryWhateverTheAdapter)
{
    for (pc::VideoAdapter adapter : { pc::VideoAdapter::vga, pc::VideoAdapter::ega }) {
        SCOPED_TRACE(static_cast<int>(adapter));
        TestMachine machine(withAdapter(adapter));
        // The mode must be set before videoInit, which is expected to pick the segment from it.
        setVideoMode(7);
        console::videoInit();
        EXPECT_EQ(console::videoSegment(), pc::monoTextSegment);
        // An EGA on a monochrome monitor in mode 7 is still an EGA.
        EXPECT_EQ(
            console::videoAdapter(), adapter == pc::VideoAdapter::vga ? console::adapterVga : console::adapterEga);
        EXPECT_FALSE(console::snowCheck());
    }
}

TEST(VideoWriterTest, TextPastColumnEightyRunsOnIntoTheNextRow)
{
    TestMachine machine;
    // Rows and columns count from 1. With 80 cells a row, row 2 column 79 is cell 158, so the
    // three letters fill cells 158 to 160, and cell 160 is row 3 column 1.
    console::videoPutString("abc", 2, 79, 0x1E);
    EXPECT_EQ(machine.charAt(79, 2), 'a');
    EXPECT_EQ(machine.charAt(80, 2), 'b');
    EXPECT_EQ(machine.charAt(1, 3), 'c');
    EXPECT_EQ(machine.attributeAt(1, 3), 0x1E);
    EXPECT_EQ(machine.charAt(2, 3), ' ');
    EXPECT_EQ(machine.attributeAt(2, 3), 0x07);
    EXPECT_EQ(machine.charAt(78, 2), ' ');
}

TEST(VideoWriterTest, EmptyTextAndRowOrColumnZeroStoreNothing)
{
    TestMachine machine;
    // Copying all of memory catches a stray store anywhere, not just on the visible screen.
    std::vector<std::uint8_t> before(machine.machine.memory().bytes().begin(), machine.machine.memory().bytes().end());
    console::videoPutString("", 1, 1, 0x4F);
    console::videoPutString("x", 0, 5, 0x4F);
    console::videoPutString("x", 5, 0, 0x4F);
    std::vector<std::uint8_t> after(machine.machine.memory().bytes().begin(), machine.machine.memory().bytes().end());
    EXPECT_TRUE(before == after);
}

TEST(VideoWriterTest, MonochromeTextGoesToSegmentB000)
{
    TestMachine machine(withAdapter(pc::VideoAdapter::mda));
    console::videoInit();
    console::videoPutString("M", 1, 1, 0x70);
    // A cell is the character byte followed by its attribute, so the little-endian word is 0x70
    // above 0x4D, the code of 'M'.
    EXPECT_EQ(pc::peekWord(0xB000, 0), 0x704D);
    EXPECT_EQ(machine.charAt(1, 1), 'M');
}

TEST(VideoWriterTest, OnTheCgaEveryStoreWaitsForARetrace)
{
    TestMachine machine(withAdapter(pc::VideoAdapter::cga));
    console::videoInit();
    // Counts the target cells that are no longer blank, so it works only because "snow" contains
    // no space.
    auto cellsStored = [&machine] {
        int stored = 0;
        for (int column = 10; column <= 13; ++column)
            stored += machine.charAt(column, 10) != ' ';
        return stored;
    };
    struct StatusRead {
        bool retrace;
        int storedBefore;
    };
    std::vector<StatusRead> reads;
    // Each status read records bit 0 of the value and how many cells were already filled at that
    // moment.
    machine.machine.io().setTrace([&](std::uint16_t port, std::uint8_t value, pc::IoDirection direction) {
        if (port == 0x3DA && direction == pc::IoDirection::read)
            reads.push_back({ (value & 0x01) != 0, cellsStored() });
    });
    console::videoPutString("snow", 10, 10, 0x07);
    // The hook refers to locals that are destroyed before the machine, so it is removed once the
    // text is written.
    machine.machine.io().setTrace({});
    EXPECT_EQ(machine.screenRow(10).substr(9, 4), "snow");
    // This closing entry exposes stores made after the last real read. Its own retrace flag is
    // never examined, because the loop stops one entry short.
    reads.push_back({ false, cellsStored() });
    // A cell may only have been stored right after a read that found the beam in a retrace.
    ASSERT_GE(reads.size(), 5u);
    // If the count rises from 1 to 2 between entries k and k + 1, the store followed read k, so
    // that read must have seen the retrace bit.
    for (std::size_t k = 0; k + 1 < reads.size(); ++k) {
        if (reads[k + 1].storedBefore > reads[k].storedBefore) {
            EXPECT_TRUE(reads[k].retrace) << "store after read " << k;
        }
    }
}

TEST(VideoWriterTest, WithoutSnowCheckTheStatusPortIsNeverRead)
{
    TestMachine machine;
    console::videoInit();
    int reads = 0;
    // Either direction counts here, so even a write to the port would fail the test.
    machine.machine.io().setTrace([&](std::uint16_t port, std::uint8_t, pc::IoDirection) {
        if (port == 0x3DA)
            ++reads;
    });
    console::videoPutString("fast", 1, 1, 0x07);
    machine.machine.io().setTrace({});
    EXPECT_EQ(reads, 0);
}

} // namespace
