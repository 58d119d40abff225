#include "doorkit/screen_control.h"

#include <string>
#include <string_view>

#include "console/text_console.h"
#include "console/video_bios.h"
#include "doorkit/door_session.h"
#include "doorkit/output_routing.h"
#include "doorkit/status_bar.h"

namespace doorkit {

namespace {
// ANSI.SYS homes the cursor on the clear; a VT terminal leaves it where it was, so the
// home is sent as well, for both screens to agree on every terminal.
constexpr std::string_view ansiClearScreen = "\x1b[2J\x1b[H";
constexpr std::string_view plainClearScreen = "\f";
constexpr std::string_view ansiClearToEndOfLine = "\x1b[K";

void sendIfAnsi(std::string_view sequence)
{
    if (doorSession().ansiMode())
        sendToCaller(base::ShortString(sequence));
}
} // namespace

std::uint8_t textRows()
{
    return static_cast<std::uint8_t>(doorSession().screenRows - firstTextRow() + 1);
}

void clearScreen()
{
    DoorSession& s = doorSession();
    console::clearWindow();
    sendToCaller(base::ShortString(s.ansiMode() ? ansiClearScreen : plainClearScreen));
    s.localColumn = 1;
    s.localRow = firstTextRow();
}

void moveCursorTo(std::uint8_t column, std::uint8_t row)
{
    if (column < 1 || column > console::screenColumns || row < 1 || row > textRows())
        return;
    DoorSession& s = doorSession();
    sendIfAnsi("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
    s.localColumn = column;
    s.localRow = static_cast<std::uint8_t>(firstTextRow() + row - 1);
    placeCursor(s.localColumn, s.localRow);
}

void clearToEndOfLine()
{
    DoorSession& s = doorSession();
    sendIfAnsi(ansiClearToEndOfLine);
    placeCursor(s.localColumn, s.localRow);
    console::clearToEndOfRow();
}

} // namespace doorkit
