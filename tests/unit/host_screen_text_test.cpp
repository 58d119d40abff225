#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/sysop/screen_text.h"
#include "pc/bios.h"
#include "pc/memory.h"

namespace {

struct Screen {
    Screen()
        : bios(memory, clock, pc::BiosConfig {})
    {
        bios.powerOn();
    }

    void put(int column, int row, std::uint8_t character, std::uint8_t attribute)
    {
        auto offset = static_cast<std::uint16_t>(((row - 1) * 80 + column - 1) * 2);
        memory.write8(pc::colourTextSegment, offset, character);
        memory.write8(pc::colourTextSegment, static_cast<std::uint16_t>(offset + 1), attribute);
    }
    std::string row(int number, host::ColourDepth depth) const
    {
        std::string text = host::screenAsSgrText(host::TextPage(memory, bios), depth);
        std::size_t start = 0;
        for (int i = 1; i < number; ++i)
            start = text.find('\n', start) + 1;
        return text.substr(start, text.find('\n', start) - start);
    }

    pc::Memory memory;
    pc::ManualClock clock;
    pc::Bios bios;
};

// The row up to and including its first `cells` characters (all of them ASCII here).
std::string rowStart(const std::string& row, int cells)
{
    std::size_t position = 0;
    for (int cell = 0; cell < cells; ++cell) {
        while (row[position] == '\x1b')
            position = row.find('m', position) + 1;
        ++position;
    }
    return row.substr(0, position);
}

TEST(HostScreenTextTest, ABlankRowIsOneResetRunOfEightyBlanksClosedByAReset)
{
    Screen screen;
    EXPECT_EQ(screen.row(1, host::ColourDepth::sixteen), "\x1b[0;37;40m" + std::string(80, ' ') + "\x1b[0m");
}

TEST(HostScreenTextTest, BlankRowsBelowTheLastShownRowAreLeftOutSoTheTopStaysInView)
{
    Screen screen;
    auto newlines = [&screen] {
        std::string all = host::screenAsSgrText(host::TextPage(screen.memory, screen.bios), host::ColourDepth::sixteen);
        return std::count(all.begin(), all.end(), '\n');
    };
    EXPECT_EQ(newlines(), 1);
    screen.put(1, 17, 'x', 0x07);
    EXPECT_EQ(newlines(), 17);
    screen.put(80, 25, ' ', 0x10); // a blue blank shows
    EXPECT_EQ(newlines(), 25);
}

TEST(HostScreenTextTest, PcColoursBecomeAnsiColoursInTheirOrder)
{
    Screen screen;
    screen.put(1, 1, 'B', 0x01); // blue on black
    screen.put(2, 1, 'y', 0x6E); // yellow on brown
    screen.put(3, 1, 'r', 0xC4); // blinking red on red
    EXPECT_EQ(rowStart(screen.row(1, host::ColourDepth::sixteen), 3), "\x1b[0;34;40mB\x1b[0;93;43my\x1b[0;31;41;5mr");
}

TEST(HostScreenTextTest, WithEightColoursBrightForegroundsAreBold)
{
    Screen screen;
    screen.put(1, 1, 'W', 0x1F);
    EXPECT_EQ(rowStart(screen.row(1, host::ColourDepth::eight), 1), "\x1b[0;1;37;44mW");
}

TEST(HostScreenTextTest, WithoutColoursAColouredBackgroundIsReversed)
{
    Screen screen;
    screen.put(1, 1, 'R', 0x70);
    screen.put(2, 1, 'H', 0x0F);
    EXPECT_EQ(rowStart(screen.row(1, host::ColourDepth::none), 2), "\x1b[0;7mR\x1b[0;1mH");
}

TEST(HostScreenTextTest, GlyphsAreUtf8)
{
    Screen screen;
    screen.put(1, 1, 0xC9, 0x07);
    screen.put(2, 1, 0x03, 0x07);
    EXPECT_EQ(screen.row(1, host::ColourDepth::sixteen).substr(10, 6), "\xE2\x95\x94\xE2\x99\xA5");
}

} // namespace
