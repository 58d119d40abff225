#include "news_door.h"

#include "base/short_string.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/pause_prompt.h"
#include "pc/pc.h"
#include "pc/runtime_files.h"

namespace news {

namespace {

// A line of the file is at most one text of the kit; the rest of a longer line is skipped.
constexpr std::size_t lineMaxLength = 255;
constexpr std::string_view noNewsNotice = "@X0BNo news today.@X07";
constexpr std::string_view morePrompt = "@X02(@X06More@X02)@X01...@X02Space or Enter to go on, Q to stop@X06:@X07 ";
// Space and Enter go on; Q and Esc stop.
constexpr std::string_view moreAnswers = " \rQ\x1B";

// A sysop's macro or chat at the prompt answers it as it answers the pause prompt: the
// news goes on, on a line of its own after what the macro or the chat left.
bool callerGoesOn()
{
    std::uint8_t answer = doorkit::promptForAnswer(base::ShortString(morePrompt), moreAnswers);
    if (answer == 0)
        doorkit::writeCoded("\r\n");
    return answer != 'Q' && answer != 0x1B;
}

// Colour codes, @CLS@ and the pause character work as in any text of the door; the line
// end is written on its own, so that a line of 255 characters still ends.
void writeNewsLine(const base::ShortString& line)
{
    doorkit::writeCoded(line);
    doorkit::writeCoded("\r\n");
}

void showNewsFile()
{
    pc::TextFile file(pc::dos());
    file.assign(base::ShortString(newsFileName));
    file.reset();
    int shown = 0;
    int screenful = linesPerScreen();
    while (!file.eof()) {
        base::ShortString line = file.readLine(lineMaxLength);
        if (shown == screenful) {
            if (!callerGoesOn())
                break;
            shown = 0;
        }
        writeNewsLine(line);
        ++shown;
    }
    file.close();
}

} // namespace

int linesPerScreen()
{
    int rows = doorkit::doorSession().callerRows;
    return rows > 1 ? rows - 1 : 1;
}

void showNews()
{
    if (doorkit::fileExists(base::ShortString(newsFileName)))
        showNewsFile();
    else
        doorkit::writeCodedLine(base::ShortString(noNewsNotice));
}

} // namespace news
