#include "console/text_console.h"

#include "console/video_bios.h"
#include "pc/memory.h"
#include "pc/pc.h"

namespace console {

namespace {

constexpr std::uint8_t keyboardInterrupt = 0x16;
constexpr std::uint8_t readKeyFunction = 0x00;
constexpr std::uint8_t readKeyboardIdFunction = 0x0A;
constexpr std::uint16_t noKeyboardId = 0x0000;
// Left in BX by a BIOS that does not know the keyboard-ID service: a keyboard is assumed.
constexpr std::uint16_t idNotAnswered = 0xFFFF;
constexpr std::uint8_t keyStatusFunction = 0x01;

constexpr std::uint8_t normalAttribute = 0x07;
constexpr std::uint8_t foregroundBits = 0x0F;
constexpr std::uint8_t backgroundBits = 0x70;
constexpr std::uint8_t backgroundColours = 0x07;
constexpr std::uint8_t blinkBit = 0x80;
constexpr std::uint8_t intensityBit = 0x08;
constexpr std::uint8_t highestColour = 15;
constexpr std::uint8_t blank = ' ';

constexpr std::uint8_t bell = 0x07;
constexpr std::uint8_t backspace = 0x08;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t carriageReturn = 0x0D;

constexpr std::uint16_t bytesPerRow = screenColumns * pc::textCellBytes;
constexpr std::uint8_t defaultScreenRows = 25;

// The window in BIOS coordinates, from 0, inclusive.
struct TextConsoleState {
    std::uint8_t left = 0;
    std::uint8_t top = 0;
    std::uint8_t right = screenColumns - 1;
    std::uint8_t bottom = defaultScreenRows - 1;
    std::uint8_t attribute = normalAttribute;
    std::uint16_t segment = pc::colourTextSegment;
    // An extended key whose 0 has been read and whose scan code is read next.
    bool scanCodePending = false;
    std::uint8_t pendingScanCode = 0;
};

TextConsoleState& state()
{
    static TextConsoleState instance;
    return instance;
}

void storeCell(std::uint8_t column, std::uint8_t row, std::uint8_t ch, std::uint8_t attribute)
{
    auto offset = static_cast<std::uint16_t>(row * bytesPerRow + column * pc::textCellBytes);
    pc::pokeWord(state().segment, offset, static_cast<std::uint16_t>(attribute << 8 | ch));
}

void blankCells(std::uint8_t fromColumn, std::uint8_t toColumn, std::uint8_t row)
{
    for (int column = fromColumn; column <= toColumn; ++column)
        storeCell(static_cast<std::uint8_t>(column), row, blank, state().attribute);
}

void copyRow(std::uint8_t fromRow, std::uint8_t toRow)
{
    const TextConsoleState& s = state();
    auto from = static_cast<std::uint16_t>(fromRow * bytesPerRow + s.left * pc::textCellBytes);
    auto to = static_cast<std::uint16_t>(toRow * bytesPerRow + s.left * pc::textCellBytes);
    auto count = static_cast<std::uint16_t>((s.right - s.left + 1) * pc::textCellBytes);
    pc::moveBytes(s.segment, from, s.segment, to, count);
}

void scrollWindowUp()
{
    const TextConsoleState& s = state();
    for (int row = s.top; row < s.bottom; ++row)
        copyRow(static_cast<std::uint8_t>(row + 1), static_cast<std::uint8_t>(row));
    blankCells(s.left, s.right, s.bottom);
}

// One row down; on the window's last row (or below it) the window scrolls instead.
void advanceRow(BiosCursor& cursor)
{
    if (cursor.row >= state().bottom)
        scrollWindowUp();
    else
        ++cursor.row;
}

void applyChar(BiosCursor& cursor, std::uint8_t ch)
{
    const TextConsoleState& s = state();
    switch (ch) {
    case bell:
        soundBell();
        break;
    case backspace:
        if (cursor.column > s.left)
            --cursor.column;
        break;
    case carriageReturn:
        cursor.column = s.left;
        break;
    case lineFeed:
        advanceRow(cursor);
        break;
    default:
        storeCell(cursor.column, cursor.row, ch, s.attribute);
        if (cursor.column >= s.right) {
            cursor.column = s.left;
            advanceRow(cursor);
        } else {
            ++cursor.column;
        }
        break;
    }
}

bool insideWindow(int column, int row)
{
    const TextConsoleState& s = state();
    return column >= s.left && column <= s.right && row >= s.top && row <= s.bottom;
}

pc::Registers callKeyboardBios(std::uint8_t function)
{
    pc::Registers regs;
    regs.setAh(function);
    pc::callInterrupt(keyboardInterrupt, regs);
    return regs;
}

} // namespace

void initTextConsole()
{
    TextConsoleState& s = state();
    s = TextConsoleState {};
    s.bottom = pc::peekByte(pc::bda::segment, pc::bda::screenRowsMinusOne);
    s.segment = biosVideoMode() == monochromeTextMode ? pc::monoTextSegment : pc::colourTextSegment;
    // The program's output is this console, so a run-time error report keeps to its
    // window (the BIOS teletype would scroll the whole screen, status bar and all).
    pc::dos().setStandardOutput(writeText);
}

void resetTextConsole()
{
    state() = TextConsoleState {};
}

// A window that does not fit the screen is refused, so that nothing is drawn outside it.
void setWindow(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom)
{
    if (left == 0 || top == 0 || left > right || top > bottom || right > screenColumns)
        return;
    TextConsoleState& s = state();
    s.left = static_cast<std::uint8_t>(left - 1);
    s.top = static_cast<std::uint8_t>(top - 1);
    s.right = static_cast<std::uint8_t>(right - 1);
    s.bottom = static_cast<std::uint8_t>(bottom - 1);
    setBiosCursor({ s.left, s.top });
}

std::uint8_t windowLeft()
{
    return static_cast<std::uint8_t>(state().left + 1);
}

std::uint8_t windowTop()
{
    return static_cast<std::uint8_t>(state().top + 1);
}

std::uint8_t windowRight()
{
    return static_cast<std::uint8_t>(state().right + 1);
}

std::uint8_t windowBottom()
{
    return static_cast<std::uint8_t>(state().bottom + 1);
}

void moveCursor(std::uint8_t column, std::uint8_t row)
{
    const TextConsoleState& s = state();
    int screenColumn = s.left + column - 1;
    int screenRow = s.top + row - 1;
    if (!insideWindow(screenColumn, screenRow))
        return;
    setBiosCursor({ static_cast<std::uint8_t>(screenColumn), static_cast<std::uint8_t>(screenRow) });
}

std::uint8_t cursorColumn()
{
    return static_cast<std::uint8_t>(biosCursor().column - state().left + 1);
}

std::uint8_t cursorRow()
{
    return static_cast<std::uint8_t>(biosCursor().row - state().top + 1);
}

void writeChar(std::uint8_t ch)
{
    BiosCursor cursor = biosCursor();
    applyChar(cursor, ch);
    setBiosCursor(cursor);
}

void writeText(std::string_view text)
{
    BiosCursor cursor = biosCursor();
    for (char ch : text)
        applyChar(cursor, static_cast<std::uint8_t>(ch));
    setBiosCursor(cursor);
}

void newLine()
{
    writeText("\r\n");
}

void writeLine(std::string_view text)
{
    writeText(text);
    newLine();
}

void clearWindow()
{
    const TextConsoleState& s = state();
    for (int row = s.top; row <= s.bottom; ++row)
        blankCells(s.left, s.right, static_cast<std::uint8_t>(row));
    setBiosCursor({ s.left, s.top });
}

void clearToEndOfRow()
{
    BiosCursor cursor = biosCursor();
    blankCells(cursor.column, state().right, cursor.row);
}

std::uint8_t textAttribute()
{
    return state().attribute;
}

void setTextAttribute(std::uint8_t attribute)
{
    state().attribute = attribute;
}

void setForeground(std::uint8_t colour)
{
    if (colour > highestColour)
        colour = static_cast<std::uint8_t>((colour & foregroundBits) | blinkBit);
    state().attribute = static_cast<std::uint8_t>((state().attribute & backgroundBits) | colour);
}

void setBackground(std::uint8_t colour)
{
    auto background = static_cast<std::uint8_t>((colour & backgroundColours) << 4);
    state().attribute = static_cast<std::uint8_t>((state().attribute & ~backgroundBits) | background);
}

void intensityOff()
{
    state().attribute = static_cast<std::uint8_t>(state().attribute & ~intensityBit);
}

void intensityOn()
{
    state().attribute = static_cast<std::uint8_t>(state().attribute | intensityBit);
}

bool keyWaiting()
{
    if (state().scanCodePending)
        return true;
    return !callKeyboardBios(keyStatusFunction).zero;
}

std::uint8_t readKey()
{
    TextConsoleState& s = state();
    if (s.scanCodePending) {
        s.scanCodePending = false;
        return s.pendingScanCode;
    }
    pc::Registers regs = callKeyboardBios(readKeyFunction);
    s.scanCodePending = regs.al() == 0;
    s.pendingScanCode = regs.ah();
    return regs.al();
}

bool keyboardAttached()
{
    pc::Registers regs;
    regs.setAh(readKeyboardIdFunction);
    regs.bx = idNotAnswered;
    pc::callInterrupt(keyboardInterrupt, regs);
    return regs.bx != noKeyboardId;
}

void writeFatalLine(std::string_view text)
{
    writeFatalLine(text, text);
}

void writeFatalLine(std::string_view text, std::string_view logText)
{
    writeLine(text);
    pc::dos().writeStandardError(logText);
}

} // namespace console
