#include "host/console_tty.h"

#include <chrono>

#include "host/screen_text.h"

namespace host {
namespace {

constexpr pc::Nanoseconds lookInterval = std::chrono::milliseconds(15);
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

std::unique_ptr<TtyConsole> TtyConsole::open(pc::Machine& machine, const std::string& devicePath, std::string& error)
{
    std::unique_ptr<CursesTerminal> terminal = CursesTerminal::open(devicePath, error);
    if (!terminal)
        return nullptr;
    return std::unique_ptr<TtyConsole>(new TtyConsole(machine, std::move(terminal)));
}

void TtyConsole::pump()
{
    if (!m_terminal)
        return;
    pc::Nanoseconds now = m_machine.clock().monotonic();
    if (m_lastLook && now - *m_lastLook < lookInterval)
        return;
    m_lastLook = now;
    readKeys();
    showScreen();
}

void TtyConsole::atExit()
{
    if (!m_terminal)
        return;
    showScreen();
    TextPage page(m_machine.memory(), m_machine.bios());
    // Leaving an alternate screen takes the picture away, so it is written out again.
    std::string finalScreen = m_terminal->hasAlternateScreen() ? screenAsSgrText(page, m_terminal->colourDepth()) : "";
    m_terminal->close(finalScreen);
    m_terminal.reset();
}

void TtyConsole::readKeys()
{
    pc::Bios& bios = m_machine.bios();
    while (true) {
        if (m_waitingKey) {
            if (!bios.pushKey(m_waitingKey->ascii, m_waitingKey->scanCode))
                return;
            m_waitingKey.reset();
        }
        std::optional<TerminalInput> input = m_terminal->readInput();
        if (!input)
            return;
        m_waitingKey = translate(*input);
    }
}

std::optional<PcKey> TtyConsole::translate(const TerminalInput& input)
{
    switch (input.kind) {
    case TerminalInput::Kind::character:
        return pcKeyForCharacter(static_cast<char32_t>(input.value));
    case TerminalInput::Kind::cursesKey:
        return pcKeyForCursesKey(static_cast<int>(input.value));
    case TerminalInput::Kind::resize:
        m_shownCellsValid = false;
        m_terminal->repaintAll();
        return std::nullopt;
    }
    return std::nullopt;
}

void TtyConsole::showScreen()
{
    TextPage page(m_machine.memory(), m_machine.bios());
    bool cellsChanged = drawChangedCells(page);
    ShownCursor cursor = biosCursor(page);
    if (!cellsChanged && m_shownCursor == cursor)
        return;
    m_terminal->placeCursor(cursor.row, cursor.column, cursor.shape);
    m_terminal->refresh();
    m_shownCursor = cursor;
}

bool TtyConsole::drawChangedCells(const TextPage& page)
{
    auto cellCount = static_cast<std::size_t>(page.rows() * textColumns);
    if (m_shownCells.size() != cellCount) {
        m_shownCells.assign(cellCount, TextCell {});
        m_shownCellsValid = false;
    }
    bool changed = false;
    for (int row = 0; row < page.rows(); ++row) {
        for (int column = 0; column < textColumns; ++column) {
            TextCell cell = page.cell(row, column);
            TextCell& shown = m_shownCells[static_cast<std::size_t>(row * textColumns + column)];
            if (m_shownCellsValid && shown == cell)
                continue;
            m_terminal->drawCell(row, column, cell);
            shown = cell;
            changed = true;
        }
    }
    m_shownCellsValid = true;
    return changed;
}

// A cursor placed off the page is not shown, as on the PC.
TtyConsole::ShownCursor TtyConsole::biosCursor(const TextPage& page) const
{
    const pc::Bios& bios = m_machine.bios();
    int row = bios.cursorRow();
    int column = bios.cursorColumn();
    if (row >= page.rows() || column >= textColumns)
        return { 0, 0, CursorShape::hidden };
    return { row, column, shapeOf(bios) };
}

} // namespace host
