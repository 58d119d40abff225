// A text page shown on a curses terminal as the sysop's console shows it: only the cells
// that changed since the last showing are sent, a cursor off the page or off the terminal
// is hidden, a terminal smaller than the page shows what fits from the top left corner
// with its last row saying that it is too small, and a notice may take that last row for
// as long as it lasts. The console mirrors the emulated text page with it; talverin-attach
// mirrors the page a running door sends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/sysop/curses_terminal.h"
#include "host/sysop/text_page.h"

namespace host {

// A whole page: its rows of 80 cells, a character byte and an attribute byte a cell, and
// the hardware cursor.
struct ScreenImage {
    int rows;
    std::span<const std::uint8_t> cells;
    PageCursor cursor;
};

class ScreenMirror {
public:
    explicit ScreenMirror(CursesTerminal& terminal)
        : m_terminal(terminal)
    {
    }

    // Draws what differs from the last showing and refreshes the terminal when anything did.
    void show(const ScreenImage& image);
    bool differsFromShown(const ScreenImage& image) const;
    // The terminal was blanked (a change of its size): the next showing draws everything.
    void redrawAll();
    // The notice on the last row; an empty one gives the row back to the page.
    void setNotice(std::string_view notice);

private:
    bool drawChangedCells(const ScreenImage& image);
    void drawLastRowNotice(int pageRows);
    bool lastRowTaken(int pageRows) const;
    TerminalSize visibleArea(int pageRows) const;
    PageCursor shownCursorOf(const ScreenImage& image) const;

    CursesTerminal& m_terminal;
    std::vector<std::uint8_t> m_shownCells;
    bool m_shownCellsValid = false;
    std::optional<PageCursor> m_shownCursor;
    std::string m_notice;
};

} // namespace host
