#include "doorkit/status_bar.h"

#include <cmath>
#include <cstdio>

#include "console/text_console.h"
#include "console/video_bios.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/output_routing.h"
#include "doorkit/session_clock.h"
#include "pc/memory.h"
#include "pc/pc.h"

namespace doorkit {

namespace {

constexpr std::uint16_t bytesPerRow = console::screenColumns * pc::textCellBytes;
constexpr std::uint8_t blinkBit = 0x80;
constexpr std::uint8_t black = 0;

constexpr std::uint8_t nameRow = 1;
constexpr std::uint8_t infoRow = 2;

constexpr std::uint8_t callerColumn = 1;
constexpr std::uint8_t securityColumn = 30;
constexpr std::uint8_t conferenceColumn = 30;
constexpr std::uint8_t timeColumn = 43;
constexpr std::uint8_t uploadColumn = 43;
constexpr std::uint8_t flagsColumn = 61;
constexpr std::uint8_t downloadColumn = 62;
constexpr std::uint8_t memoryColumn = 76;

constexpr std::int8_t callerWidth = 28;
constexpr std::int8_t levelWidth = 3;
constexpr std::int8_t minutesWidth = 11;
constexpr std::int8_t transferWidth = 16;
constexpr std::int8_t memoryWidth = 5;
constexpr std::int32_t secondsPerMinute = 60;
constexpr std::size_t bytesPerKilobyte = 1000;
constexpr std::size_t bytesPerMegabyte = 1000 * bytesPerKilobyte;

struct BarColours {
    std::uint8_t foreground;
    std::uint8_t background;
};

BarColours barColours()
{
    const BbsConfigRecord& config = doorSession().config;
    return { config.statusBarForeground(), config.statusBarBackground() };
}

void writeField(std::uint8_t column, std::uint8_t row, const base::ShortString& text)
{
    BarColours colours = barColours();
    writeAt(column, row, text, colours.foreground, colours.background);
}

char flagLetter(char capital, bool set)
{
    return set ? capital : static_cast<char>(capital - 'A' + 'a');
}

// Rounded half away from zero. Written from the real itself, so that no amount the BBS
// stored can overflow an integer; the field cuts what does not fit.
base::ShortString wholeNumberText(double amount)
{
    char digits[400];
    // Adding 0.0 turns a rounded -0 into 0, which shows without a sign.
    std::snprintf(digits, sizeof digits, "%.0f", std::round(amount) + 0.0);
    return base::ShortString(digits);
}

base::ShortString transferText(double amount, std::int32_t count)
{
    return padRight(wholeNumberText(amount) + "(" + intToText(count) + ")", transferWidth);
}

void drawCallerName()
{
    const DoorSession& s = doorSession();
    BarColours colours = barColours();
    std::uint8_t foreground = colours.foreground;
    if (s.dropFile.flag(DropFileFlag::alertFlag))
        foreground = static_cast<std::uint8_t>(s.config.alertForeground() + blinkBit);
    writeAt(callerColumn, nameRow, padRight(s.dropFile.callerName(), callerWidth), foreground, colours.background);
}

void drawCallerInfo()
{
    writeField(callerColumn, infoRow, padRight(doorSession().dropFile.callerInfo(), callerWidth));
}

void drawTimeLeft()
{
    writeField(timeColumn, nameRow, "Left: " + padRight(intToText(timeLeft() / secondsPerMinute), minutesWidth));
}

void drawFlags()
{
    const DoorSession& s = doorSession();
    const DropFileRecord& file = s.dropFile;
    base::ShortString letters;
    letters += flagLetter('A', s.ansiMode());
    letters += flagLetter('S', file.flag(DropFileFlag::statusFlagS));
    letters += flagLetter('C', file.flag(DropFileFlag::statusFlagC));
    letters += flagLetter('Q', file.flag(DropFileFlag::captureOn));
    letters += flagLetter('F', file.flag(DropFileFlag::statusFlagF));
    writeField(flagsColumn, nameRow, "Flags:[" + letters + "-]");
}

void drawSecurityLevel()
{
    base::ShortString level = intToText(doorSession().dropFile.securityLevel());
    writeField(securityColumn, nameRow, "SecLvl:[" + padRight(level, levelWidth) + "]");
}

void drawUploads()
{
    const DropFileRecord& file = doorSession().dropFile;
    writeField(uploadColumn, infoRow, "UL:" + transferText(file.uploadAmount(), file.uploadCount()));
}

void drawDownloads()
{
    const DropFileRecord& file = doorSession().dropFile;
    writeField(downloadColumn, infoRow, "DL:" + transferText(file.downloadAmount(), file.downloadCount()));
}

void drawConferenceAccess()
{
    base::ShortString access = upperCased(doorSession().dropFile.conferenceAccess());
    writeField(conferenceColumn, infoRow, "CnfAxs:[" + padRight(access, levelWidth) + "]");
}

// Thousands of bytes while they fit the five columns with their "kb", millions beyond.
base::ShortString freeMemoryText(std::size_t bytes)
{
    if (bytes < bytesPerMegabyte)
        return intToText(static_cast<std::int32_t>(bytes / bytesPerKilobyte)) + "kb";
    return intToText(static_cast<std::int32_t>(bytes / bytesPerMegabyte)) + "mb";
}

void drawFreeMemory()
{
    writeField(memoryColumn, nameRow, padLeft(freeMemoryText(pc::dos().memAvail()), memoryWidth));
}

void drawFull()
{
    drawCallerName();
    drawCallerInfo();
    drawTimeLeft();
    drawFlags();
    drawSecurityLevel();
    drawUploads();
    drawDownloads();
    drawConferenceAccess();
    drawFreeMemory();
}

void drawTimeAndMemory()
{
    if (!doorSession().dropFile.callerName().empty())
        drawTimeLeft();
    drawFreeMemory();
}

void fillBarRows(BarColours colours)
{
    base::ShortString blanks = base::ShortString::repeated(' ', console::screenColumns);
    writeAt(1, nameRow, blanks, colours.foreground, colours.background);
    writeAt(1, infoRow, blanks, colours.foreground, colours.background);
}

void turnBarOn()
{
    doorSession().dropFile.setFlag(DropFileFlag::statusBarOn, true);
    std::uint8_t column = console::cursorColumn();
    std::uint8_t row = console::cursorRow();
    fitWindowToStatusBar();
    drawStatusBar(barBlank);
    drawStatusBar(barFull);
    // A cursor that stood on the bar's rows is out of the new window and stays put.
    console::moveCursor(column, static_cast<std::uint8_t>(row - statusBarRows));
}

void turnBarOff()
{
    doorSession().dropFile.setFlag(DropFileFlag::statusBarOn, false);
    std::uint8_t column = console::cursorColumn();
    std::uint8_t row = console::cursorRow();
    // The window is the whole screen again: a shorter one would scroll its rows while the
    // kit's own cursor, which counts the screen's rows, goes on below them.
    console::setWindow(1, 1, console::screenColumns, doorSession().screenRows);
    drawStatusBar(barErase);
    console::moveCursor(column, static_cast<std::uint8_t>(row + statusBarRows));
}

} // namespace

void writeAt(std::uint8_t column, std::uint8_t row, const base::ShortString& text, std::uint8_t foreground,
    std::uint8_t background)
{
    auto attribute = static_cast<std::uint8_t>(background * 16 + foreground);
    auto offset = static_cast<std::uint16_t>((row - 1) * bytesPerRow + (column - 1) * pc::textCellBytes);
    for (char ch : text.view()) {
        pc::pokeByte(pc::colourTextSegment, static_cast<std::uint16_t>(offset + 1), attribute);
        pc::pokeByte(pc::colourTextSegment, offset, static_cast<std::uint8_t>(ch));
        offset = static_cast<std::uint16_t>(offset + pc::textCellBytes);
    }
}

void drawStatusBar(StatusBarMode mode)
{
    switch (mode) {
    case barFull:
        drawFull();
        break;
    case barTimeAndMemory:
        drawTimeAndMemory();
        break;
    case barBlank:
        fillBarRows(barColours());
        break;
    case barFlags:
        drawFlags();
        break;
    case barErase:
        fillBarRows({ black, black });
        break;
    }
}

std::uint8_t firstTextRow()
{
    return doorSession().statusBarOn() ? firstRowBelowStatusBar : 1;
}

void fitWindowToStatusBar()
{
    const DoorSession& s = doorSession();
    std::uint8_t column = console::cursorColumn();
    std::uint8_t row = console::cursorRow();
    console::setWindow(1, firstTextRow(), console::screenColumns, s.screenRows);
    console::moveCursor(column, row);
}

void toggleStatusBar()
{
    if (doorSession().statusBarOn())
        turnBarOff();
    else
        turnBarOn();
}

} // namespace doorkit
