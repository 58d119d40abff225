#include "doorkit/pause_prompt.h"

#include <cstdint>

#include "console/text_console.h"
#include "doorkit/ansi_echo.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_keys.h"
#include "doorkit/door_session.h"

namespace doorkit {

namespace {

constexpr const char* promptText = "@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 ";
constexpr std::uint8_t enterKey = 0x0D;
constexpr std::uint8_t spaceKey = ' ';

// Every poll also keeps the watch over the session and may end the program.
void waitForAnswer()
{
    for (;;) {
        std::uint8_t key = readDoorKey();
        if (key == enterKey || key == spaceKey || doorSession().sysopActed)
            return;
    }
}

// A caller answers in a remote session, the sysop at the PC's keyboard. A local session
// on a PC without a keyboard has nobody who could: its prompt would only wait until the
// inactivity limit ended the session.
bool someoneCanAnswer()
{
    return !doorSession().localMode() || console::keyboardAttached();
}

} // namespace

void pausePrompt()
{
    if (!someoneCanAnswer())
        return;
    writeCoded(promptText);
    waitForAnswer();
    // A macro or a chat during the wait wrote text of its own; the count is then that
    // text's, and the erase starts where it ended.
    eraseChars(doorSession().visibleCount);
}

} // namespace doorkit
