// pausePrompt: output stops where a text holds the pause character until the caller or
// the sysop answers.
#include <cstdint>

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

} // namespace

void pausePrompt()
{
    writeCoded(promptText);
    waitForAnswer();
    // A macro or a chat during the wait wrote text of its own; the count is then that
    // text's, and the erase starts where it ended.
    eraseChars(doorSession().visibleCount);
}

} // namespace doorkit
