// The emulated PC's visible text page as the host pieces read it: page 0 of the current
// video mode, 80 columns by the BIOS's screen rows, a character and an attribute a cell.
#pragma once

#include <cstdint>

#include "pc/bios.h"
#include "pc/memory.h"

namespace host {

inline constexpr int textColumns = 80;

struct TextCell {
    std::uint8_t character;
    std::uint8_t attribute;

    friend bool operator==(TextCell, TextCell) = default;
};

class TextPage {
public:
    TextPage(const pc::Memory& memory, const pc::Bios& bios)
        : m_memory(memory)
        , m_bios(bios)
    {
    }

    int rows() const { return m_bios.screenRows(); }
    // Row and column from 0.
    TextCell cell(int row, int column) const;

private:
    const pc::Memory& m_memory;
    const pc::Bios& m_bios;
};

// The bits of a text attribute.
namespace textAttribute {
inline constexpr std::uint8_t foregroundMask = 0x0F;
inline constexpr std::uint8_t brightForeground = 0x08;
inline constexpr std::uint8_t colourMask = 0x07;
inline constexpr unsigned backgroundShift = 4;
inline constexpr std::uint8_t blink = 0x80;

inline std::uint8_t foreground(std::uint8_t attribute)
{
    return attribute & foregroundMask;
}
inline std::uint8_t background(std::uint8_t attribute)
{
    return (attribute >> backgroundShift) & colourMask;
}
inline bool blinks(std::uint8_t attribute)
{
    return (attribute & blink) != 0;
}
} // namespace textAttribute

} // namespace host
