// The PC's one megabyte of real-mode memory, addressed by segment and offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/zeroed_block.h"

namespace pc {

class Memory {
public:
    static constexpr std::size_t sizeBytes = 1 << 20;

    static std::uint32_t linear(std::uint16_t segment, std::uint16_t offset)
    {
        return ((static_cast<std::uint32_t>(segment) << 4) + offset) & (sizeBytes - 1);
    }

    std::uint8_t read8(std::uint16_t segment, std::uint16_t offset) const { return m_bytes[linear(segment, offset)]; }
    std::uint16_t read16(std::uint16_t segment, std::uint16_t offset) const;
    std::uint32_t read32(std::uint16_t segment, std::uint16_t offset) const;
    void write8(std::uint16_t segment, std::uint16_t offset, std::uint8_t value)
    {
        m_bytes[linear(segment, offset)] = value;
    }
    void write16(std::uint16_t segment, std::uint16_t offset, std::uint16_t value);
    void write32(std::uint16_t segment, std::uint16_t offset, std::uint32_t value);

    // Copies `count` bytes as one block, overlapping or not, as a string move would.
    void move(std::uint16_t fromSegment, std::uint16_t fromOffset, std::uint16_t toSegment, std::uint16_t toOffset,
        std::uint16_t count);

    std::span<const std::uint8_t> bytes() const { return { m_bytes.data(), sizeBytes }; }

private:
    ZeroedBlock<std::uint8_t> m_bytes { sizeBytes };
};

// Where the BIOS keeps its state in segment 0040h.
namespace bda {
inline constexpr std::uint16_t segment = 0x0040;
inline constexpr std::uint16_t equipment = 0x10;
inline constexpr std::uint16_t keyboardHead = 0x1A;
inline constexpr std::uint16_t keyboardTail = 0x1C;
inline constexpr std::uint16_t keyboardBuffer = 0x1E;
inline constexpr std::uint16_t keyboardBufferEnd = 0x3E;
inline constexpr std::uint16_t videoMode = 0x49;
inline constexpr std::uint16_t screenColumns = 0x4A;
inline constexpr std::uint16_t videoPageSize = 0x4C;
inline constexpr std::uint16_t cursorPositions = 0x50; // eight pages of (column, row)
inline constexpr std::uint16_t cursorType = 0x60; // end line, then start line
inline constexpr std::uint16_t activePage = 0x62;
inline constexpr std::uint16_t crtcBase = 0x63;
inline constexpr std::uint16_t tickCount = 0x6C;
inline constexpr std::uint16_t midnightFlag = 0x70;
inline constexpr std::uint16_t keyboardStart = 0x80;
inline constexpr std::uint16_t keyboardEnd = 0x82;
inline constexpr std::uint16_t screenRowsMinusOne = 0x84;
} // namespace bda

// A text page cell: the character's byte, then its attribute's.
inline constexpr std::uint16_t textCellBytes = 2;
inline constexpr std::uint16_t colourTextSegment = 0xB800;
inline constexpr std::uint16_t monoTextSegment = 0xB000;
inline constexpr std::uint16_t biosSegment = 0xF000;
inline constexpr std::uint16_t modelByteOffset = 0xFFFE;

} // namespace pc
