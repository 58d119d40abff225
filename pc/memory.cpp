#include "pc/memory.h"

namespace pc {

std::uint16_t Memory::read16(std::uint16_t segment, std::uint16_t offset) const
{
    return static_cast<std::uint16_t>(
        read8(segment, offset) | read8(segment, static_cast<std::uint16_t>(offset + 1)) << 8);
}

std::uint32_t Memory::read32(std::uint16_t segment, std::uint16_t offset) const
{
    return read16(segment, offset)
        | static_cast<std::uint32_t>(read16(segment, static_cast<std::uint16_t>(offset + 2))) << 16;
}

void Memory::write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value)
{
    write8(segment, offset, static_cast<std::uint8_t>(value));
    write8(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

void Memory::write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t value)
{
    write16(segment, offset, static_cast<std::uint16_t>(value));
    write16(segment, static_cast<std::uint16_t>(offset + 2), static_cast<std::uint16_t>(value >> 16));
}

} // namespace pc
