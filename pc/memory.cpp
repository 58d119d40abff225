#include "pc/memory.h"

#include <cstring>
#include <vector>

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

void Memory::move(std::uint16_t fromSegment, std::uint16_t fromOffset, std::uint16_t toSegment, std::uint16_t toOffset,
    std::uint16_t count)
{
    std::uint32_t from = linear(fromSegment, fromOffset);
    std::uint32_t to = linear(toSegment, toOffset);
    // A block that would run past the end of the megabyte wraps, as addresses do.
    if (from + count <= sizeBytes && to + count <= sizeBytes) {
        std::memmove(&m_bytes[to], &m_bytes[from], count);
        return;
    }
    std::vector<std::uint8_t> block(count);
    for (std::uint16_t i = 0; i < count; ++i)
        block[i] = m_bytes[(from + i) & (sizeBytes - 1)];
    for (std::uint16_t i = 0; i < count; ++i)
        m_bytes[(to + i) & (sizeBytes - 1)] = block[i];
}

} // namespace pc
