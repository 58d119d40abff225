// The sysop's terminal under ncurses: opened on standard output or on a named terminal
// device, in a UTF-8 locale, with keys read without waiting and the PC's colours set up
// as colour pairs. The only piece that speaks curses, apart from the key table.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/log/failure_lines.h"
#include "host/outcome.h"
#include "host/sysop/terminal_colours.h"
#include "host/sysop/terminal_keys.h"
#include "host/sysop/text_page.h"

struct screen;

namespace host {

struct TerminalSize {
    int rows;
    int columns;
};

class CursesTerminal {
public:
    // `devicePath` empty: the terminal on standard output. Where this machine lacks TERM's
    // own description and another stands in (host/sysop/terminal_description.h),
    // `failures` says so once, for the sysop.
    static Outcome<std::unique_ptr<CursesTerminal>> open(const std::string& devicePath, const FailureLines& failures);
    ~CursesTerminal();
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;

    ColourDepth colourDepth() const { return m_colourDepth; }
    // Whether leaving curses switches back from an alternate screen, which takes the
    // last picture away with it.
    bool hasAlternateScreen() const { return m_alternateScreen; }

    // The terminal's rows and columns as curses last learnt them (a change of size comes
    // in as a resize input).
    TerminalSize size() const;
    // Row and column from 0; drawn at the next refresh.
    void drawCell(int row, int column, TextCell cell);
    // A whole row of the terminal in reverse video, `text` cut or filled out with blanks.
    void drawNotice(int row, std::string_view text);
    void placeCursor(int row, int column, CursorShape shape);
    // Blanks the whole terminal and repaints it from what is drawn next, at the next
    // refresh, as after a change of its size.
    void repaintAll();
    void refresh();
    std::optional<TerminalInput> readInput();
    // Whether what is written to `descriptor` lands on this terminal.
    bool showsWritesTo(int descriptor) const;
    // The descriptor that keys come from, and whether it has input not yet read.
    int inputDescriptor() const;
    bool inputPending() const;

    // Leaves curses, restoring the terminal's modes, then writes `textAfter` to it.
    void close(std::string_view textAfter);

private:
    CursesTerminal() = default;
    Outcome<void> start(const std::string& devicePath, const FailureLines& failures);
    Outcome<void> openFiles(const std::string& devicePath);
    void setInputModes();
    void setUpColours();
    void writeToTerminal(std::string_view bytes);

    screen* m_screen = nullptr;
    std::FILE* m_output = nullptr;
    std::FILE* m_input = nullptr;
    std::FILE* m_ownedDevice = nullptr; // a device this terminal opened and so closes
    ColourDepth m_colourDepth = ColourDepth::none;
    bool m_alternateScreen = false;
    bool m_metaModesSet = false; // Alt and Meta send Escape until close puts the modes back
    CursorShape m_cursorShape = CursorShape::underline;
};

} // namespace host
