/*
 * Drives the emulated DOS through two behaviours: the date that follows the tick count, and the
 * creation of files that must be new. The date cases each start a machine just before midnight and
 * move its manual clock on. The file case works on a temporary directory mounted as drive C.
 */
#include <gtest/gtest.h>

#include "pc/dos.h"
#include "tests/unit/support/temp_dir.h"
#include "tests/unit/support/test_machine.h"

namespace {

using testing_support::TempDir;
using testing_support::TestMachine;
using testing_support::TestMachineOptions;

// A day has 1573040 ticks, so every case starts ten ticks short of midnight.
constexpr std::uint32_t ticksBeforeMidnight = 1573040 - 10;

TEST(DosDateTest, TheDateMovesOnADayAtEachMidnightTheTickCountPasses)
{
    struct Case {
        pc::DosDate start;
        std::uint32_t midnights;
        pc::DosDate today;
    };
    const Case cases[] = {
        { { 2027, 1, 5 }, 0, { 2027, 1, 5 } },
        { { 2027, 1, 5 }, 1, { 2027, 1, 6 } },
        { { 2026, 12, 31 }, 1, { 2027, 1, 1 } },
        { { 2028, 2, 28 }, 1, { 2028, 2, 29 } },
        { { 2027, 2, 28 }, 1, { 2027, 3, 1 } },
        { { 2027, 1, 30 }, 3, { 2027, 2, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start.year) + "-" + std::to_string(c.start.month) + "-"
            + std::to_string(c.start.day) + " + " + std::to_string(c.midnights));
        TestMachineOptions options;
        options.startDate = c.start;
        options.startTicks = ticksBeforeMidnight;
        TestMachine machine(options);
        // Twenty ticks end ten past the first midnight, and each further one takes a whole day:
        // three midnights need 20 + 2 * 1573040 = 3146100 ticks.
        if (c.midnights > 0)
            machine.clock.advanceTicks(20 + (c.midnights - 1) * 1573040);
        EXPECT_EQ(machine.machine.dos().date(), c.today);
    }
}

TEST(DosCreateNewTest, ANewFileIsCreatedOnlyWhereNoneIsAndNothingIsCut)
{
    TempDir drive;
    drive.writeFile("THERE.TXT", "kept");
    TestMachineOptions options;
    options.drives['C'] = drive.str();
    TestMachine machine(options);
    pc::Dos& dos = machine.machine.dos();
    std::uint16_t handle = 0;
    // The refusal must come before any truncation, which the kept text proves.
    EXPECT_EQ(dos.createNew("C:\\THERE.TXT", handle), pc::dosError::fileExists);
    EXPECT_EQ(drive.readText("THERE.TXT"), "kept");
    ASSERT_EQ(dos.createNew("C:\\NEW.TXT", handle), pc::dosError::none);
    std::uint16_t written = 0;
    EXPECT_EQ(dos.write(handle, "x", 1, written), pc::dosError::none);
    EXPECT_EQ(dos.close(handle), pc::dosError::none);
    EXPECT_EQ(drive.readText("NEW.TXT"), "x");
    EXPECT_EQ(dos.createNew("C:\\NODIR\\NEW.TXT", handle), pc::dosError::pathNotFound);
}

} // namespace
