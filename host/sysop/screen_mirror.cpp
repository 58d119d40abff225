#include "host/sysop/screen_mirror.h"

#include <algorithm>

#include "pc/memory.h"

namespace host {
namespace {

bool tooSmall(TerminalSize terminal, int pageRows)
{
    return terminal.rows < pageRows || terminal.columns < textColumns;
}

} // namespace

void ScreenMirror::show(const ScreenImage& image)
{
    bool cellsChanged = drawChangedCells(image);
    PageCursor cursor = shownCursorOf(image);
    if (!cellsChanged && m_shownCursor == cursor)
        return;
    m_terminal.placeCursor(cursor.row, cursor.column, cursor.shape);
    m_terminal.refresh();
    m_shownCursor = cursor;
}

bool ScreenMirror::differsFromShown(const ScreenImage& image) const
{
    return !m_shownCellsValid || m_shownCursor != shownCursorOf(image)
        || !std::ranges::equal(image.cells, m_shownCells);
}

void ScreenMirror::redrawAll()
{
    m_shownCellsValid = false;
}

// Gone, the notice leaves a row that may lie below the page: the terminal is blanked and
// drawn anew.
void ScreenMirror::setNotice(std::string_view notice)
{
    if (notice.empty() && !m_notice.empty())
        m_terminal.repaintAll();
    m_notice = notice;
    m_shownCellsValid = false;
}

// Comparing the page's bytes as a whole first keeps the common case, nothing changed,
// cheap; the cells are compared one by one only to find what to send.
bool ScreenMirror::drawChangedCells(const ScreenImage& image)
{
    std::span<const std::uint8_t> bytes = image.cells;
    bool allStale = !m_shownCellsValid || m_shownCells.size() != bytes.size();
    if (!allStale && std::ranges::equal(bytes, m_shownCells))
        return false;
    TerminalSize visible = visibleArea(image.rows);
    for (int row = 0; row < visible.rows; ++row) {
        for (int column = 0; column < visible.columns; ++column) {
            auto at = static_cast<std::size_t>((row * textColumns + column) * pc::textCellBytes);
            bool same = !allStale && bytes[at] == m_shownCells[at] && bytes[at + 1] == m_shownCells[at + 1];
            if (!same)
                m_terminal.drawCell(row, column, { bytes[at], bytes[at + 1] });
        }
    }
    if (allStale)
        drawLastRowNotice(image.rows);
    m_shownCells.assign(bytes.begin(), bytes.end());
    m_shownCellsValid = true;
    return true;
}

// Said as curses programs say it, on the terminal's last row, which the page then gives up;
// a notice of its own goes first.
void ScreenMirror::drawLastRowNotice(int pageRows)
{
    TerminalSize terminal = m_terminal.size();
    if (!lastRowTaken(pageRows) || terminal.rows < 1)
        return;
    if (!m_notice.empty()) {
        m_terminal.drawNotice(terminal.rows - 1, m_notice);
        return;
    }
    m_terminal.drawNotice(terminal.rows - 1,
        "terminal is " + std::to_string(terminal.columns) + "x" + std::to_string(terminal.rows)
            + "; the door's screen is " + std::to_string(textColumns) + "x" + std::to_string(pageRows));
}

bool ScreenMirror::lastRowTaken(int pageRows) const
{
    return !m_notice.empty() || tooSmall(m_terminal.size(), pageRows);
}

TerminalSize ScreenMirror::visibleArea(int pageRows) const
{
    TerminalSize terminal = m_terminal.size();
    int rows = lastRowTaken(pageRows) ? terminal.rows - 1 : terminal.rows;
    return { std::clamp(rows, 0, pageRows), std::clamp(terminal.columns, 0, textColumns) };
}

// A cursor placed off the page is not shown, as on the PC, nor one off the terminal.
PageCursor ScreenMirror::shownCursorOf(const ScreenImage& image) const
{
    TerminalSize visible = visibleArea(image.rows);
    if (image.cursor.row >= visible.rows || image.cursor.column >= visible.columns)
        return { 0, 0, CursorShape::hidden };
    return image.cursor;
}

} // namespace host
