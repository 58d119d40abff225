#include "host/sysop/curses_terminal.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/sysop/curses_api.h"
#include "host/sysop/terminal_description.h"

namespace host {
namespace {

// Long enough for the rest of an escape sequence to arrive, short enough that Esc
// alone is not felt to lag.
constexpr int escapeDelayMs = 25;
constexpr int brightColourOffset = 8;
constexpr short whiteForegroundBits = 7;

enum class CursorVisibility : int { invisible = 0, normal = 1, veryVisible = 2 };

// Debian's xterm sends no Escape with Alt or Meta (its metaSendsEscape resource is off),
// and the sysop keys are Alt with a letter. So an xterm-like terminal is asked to send
// the Escape while the door runs: modes 1036 (Meta) and 1039 (Alt) are saved first and
// put back at the end, so that the sysop's own settings return. tmux and screen read
// the keys from their own terminal and keep these modes to themselves: they are not asked.
constexpr std::string_view saveMetaModes = "\x1b[?1036;1039s";
constexpr std::string_view sendEscapeWithMeta = "\x1b[?1036;1039h";
constexpr std::string_view restoreMetaModes = "\x1b[?1036;1039r";

bool isXtermLike()
{
    const char* type = std::getenv("TERM");
    return type != nullptr && std::string_view(type).starts_with("xterm");
}

bool localeIsUtf8()
{
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The glyphs need a UTF-8 locale. An unset locale (C or POSIX) says nothing about the
// terminal, and today's terminals are UTF-8, so that case takes C.UTF-8; a locale that
// the sysop chose is kept as it is.
void chooseUtf8Locale()
{
    const char* chosen = std::setlocale(LC_CTYPE, "");
    if (localeIsUtf8())
        return;
    if (chosen == nullptr || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

int paletteSize(ColourDepth depth)
{
    return depth == ColourDepth::sixteen ? 2 * ansiColourCount : ansiColourCount;
}

// Pair numbers put white on black at pair 0, the pair curses keeps for the default
// colours, which assume_default_colors makes exactly that.
short pairNumber(short foreground, short background, ColourDepth depth)
{
    return static_cast<short>(background * paletteSize(depth) + (foreground ^ whiteForegroundBits));
}

short colourPairOf(std::uint8_t attribute, ColourDepth depth)
{
    if (depth == ColourDepth::none)
        return 0;
    std::uint8_t foreground = textAttribute::foreground(attribute);
    bool bright = (foreground & textAttribute::brightForeground) != 0;
    short cursesForeground = ansiColourOf(foreground);
    if (bright && depth == ColourDepth::sixteen)
        cursesForeground = static_cast<short>(cursesForeground + brightColourOffset);
    return pairNumber(cursesForeground, ansiColourOf(textAttribute::background(attribute)), depth);
}

attr_t cursesAttributesOf(std::uint8_t attribute, ColourDepth depth)
{
    attr_t attributes = A_NORMAL;
    bool bright = (textAttribute::foreground(attribute) & textAttribute::brightForeground) != 0;
    if (bright && depth != ColourDepth::sixteen)
        attributes |= A_BOLD;
    if (depth == ColourDepth::none && textAttribute::background(attribute) != 0)
        attributes |= A_REVERSE;
    if (textAttribute::blinks(attribute))
        attributes |= A_BLINK;
    return attributes;
}

CursorVisibility visibilityOf(CursorShape shape)
{
    switch (shape) {
    case CursorShape::hidden:
        return CursorVisibility::invisible;
    case CursorShape::underline:
        return CursorVisibility::normal;
    case CursorShape::block:
        return CursorVisibility::veryVisible;
    }
    return CursorVisibility::normal;
}

void defineKnownKeys()
{
    for (const KeySequence& known : terminalKeySequences()) {
        if (key_defined(known.sequence.c_str()) == 0)
            define_key(known.sequence.c_str(), known.cursesKey);
    }
}

bool hasString(const char* capability)
{
    const char* value = tigetstr(capability);
    return value != nullptr && value != reinterpret_cast<const char*>(-1) && *value != '\0';
}

} // namespace

Outcome<std::unique_ptr<CursesTerminal>> CursesTerminal::open(
    const std::string& devicePath, const FailureLines& failures)
{
    std::unique_ptr<CursesTerminal> terminal(new CursesTerminal());
    if (auto started = terminal->start(devicePath, failures); !started.ok())
        return started.failure();
    return terminal;
}

CursesTerminal::~CursesTerminal()
{
    close({});
}

Outcome<void> CursesTerminal::openFiles(const std::string& devicePath)
{
    if (!devicePath.empty()) {
        int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return Failure { "TALVERIN_CONSOLE: cannot open " + devicePath + ": " + std::strerror(errno) };
        if (!isatty(fd)) {
            ::close(fd);
            return Failure { "TALVERIN_CONSOLE: " + devicePath + " is not a terminal" };
        }
        m_ownedDevice = fdopen(fd, "r+");
        m_output = m_input = m_ownedDevice;
        return {};
    }
    if (!isatty(STDOUT_FILENO))
        return Failure { "TALVERIN_CONSOLE=tty: standard output is not a terminal" };
    m_output = stdout;
    m_input = stdin;
    // Keys come from the terminal that shows the screen, also when standard input
    // has been redirected.
    if (!isatty(STDIN_FILENO)) {
        const char* terminalName = ttyname(STDOUT_FILENO);
        m_ownedDevice = terminalName != nullptr ? std::fopen(terminalName, "re") : nullptr;
        if (m_ownedDevice == nullptr)
            return Failure { std::string("TALVERIN_CONSOLE=tty: cannot open the terminal for reading: ")
                + std::strerror(errno) };
        m_input = m_ownedDevice;
    }
    return {};
}

Outcome<void> CursesTerminal::start(const std::string& devicePath, const FailureLines& failures)
{
    if (auto opened = openFiles(devicePath); !opened.ok())
        return opened;
    chooseUtf8Locale();
    const char* type = std::getenv("TERM");
    int outputDescriptor = fileno(m_output);
    auto description = chooseTerminalDescription(type != nullptr ? type : "",
        [outputDescriptor](const std::string& name) { return installedDescriptionFit(name, outputDescriptor); });
    if (!description.ok())
        return description.failure();
    // Before curses takes the terminal: it switches to an alternate screen at once, and a
    // line written there would go with it.
    if (!description.value().substituteNote.empty())
        failures.report(description.value().substituteNote);
    m_screen = newterm(description.value().name.c_str(), m_output, m_input);
    if (m_screen == nullptr)
        return Failure { "TALVERIN_CONSOLE: curses cannot drive this terminal (" + description.value().name + ")" };
    set_term(m_screen);
    setInputModes();
    setUpColours();
    m_alternateScreen = hasString("rmcup");
    if (isXtermLike()) {
        writeToTerminal(saveMetaModes);
        writeToTerminal(sendEscapeWithMeta);
        m_metaModesSet = true;
    }
    return {};
}

void CursesTerminal::writeToTerminal(std::string_view bytes)
{
    // An empty view may hold no pointer at all, which fwrite must not be given.
    if (bytes.empty())
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), m_output);
    std::fflush(m_output);
}

// Keys reach the program as they are typed, without echo and without waiting. Ctrl-C
// still stops the program (in order, through SIGINT); the other keys that the terminal
// driver would take for itself (Ctrl-S, Ctrl-Q, Ctrl-V, Ctrl-O, Ctrl-\) reach the
// program as the PC keyboard would give them.
void CursesTerminal::setInputModes()
{
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(escapeDelayMs);
    defineKnownKeys();
    int fd = fileno(m_input);
    termios modes {};
    if (tcgetattr(fd, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
        modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
        modes.c_cc[VQUIT] = _POSIX_VDISABLE;
        tcsetattr(fd, TCSANOW, &modes);
    }
    def_prog_mode();
}

void CursesTerminal::setUpColours()
{
    if (!has_colors())
        return;
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    constexpr int pairsPerBackground16 = 2 * ansiColourCount;
    if (COLORS >= pairsPerBackground16 && COLOR_PAIRS >= pairsPerBackground16 * ansiColourCount)
        m_colourDepth = ColourDepth::sixteen;
    else if (COLOR_PAIRS >= ansiColourCount * ansiColourCount)
        m_colourDepth = ColourDepth::eight;
    else
        return;
    for (short background = 0; background < ansiColourCount; ++background) {
        for (short foreground = 0; foreground < paletteSize(m_colourDepth); ++foreground) {
            short pair = pairNumber(foreground, background, m_colourDepth);
            if (pair != 0)
                init_pair(pair, foreground, background);
        }
    }
}

TerminalSize CursesTerminal::size() const
{
    int rows = 0;
    int columns = 0;
    getmaxyx(stdscr, rows, columns);
    return { rows, columns };
}

void CursesTerminal::drawNotice(int row, std::string_view text)
{
    int columns = size().columns;
    std::string shown(text.substr(0, static_cast<std::size_t>(std::max(columns, 0))));
    shown.resize(static_cast<std::size_t>(std::max(columns, 0)), ' ');
    wattr_set(stdscr, A_REVERSE, 0, nullptr);
    // As with a cell, the bottom right corner reports an error, but the row is drawn.
    mvwaddnstr(stdscr, row, 0, shown.c_str(), columns);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

void CursesTerminal::drawCell(int row, int column, TextCell cell)
{
    wchar_t glyph[] = { static_cast<wchar_t>(cp437ToUnicode(cell.character)), L'\0' };
    cchar_t shown {};
    setcchar(&shown, glyph, cursesAttributesOf(cell.attribute, m_colourDepth),
        colourPairOf(cell.attribute, m_colourDepth), nullptr);
    // The bottom right cell reports an error because the cursor cannot move past it,
    // but it is drawn.
    mvwadd_wch(stdscr, row, column, &shown);
}

void CursesTerminal::placeCursor(int row, int column, CursorShape shape)
{
    wmove(stdscr, row, column);
    if (shape != m_cursorShape) {
        curs_set(static_cast<int>(visibilityOf(shape)));
        m_cursorShape = shape;
    }
}

void CursesTerminal::repaintAll()
{
    werase(stdscr);
    clearok(curscr, TRUE);
}

void CursesTerminal::refresh()
{
    wrefresh(stdscr);
}

std::optional<TerminalInput> CursesTerminal::readInput()
{
    wint_t input = 0;
    int kind = wget_wch(stdscr, &input);
    if (kind == ERR)
        return std::nullopt;
    if (kind == KEY_CODE_YES && input == KEY_RESIZE)
        return TerminalInput { TerminalInput::Kind::resize, 0 };
    auto inputKind = kind == KEY_CODE_YES ? TerminalInput::Kind::cursesKey : TerminalInput::Kind::character;
    return TerminalInput { inputKind, static_cast<std::uint32_t>(input) };
}

bool CursesTerminal::showsWritesTo(int descriptor) const
{
    struct stat terminal { };
    struct stat other { };
    return fstat(fileno(m_output), &terminal) == 0 && fstat(descriptor, &other) == 0 && S_ISCHR(terminal.st_mode)
        && S_ISCHR(other.st_mode) && terminal.st_rdev == other.st_rdev;
}

int CursesTerminal::inputDescriptor() const
{
    return fileno(m_input);
}

bool CursesTerminal::inputPending() const
{
    pollfd request { inputDescriptor(), POLLIN, 0 };
    return poll(&request, 1, 0) > 0 && (request.revents & POLLIN) != 0;
}

void CursesTerminal::close(std::string_view textAfter)
{
    if (m_screen != nullptr) {
        endwin();
        if (m_metaModesSet)
            writeToTerminal(restoreMetaModes);
        m_metaModesSet = false;
        writeToTerminal(textAfter);
        delscreen(m_screen);
        m_screen = nullptr;
    }
    if (m_ownedDevice != nullptr)
        std::fclose(m_ownedDevice);
    m_ownedDevice = nullptr;
}

} // namespace host
