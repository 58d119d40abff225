#include <gtest/gtest.h>

#include "pc/memory.h"

namespace {

TEST(MemoryTest, MoveCopiesOverlappingBlocksAsOneBlock)
{
    pc::Memory memory;
    for (std::uint16_t i = 0; i < 8; ++i)
        memory.write8(0xB800, i, static_cast<std::uint8_t>('a' + i));
    memory.move(0xB800, 0, 0xB800, 2, 6);
    EXPECT_EQ(memory.read8(0xB800, 2), 'a');
    EXPECT_EQ(memory.read8(0xB800, 7), 'f');
    memory.move(0xB800, 2, 0xB800, 0, 6);
    EXPECT_EQ(memory.read8(0xB800, 0), 'a');
    EXPECT_EQ(memory.read8(0xB800, 5), 'f');
}

TEST(MemoryTest, AddressesWrapAtTheEndOfTheMegabyte)
{
    pc::Memory memory;
    memory.write16(0xFFFF, 0x000F, 0x1234); // the last byte, then byte 0
    EXPECT_EQ(memory.read8(0x0000, 0x0000), 0x12);
    memory.move(0xFFFF, 0x000F, 0x1000, 0, 2);
    EXPECT_EQ(memory.read16(0x1000, 0), 0x1234);
}

} // namespace
