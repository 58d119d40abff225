#include "doorkit/ansi_echo.h"

#include "console/text_console.h"
#include "doorkit/ansi_interpreter.h"
#include "doorkit/door_session.h"
#include "doorkit/output_routing.h"

namespace doorkit {

namespace {
constexpr std::uint8_t statusBarRows = 2;
// The caller's port turns each BS into BS SP BS, so this reaches the line as seven bytes.
constexpr const char* eraseOneChar = "\b \b";
} // namespace

void echoAnsi(const base::ShortString& text)
{
    sendToCaller(text);
    for (char ch : text.view())
        feedAnsi(ch);
    DoorSession& s = doorSession();
    s.localColumn = console::cursorColumn();
    s.localRow = static_cast<std::uint8_t>(console::cursorRow() + (s.statusBarOn() ? statusBarRows : 0));
}

void echoAnsiLine(const base::ShortString& text)
{
    echoAnsi(text + "\r\n");
}

// The console's cursor follows the kit's only where echoAnsi or the end of a coded text
// put it; writePlain and writeUserPlain move the kit's alone. So the erase starts from the
// kit's cursor, wherever the last call left the console's.
void eraseChars(std::uint8_t count)
{
    placeCursor(doorSession().localColumn, doorSession().localRow);
    for (std::uint8_t i = 0; i < count; ++i) {
        console::writeText(eraseOneChar);
        sendToCaller(eraseOneChar);
    }
    doorSession().localColumn = console::cursorColumn();
}

} // namespace doorkit
