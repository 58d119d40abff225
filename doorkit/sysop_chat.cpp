#include "doorkit/sysop_chat.h"

#include <cstdint>
#include <string_view>

#include "doorkit/ansi_echo.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/session_clock.h"
#include "doorkit/status_bar.h"

namespace doorkit {

namespace {

constexpr const char* greeting = "\r\n\nThis is Sysop, How can I help you?\r\n";
constexpr const char* endedBySysopKey = "\r\n\nEnding Chat.\r\n";
constexpr const char* endedByExitLine = "\r\n\n@X07Ending Chat.\r\n";
constexpr const char* sysopColour = "@X02";
constexpr const char* callerColour = "@X05";
constexpr std::string_view exitLine = "EXIT";

constexpr std::uint8_t backspaceKey = 0x08;
constexpr std::uint8_t tabKey = 0x09;
constexpr std::uint8_t enterKey = 0x0D;
constexpr std::uint8_t ctrlXKey = 0x18;
constexpr std::uint8_t deleteKey = 0x7F;
constexpr std::uint8_t firstPrintable = 0x20;

constexpr char blank = ' ';
constexpr std::size_t fullLineLength = 80;
constexpr std::size_t tabStopColumns = 8;
// From 79 characters on, a tab does nothing.
constexpr std::size_t lastLengthForTab = fullLineLength - 2;

enum class ChatSide { sysop, caller };

struct ChatState {
    base::ShortString line; // typed by both sides since the last line end
    ChatSide side = ChatSide::sysop; // whose colour is in force
};

// The first key from the other side switches the colour before that key is shown.
void followTypingSide(ChatState& chat)
{
    const DoorSession& s = doorSession();
    ChatSide typing = s.lastKeyLocal ? ChatSide::sysop : ChatSide::caller;
    if (typing == chat.side)
        return;
    chat.side = typing;
    if (s.ansiMode())
        writeCoded(typing == ChatSide::sysop ? sysopColour : callerColour);
}

void backspace(ChatState& chat)
{
    eraseChars(1);
    if (!chat.line.empty())
        chat.line.truncate(chat.line.length() - 1);
}

void tab(ChatState& chat)
{
    std::size_t length = chat.line.length();
    if (length > lastLengthForTab)
        return;
    base::ShortString spaces = base::ShortString::repeated(blank, tabStopColumns - length % tabStopColumns);
    echoAnsi(spaces);
    chat.line += spaces;
}

void endLine(ChatState& chat)
{
    echoAnsiLine({});
    if (upperCased(chat.line) == exitLine) {
        doorSession().chatActive = false;
        writeCoded(endedByExitLine);
    }
    chat.line = {};
}

void eraseLine(ChatState& chat)
{
    eraseChars(static_cast<std::uint8_t>(chat.line.length()));
    chat.line = {};
}

// Typed text is shown as it stands: a colour code typed by either side is only text.
void type(ChatState& chat, char ch)
{
    chat.line += ch;
    if (wrapChatLine(chat.line))
        echoAnsi(base::ShortString("\r\n") + chat.line);
    else
        echoAnsi(base::ShortString::ofChar(ch));
}

void actOn(ChatState& chat, std::uint8_t key)
{
    // Today's terminals send DEL for their Backspace key.
    if (key == backspaceKey || (key == deleteKey && !doorSession().lastKeyLocal))
        backspace(chat);
    else if (key == tabKey)
        tab(chat);
    else if (key == enterKey)
        endLine(chat);
    else if (key == ctrlXKey)
        eraseLine(chat);
    else if (key >= firstPrintable)
        type(chat, static_cast<char>(key));
}

void runChat(ChatKeyPoll readKey)
{
    DoorSession& s = doorSession();
    writeCoded(greeting);
    s.dropFile.setFlag(DropFileFlag::sysopChatted, true);
    s.dropFile.setFlag(DropFileFlag::alertFlag, false);
    if (!s.dropFile.callerName().empty() && s.statusBarOn())
        drawStatusBar(barFull);
    if (s.ansiMode())
        writeCoded(sysopColour);
    ChatState chat;
    // F1 or Esc clear chatActive inside the key poll; EXIT clears it here.
    do {
        // Nobody is idle in a chat; the time limit still holds.
        s.inactivityMark = takeMark();
        std::uint8_t key = readKey();
        followTypingSide(chat);
        actOn(chat, key);
    } while (s.chatActive);
}

base::ShortString erasing(std::size_t count)
{
    base::ShortString text;
    for (std::size_t i = 0; i < count; ++i)
        text += "\b \b";
    return text;
}

std::size_t lastSpacePosition(const base::ShortString& text)
{
    std::size_t at = text.view().rfind(blank);
    return at == std::string_view::npos ? 0 : at + 1;
}

} // namespace

void sysopChat(ChatKeyPoll readKey)
{
    if (doorSession().chatActive)
        runChat(readKey);
    else
        writeCoded(endedBySysopKey);
}

// A tab can fill the line to exactly 80 characters, so that the next one is the 81st.
// Such a line is wrapped as a full line of 80, and the new character is carried to the
// next line with the last word (which, after a tab, is empty).
bool wrapChatLine(base::ShortString& chatLine)
{
    std::size_t length = chatLine.length();
    if (length < fullLineLength)
        return false;
    base::ShortString fullLine = chatLine.truncated(fullLineLength);
    std::size_t lastSpace = lastSpacePosition(fullLine);
    // Nothing to carry: the text runs on as the terminal wraps it.
    if (fullLine.at(fullLineLength) == blank || lastSpace == 0) {
        chatLine = chatLine.copy(fullLineLength + 1, length);
        return false;
    }
    // The unfinished word goes from the screen together with the space before it.
    echoAnsi(erasing(length - lastSpace));
    chatLine = chatLine.copy(lastSpace + 1, length);
    return true;
}

} // namespace doorkit
