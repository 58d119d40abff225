#include "host/sysop/text_page.h"

namespace host {

TextCell TextPage::cell(int row, int column) const
{
    auto offset = static_cast<std::uint16_t>((row * textColumns + column) * pc::textCellBytes);
    std::uint16_t segment = m_bios.textSegment();
    return { m_memory.read8(segment, offset), m_memory.read8(segment, static_cast<std::uint16_t>(offset + 1)) };
}

} // namespace host
