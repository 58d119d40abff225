#include "host/sysop/text_page.h"

namespace host {
namespace {

constexpr std::uint8_t cursorLineMask = 0x1F;

// A cursor that starts in the upper half of its cell shows as a block.
CursorShape shapeOf(const pc::Bios& bios)
{
    if (!bios.cursorVisible())
        return CursorShape::hidden;
    int startLine = bios.cursorStartLine() & cursorLineMask;
    int endLine = bios.cursorEndLine() & cursorLineMask;
    return startLine * 2 <= endLine ? CursorShape::block : CursorShape::underline;
}

} // namespace

TextCell TextPage::cell(int row, int column) const
{
    auto offset = static_cast<std::uint16_t>((row * textColumns + column) * pc::textCellBytes);
    std::uint16_t segment = m_bios.textSegment();
    return { m_memory.read8(segment, offset), m_memory.read8(segment, static_cast<std::uint16_t>(offset + 1)) };
}

std::span<const std::uint8_t> TextPage::bytes() const
{
    auto sizeBytes = static_cast<std::size_t>(rows() * textColumns * pc::textCellBytes);
    return m_memory.bytes().subspan(pc::Memory::linear(m_bios.textSegment(), 0), sizeBytes);
}

PageCursor TextPage::cursor() const
{
    return { m_bios.cursorRow(), m_bios.cursorColumn(), shapeOf(m_bios) };
}

} // namespace host
