#include "doorkit/ansi_interpreter.h"

#include <algorithm>
#include <array>

#include "console/text_console.h"
#include "doorkit/door_session.h"
#include "doorkit/status_bar.h"

namespace doorkit {

namespace {

constexpr char escape = '\x1B';
constexpr char formFeed = '\x0C';
constexpr char sequenceIntroducer = '[';
constexpr char parameterSeparator = ';';
constexpr std::size_t parameterCharsLimit = 10;
constexpr std::uint32_t largestParameter = 0xFFFF;

// Cursor targets are capped at the screen's last row and column 80; the console ignores
// any that lie outside its window.
constexpr int lastColumn = 80;
constexpr std::uint16_t eraseWholeDisplay = 2;

constexpr std::uint8_t normalAttribute = 0x07;
constexpr std::uint8_t intensityBit = 0x08;
constexpr std::uint8_t blinkBit = 0x80;
constexpr std::uint8_t colourBits = 0x07;
constexpr std::uint8_t backgroundShift = 4;
constexpr std::uint8_t resetAllColours = 0;
constexpr std::uint8_t intensityOnParameter = 1;
constexpr std::uint8_t blinkOnParameter = 5;
constexpr std::uint8_t reverseParameter = 7;
constexpr std::uint8_t firstForegroundParameter = 30;
constexpr std::uint8_t firstBackgroundParameter = 40;
// ANSI numbers its colours red-green-blue from bit 0, the PC blue-green-red.
constexpr std::array<std::uint8_t, 8> pcColourOfAnsiColour = { 0, 4, 2, 6, 1, 5, 3, 7 };

AnsiInterpreterState& state()
{
    static AnsiInterpreterState instance;
    return instance;
}

// The parameters other than erase display's count by their low byte, and 0 counts as 1
// where a movement needs at least one step.
int nextCount()
{
    int value = nextAnsiParam() & 0xFF;
    return value == 0 ? 1 : value;
}

void clearScreen()
{
    DoorSession& s = doorSession();
    console::clearWindow();
    s.localColumn = 1;
    s.localRow = firstTextRow();
}

void moveTo(int column, int row)
{
    console::moveCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

int lastRow()
{
    return doorSession().screenRows;
}

void cursorPosition()
{
    int row = std::min(nextCount(), lastRow());
    int column = std::min(nextCount(), lastColumn);
    moveTo(column, row);
}

void cursorUp()
{
    moveTo(console::cursorColumn(), std::max(console::cursorRow() - nextCount(), 1));
}

void cursorDown()
{
    moveTo(console::cursorColumn(), std::min(console::cursorRow() + nextCount(), lastRow()));
}

void cursorForward()
{
    moveTo(std::min(console::cursorColumn() + nextCount(), lastColumn), console::cursorRow());
}

void cursorBack()
{
    moveTo(std::max(console::cursorColumn() - nextCount(), 1), console::cursorRow());
}

void eraseDisplay()
{
    while (!state().ansiParams.empty()) {
        if (nextAnsiParam() == eraseWholeDisplay)
            clearScreen();
    }
}

std::uint8_t reversed(std::uint8_t attribute)
{
    auto bright = static_cast<std::uint8_t>(attribute & ~intensityBit);
    std::uint8_t foreground = bright & colourBits;
    std::uint8_t background = (bright >> backgroundShift) & colourBits;
    return static_cast<std::uint8_t>((bright & blinkBit) | foreground << backgroundShift | background);
}

std::uint8_t withColour(std::uint8_t attribute, std::uint8_t ansiColour, std::uint8_t shift)
{
    auto mask = static_cast<std::uint8_t>(colourBits << shift);
    return static_cast<std::uint8_t>((attribute & ~mask) | pcColourOfAnsiColour[ansiColour] << shift);
}

std::uint8_t colouredBy(std::uint8_t attribute, std::uint8_t parameter)
{
    if (parameter == resetAllColours)
        return normalAttribute;
    if (parameter == intensityOnParameter)
        return attribute | intensityBit;
    if (parameter == blinkOnParameter)
        return attribute | blinkBit;
    if (parameter == reverseParameter)
        return reversed(attribute);
    if (parameter >= firstForegroundParameter && parameter < firstForegroundParameter + pcColourOfAnsiColour.size())
        return withColour(attribute, static_cast<std::uint8_t>(parameter - firstForegroundParameter), 0);
    if (parameter >= firstBackgroundParameter && parameter < firstBackgroundParameter + pcColourOfAnsiColour.size())
        return withColour(attribute, static_cast<std::uint8_t>(parameter - firstBackgroundParameter), backgroundShift);
    return attribute;
}

void colour()
{
    if (doorSession().config.localAnsiColourOff())
        return;
    while (!state().ansiParams.empty()) {
        auto parameter = static_cast<std::uint8_t>(nextAnsiParam());
        console::setTextAttribute(colouredBy(console::textAttribute(), parameter));
    }
}

void saveCursor()
{
    state().savedColumn = console::cursorColumn();
    state().savedRow = console::cursorRow();
}

// Before the first save this asks for column 0, row 0, which the console ignores.
void restoreCursor()
{
    moveTo(state().savedColumn, state().savedRow);
}

// Unknown final characters end the sequence without effect.
void carryOut(char final)
{
    switch (final) {
    case 'H':
    case 'f':
        cursorPosition();
        break;
    case 'A':
        cursorUp();
        break;
    case 'B':
        cursorDown();
        break;
    case 'C':
        cursorForward();
        break;
    case 'D':
        cursorBack();
        break;
    case 'J':
        eraseDisplay();
        break;
    case 'K':
        console::clearToEndOfRow();
        break;
    case 'm':
        colour();
        break;
    case 's':
        saveCursor();
        break;
    case 'u':
        restoreCursor();
        break;
    default:
        break;
    }
}

bool isParameterChar(char ch)
{
    return (ch >= '0' && ch <= '9') || ch == parameterSeparator;
}

void feedText(char ch)
{
    if (ch == escape)
        state().ansiState = ansiEscapeSeen;
    else if (ch == formFeed)
        clearScreen();
    else
        console::writeChar(static_cast<std::uint8_t>(ch));
}

// An ESC that starts no control sequence is dropped with the character after it.
void feedAfterEscape(char ch)
{
    AnsiInterpreterState& s = state();
    if (ch == sequenceIntroducer) {
        s.ansiState = ansiInSequence;
        s.ansiParams = {};
    } else {
        s.ansiState = ansiText;
    }
}

void feedSequence(char ch)
{
    AnsiInterpreterState& s = state();
    if (isParameterChar(ch)) {
        if (s.ansiParams.length() < parameterCharsLimit)
            s.ansiParams += ch;
        return;
    }
    carryOut(ch);
    s.ansiState = ansiText;
    s.ansiParams = {};
}

} // namespace

AnsiInterpreterState& ansiInterpreter()
{
    return state();
}

void resetAnsiInterpreter()
{
    state() = AnsiInterpreterState {};
}

void feedAnsi(char ch)
{
    switch (state().ansiState) {
    case ansiText:
        feedText(ch);
        break;
    case ansiEscapeSeen:
        feedAfterEscape(ch);
        break;
    case ansiInSequence:
        feedSequence(ch);
        break;
    }
}

std::uint16_t nextAnsiParam()
{
    base::ShortString& params = state().ansiParams;
    std::size_t separator = params.find(parameterSeparator);
    std::size_t end = separator == 0 ? params.length() + 1 : separator;
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < end; ++i)
        value = std::min(value * 10 + static_cast<std::uint32_t>(params.at(i) - '0'), largestParameter);
    params = params.copy(end + 1, params.length());
    return static_cast<std::uint16_t>(value);
}

} // namespace doorkit
