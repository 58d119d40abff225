// The emulated PC's visible text page as the host pieces read it: page 0 of the current
// video mode, 80 columns by the BIOS's screen rows, a character and an attribute a cell.
#pragma once

#include <cstdint>
#include <span>

#include "pc/bios.h"
#include "pc/memory.h"

namespace host {

inline constexpr int textColumns = 80;

struct TextCell {
    std::uint8_t character;
    std::uint8_t attribute;

    friend bool operator==(TextCell, TextCell) = default;
};

enum class CursorShape { hidden, underline, block };

// The hardware cursor: row and column from 0, and how it shows.
struct PageCursor {
    int row;
    int column;
    CursorShape shape;
    friend bool operator==(const PageCursor&, const PageCursor&) = default;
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
    // The page as the program sees it: a character byte and an attribute byte a cell.
    std::span<const std::uint8_t> bytes() const;
    // Where the BIOS has the cursor, and its shape; hidden when the BIOS hides it.
    PageCursor cursor() const;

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
