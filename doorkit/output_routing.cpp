#include "doorkit/output_routing.h"

#include "console/text_console.h"
#include "console/video_bios.h"
#include "console/video_writer.h"
#include "doorkit/caller_port.h"
#include "doorkit/door_session.h"
#include "pc/runtime_files.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"

namespace doorkit {

namespace {

constexpr char backspace = '\x08';
constexpr char lineFeed = '\x0A';
constexpr char carriageReturn = '\x0D';
constexpr char blank = ' ';
constexpr std::uint8_t firstPrintable = 0x20;
constexpr std::uint8_t deleteCharacter = 0x7F;
// What a control byte of a BBS user's text becomes for the caller: printable, inert in
// ANSI and in the colour codes, and plainly a character that could not be shown, where a
// dot would pass for punctuation in a name.
constexpr char controlStandIn = '?';

constexpr int widthLimit = 50;

// Cursor scan lines: a start line with bit 5 set makes the cursor invisible.
constexpr std::uint8_t hiddenCursorStart = 0x20;
constexpr std::uint8_t hiddenCursorEnd = 0x00;
constexpr std::uint8_t visibleCursorStart = 0x06;
constexpr std::uint8_t visibleCursorEnd = 0x07;

void queueForCaller(serial::PortRecord* port, char ch)
{
    if (serial::outputFree(port) == 0) {
        serial::waitForDrain(port, drainWaitTicks);
        // Once more after it: a hang-up frees the line, so the buffer may have emptied in
        // the same moment as the carrier dropped.
        watchWhileWaiting();
    }
    auto put = [port](char c) { serial::portTable().putChar(port, static_cast<std::uint8_t>(c)); };
    if (ch == backspace) {
        // The caller's terminal only moves on BS; the blank erases the character there.
        put(backspace);
        put(blank);
        put(backspace);
    } else {
        put(ch);
    }
}

void drawAtLocalCursor(char ch)
{
    DoorSession& s = doorSession();
    console::videoPutString(base::ShortString::ofChar(ch), s.localRow, s.localColumn, console::textAttribute());
}

// The video writer must never get column 0, so a BS in column 1 stays there and blanks
// that cell.
void backspaceLocally()
{
    DoorSession& s = doorSession();
    if (s.localColumn > 1)
        --s.localColumn;
    drawAtLocalCursor(blank);
}

// The screen scrolls through the console's new lines. Each is made from the kit's row:
// the hardware cursor follows the kit's cursor only at the end of a coded text, so a new
// line made wherever it was left would scroll too early, or not at all and draw a later
// row over an earlier one.
void newLineFromRow(std::uint8_t row)
{
    placeCursor(1, row);
    console::newLine();
}

// A wrap off the last row leaves its one new line to the row check below: two would
// scroll the screen twice and leave a blank row inside the text.
void keepCursorOnScreen()
{
    DoorSession& s = doorSession();
    if (s.localColumn > console::screenColumns) {
        s.localColumn = 1;
        ++s.localRow;
        if (s.localRow <= s.screenRows)
            newLineFromRow(static_cast<std::uint8_t>(s.localRow - 1));
    }
    if (s.localRow > s.screenRows) {
        --s.localRow;
        s.localColumn = 1;
        newLineFromRow(s.localRow);
    }
}

void drawGlyph(char ch)
{
    drawAtLocalCursor(ch);
    ++doorSession().localColumn;
    keepCursorOnScreen();
}

void drawLocally(char ch)
{
    DoorSession& s = doorSession();
    switch (ch) {
    case lineFeed:
        break;
    case carriageReturn:
        ++s.localRow;
        s.localColumn = 1;
        keepCursorOnScreen();
        break;
    case backspace:
        backspaceLocally();
        break;
    default:
        drawGlyph(ch);
        break;
    }
}

bool isControlByte(char ch)
{
    auto byte = static_cast<std::uint8_t>(ch);
    return byte < firstPrintable || byte == deleteCharacter;
}

std::size_t fieldWidth(std::int8_t width)
{
    if (width < 0)
        return 0;
    return static_cast<std::size_t>(width > widthLimit ? widthLimit : width);
}

} // namespace

void sendToCaller(const base::ShortString& text)
{
    DoorSession& s = doorSession();
    if (!s.localMode()) {
        for (char ch : text.view())
            queueForCaller(s.sessionPort, ch);
    }
    if (s.captureOn() && s.captureFile)
        s.captureFile->write(text.view());
}

void writePlain(const base::ShortString& text)
{
    sendToCaller(text);
    for (char ch : text.view())
        drawLocally(ch);
}

void writeUserPlain(const base::ShortString& text)
{
    base::ShortString sent = text;
    for (std::size_t i = 1; i <= sent.length(); ++i) {
        if (isControlByte(sent.at(i)))
            sent.at(i) = controlStandIn;
    }
    sendToCaller(sent);
    for (char ch : text.view())
        drawGlyph(ch);
}

void hideCursor()
{
    console::setCursorShape(hiddenCursorStart, hiddenCursorEnd);
}

void showCursor()
{
    console::setCursorShape(visibleCursorStart, visibleCursorEnd);
}

void placeCursor(std::uint8_t column, std::uint8_t row)
{
    console::setBiosCursor({ static_cast<std::uint8_t>(column - 1), static_cast<std::uint8_t>(row - 1) });
}

base::ShortString padRight(const base::ShortString& text, std::int8_t width)
{
    std::size_t size = fieldWidth(width);
    base::ShortString field = text.truncated(size);
    return field + base::ShortString::repeated(blank, size - field.length());
}

base::ShortString padLeft(const base::ShortString& text, std::int8_t width)
{
    std::size_t size = fieldWidth(width);
    base::ShortString field = text.truncated(size);
    return base::ShortString::repeated(blank, size - field.length()) + field;
}

} // namespace doorkit
