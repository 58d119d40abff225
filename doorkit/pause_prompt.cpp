// pausePrompt: output stops where a text holds the pause character until the caller or
// the sysop answers; promptForAnswer: the same wait for answers of a door's choosing.
#include "doorkit/pause_prompt.h"

#include <cstdint>

#include "console/text_console.h"
#include "doorkit/ansi_echo.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_keys.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/time_checks.h"
#include "pc/pc.h"

namespace doorkit {

namespace {

constexpr const char* promptText = "@X02(@X06Pause@X02)@X01...@X02Space to Resume@X06:@X07 ";
constexpr std::string_view pauseAnswers = "\r ";
constexpr std::uint8_t escapeKey = 0x1B;

// A key as the kit's capitalOf gives its letter; the key codes are bytes.
std::uint8_t capitalKey(std::uint8_t key)
{
    return static_cast<std::uint8_t>(capitalOf(static_cast<char>(key)));
}

// Every poll also keeps the watch over the session and may end the program.
std::uint8_t waitForAnswer(std::string_view answers)
{
    for (;;) {
        std::uint8_t key = capitalKey(readDoorKey());
        if (doorSession().sysopActed)
            return 0;
        if (key != 0 && answers.find(static_cast<char>(key)) != std::string_view::npos
            && !(key == escapeKey && doorSession().cursorKeyRead()))
            return key;
        // Nothing but the session's time checks runs in this wait, so it need not wake
        // for a tick before one of them acts.
        pc::noteQuietForTicks(ticksUntilTimeCheckActs());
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
    promptForAnswer(promptText, pauseAnswers);
}

std::uint8_t promptForAnswer(const base::ShortString& prompt, std::string_view answers)
{
    if (!someoneCanAnswer())
        return answers.empty() ? 0 : capitalKey(static_cast<std::uint8_t>(answers.front()));
    writeCoded(prompt);
    std::uint8_t answer = waitForAnswer(answers);
    // A macro or a chat during the wait wrote text of its own; the count is then that
    // text's, and the erase starts where it ended.
    eraseChars(doorSession().visibleCount);
    return answer;
}

} // namespace doorkit
