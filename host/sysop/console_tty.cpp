#include "host/sysop/console_tty.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unistd.h>

#include "host/sysop/screen_text.h"
#include "pc/memory.h"

namespace host {
namespace {

constexpr pc::Nanoseconds lookInterval = std::chrono::milliseconds(15);
constexpr std::uint8_t cursorLineMask = 0x1F;

bool tooSmall(TerminalSize terminal, const TextPage& page)
{
    return terminal.rows < page.rows() || terminal.columns < textColumns;
}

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

Outcome<std::unique_ptr<TtyConsole>> TtyConsole::open(
    pc::Machine& machine, const std::string& devicePath, const FailureLines& failures)
{
    auto terminal = CursesTerminal::open(devicePath, failures);
    if (!terminal.ok())
        return terminal.failure();
    return std::unique_ptr<TtyConsole>(new TtyConsole(machine, std::move(terminal.value())));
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

bool TtyConsole::showNotice(std::string_view line)
{
    if (!m_terminal || !m_terminal->showsWritesTo(STDERR_FILENO))
        return false;
    // Gone, the notice leaves a row that may lie below the page: the terminal is blanked
    // and drawn anew.
    if (line.empty() && !m_notice.empty())
        m_terminal->repaintAll();
    m_notice = line;
    m_shownCellsValid = false;
    return true;
}

std::vector<pollfd> TtyConsole::pollRequests() const
{
    // An owed look wakes the machine by its deadline; waking for the terminal before the
    // console may look again would only spin.
    if (!m_terminal || lookOwed())
        return {};
    return { { m_terminal->inputDescriptor(), POLLIN, 0 } };
}

std::optional<pc::Nanoseconds> TtyConsole::nextDeadline() const
{
    if (!m_terminal || !lookOwed())
        return std::nullopt;
    return m_lastLook ? *m_lastLook + lookInterval : m_machine.clock().monotonic();
}

bool TtyConsole::lookOwed() const
{
    return screenDiffersFromShown() || m_terminal->inputPending();
}

void TtyConsole::readKeys()
{
    while (deliverWaitingKeys()) {
        std::optional<TerminalInput> input = m_terminal->readInput();
        if (!input) {
            if (std::optional<PcKey> key = m_decoder.endOfInput())
                m_waitingKeys.push_back(*key);
            deliverWaitingKeys();
            return;
        }
        if (input->kind == TerminalInput::Kind::resize) {
            m_shownCellsValid = false;
            m_terminal->repaintAll();
            continue;
        }
        for (PcKey key : m_decoder.decode(*input))
            m_waitingKeys.push_back(key);
    }
}

// True when every waiting key is in the BIOS buffer.
bool TtyConsole::deliverWaitingKeys()
{
    pc::Bios& bios = m_machine.bios();
    while (!m_waitingKeys.empty()) {
        if (!bios.pushKey(m_waitingKeys.front().ascii, m_waitingKeys.front().scanCode))
            return false;
        m_waitingKeys.pop_front();
    }
    return true;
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

// Comparing the page's bytes as a whole first keeps the common case, nothing changed,
// cheap; the cells are compared one by one only to find what to send.
bool TtyConsole::drawChangedCells(const TextPage& page)
{
    std::span<const std::uint8_t> bytes = pageBytes(page);
    bool allStale = !m_shownCellsValid || m_shownPage.size() != bytes.size();
    if (!allStale && std::ranges::equal(bytes, m_shownPage))
        return false;
    TerminalSize visible = visibleArea(page);
    for (int row = 0; row < visible.rows; ++row) {
        for (int column = 0; column < visible.columns; ++column) {
            auto at = static_cast<std::size_t>((row * textColumns + column) * pc::textCellBytes);
            bool same = !allStale && bytes[at] == m_shownPage[at] && bytes[at + 1] == m_shownPage[at + 1];
            if (!same)
                m_terminal->drawCell(row, column, page.cell(row, column));
        }
    }
    if (allStale)
        drawSizeNotice(page);
    m_shownPage.assign(bytes.begin(), bytes.end());
    m_shownCellsValid = true;
    return true;
}

// Said as curses programs say it, on the terminal's last row, which the page then gives up;
// a host notice goes first.
void TtyConsole::drawSizeNotice(const TextPage& page)
{
    TerminalSize terminal = m_terminal->size();
    if (!lastRowTaken(page) || terminal.rows < 1)
        return;
    if (!m_notice.empty()) {
        m_terminal->drawNotice(terminal.rows - 1, m_notice);
        return;
    }
    m_terminal->drawNotice(terminal.rows - 1,
        "terminal is " + std::to_string(terminal.columns) + "x" + std::to_string(terminal.rows)
            + "; the door's screen is " + std::to_string(textColumns) + "x" + std::to_string(page.rows()));
}

bool TtyConsole::lastRowTaken(const TextPage& page) const
{
    return !m_notice.empty() || tooSmall(m_terminal->size(), page);
}

TerminalSize TtyConsole::visibleArea(const TextPage& page) const
{
    TerminalSize terminal = m_terminal->size();
    int rows = lastRowTaken(page) ? terminal.rows - 1 : terminal.rows;
    return { std::clamp(rows, 0, page.rows()), std::clamp(terminal.columns, 0, textColumns) };
}

bool TtyConsole::screenDiffersFromShown() const
{
    TextPage page(m_machine.memory(), m_machine.bios());
    return !m_shownCellsValid || m_shownCursor != biosCursor(page) || !std::ranges::equal(pageBytes(page), m_shownPage);
}

// The page as the program sees it: a character byte and an attribute byte a cell.
std::span<const std::uint8_t> TtyConsole::pageBytes(const TextPage& page) const
{
    auto sizeBytes = static_cast<std::size_t>(page.rows() * textColumns * pc::textCellBytes);
    return m_machine.memory().bytes().subspan(pc::Memory::linear(m_machine.bios().textSegment(), 0), sizeBytes);
}

// A cursor placed off the page is not shown, as on the PC, nor one off the terminal.
TtyConsole::ShownCursor TtyConsole::biosCursor(const TextPage& page) const
{
    const pc::Bios& bios = m_machine.bios();
    int row = bios.cursorRow();
    int column = bios.cursorColumn();
    TerminalSize visible = visibleArea(page);
    if (row >= visible.rows || column >= visible.columns)
        return { 0, 0, CursorShape::hidden };
    return { row, column, shapeOf(bios) };
}

} // namespace host
