#include "doorkit/colour_codes.h"

#include <array>
#include <string_view>

#include "console/text_console.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/output_routing.h"
#include "doorkit/screen_control.h"

namespace doorkit {

namespace {

constexpr char codeStart = '@';
constexpr char tokenEndBlank = ' ';
constexpr char pauseCharacter = '\x01';
constexpr std::size_t colourCodeLength = 4; // "@X", background digit, foreground digit
constexpr std::uint8_t firstBrightForeground = 10;
// The foregrounds 8 and 9 are bold on the caller's side as A to F are.
constexpr std::uint8_t firstBoldForeground = 8;
// Set after a bold foreground so that the next colour code sends its background again,
// whose sequence resets the caller's bold: a normal foreground after a bold one would
// otherwise stay bright on the caller's screen while the sysop's screen shows it dim.
constexpr char noBackgroundSent = ' ';

constexpr std::string_view clearScreenToken = "@CLS@";

// Each background sequence begins with 0 and so also resets bold on the caller's side.
constexpr std::array<std::string_view, 8> backgroundSequences = {
    "\x1b[0m",
    "\x1b[0;34;44m",
    "\x1b[0;34;42m",
    "\x1b[0;34;46m",
    "\x1b[0;34;41m",
    "\x1b[0;34;45m",
    "\x1b[0;34;43m",
    "\x1b[0;34;47m",
};

constexpr std::array<std::string_view, 16> foregroundSequences = {
    "\x1b[30m",
    "\x1b[34m",
    "\x1b[32m",
    "\x1b[36m",
    "\x1b[31m",
    "\x1b[35m",
    "\x1b[33m",
    "\x1b[37m",
    "\x1b[1;30m",
    "\x1b[1;34m",
    "\x1b[1;32m",
    "\x1b[1;36m",
    "\x1b[1;31m",
    "\x1b[1;35m",
    "\x1b[1;33m",
    "\x1b[0;1m",
};

bool isColourCodeStart(const base::ShortString& text, std::size_t i)
{
    return text.at(i) == codeStart && i < text.length() && (text.at(i + 1) == 'X' || text.at(i + 1) == 'x');
}

bool isTokenStart(const base::ShortString& text, std::size_t i)
{
    return text.at(i) == codeStart && i < text.length();
}

void applyBackground(char digit)
{
    DoorSession& s = doorSession();
    if (digit == s.sentBackground || digit < '0' || digit > '7')
        return;
    auto colour = static_cast<std::uint8_t>(digit - '0');
    s.sentBackground = digit;
    sendToCaller(backgroundSequences[colour]);
    console::setBackground(colour);
}

// Capital letters only: "a" to "f" are as unknown as any other character.
int foregroundValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return firstBrightForeground + (digit - 'A');
    return -1;
}

void applyForeground(char digit)
{
    int value = foregroundValue(digit);
    if (value < 0)
        return;
    // The foreground also clears the blink bit.
    console::setForeground(static_cast<std::uint8_t>(value));
    if (value >= firstBoldForeground)
        doorSession().sentBackground = noBackgroundSent;
    sendToCaller(foregroundSequences[static_cast<std::size_t>(value)]);
}

// Carries out the colour code at i and returns the position after it. A code cut short by
// the end of the text is dropped whole, so nothing past the text is ever read.
std::size_t takeColourCode(const base::ShortString& text, std::size_t i)
{
    if (i + colourCodeLength - 1 > text.length())
        return text.length() + 1;
    if (doorSession().ansiMode()) {
        applyBackground(text.at(i + 2));
        applyForeground(text.at(i + 3));
    }
    return i + colourCodeLength;
}

// The token runs from the "@" at i up to and with the next "@" or blank, or to the end of
// the text. Returns the position after its last character.
std::size_t collectToken(const base::ShortString& text, std::size_t i, base::ShortString& token)
{
    token = base::ShortString::ofChar(codeStart);
    std::size_t position = i;
    char ch;
    do {
        ++position;
        ch = text.at(position);
        token += ch;
    } while (ch != codeStart && ch != tokenEndBlank && position < text.length());
    token = upperCased(token);
    // An argument after ":A" or ":B" is cut off and the token closed again.
    if (token.find(":A") != 0 || token.find(":B") != 0)
        token = token.copy(1, token.find(':') - 1) + codeStart;
    return position + 1;
}

void show(const base::ShortString& text, TextOrigin origin)
{
    if (origin == TextOrigin::door)
        writePlain(text);
    else
        writeUserPlain(text);
}

std::size_t takeToken(const base::ShortString& text, std::size_t i, TextOrigin origin)
{
    base::ShortString token;
    std::size_t next = collectToken(text, i, token);
    if (token == clearScreenToken && origin == TextOrigin::door) {
        clearScreen();
    } else {
        doorSession().visibleCount = static_cast<std::uint8_t>(doorSession().visibleCount + token.length());
        show(token, origin);
    }
    return next;
}

void passCharacter(char ch, TextOrigin origin)
{
    show(base::ShortString::ofChar(ch), origin);
    ++doorSession().visibleCount;
}

void translate(const base::ShortString& text, TextOrigin origin)
{
    std::size_t i = 1;
    while (i <= text.length()) {
        if (isColourCodeStart(text, i)) {
            i = takeColourCode(text, i);
        } else if (isTokenStart(text, i)) {
            i = takeToken(text, i, origin);
        } else if (text.at(i) == pauseCharacter && origin == TextOrigin::door) {
            // Neither shown nor sent: the prompt stands in its place, with the cursor shown
            // while it waits.
            showCursor();
            pausePrompt();
            hideCursor();
            ++i;
        } else {
            passCharacter(text.at(i), origin);
            ++i;
        }
    }
}

// The hardware cursor is hidden while a text is drawn and placed once at its end.
void beginText()
{
    hideCursor();
    doorSession().visibleCount = 0;
}

void endText()
{
    placeCursor(doorSession().localColumn, doorSession().localRow);
    showCursor();
}

} // namespace

void writeCoded(base::ShortString text)
{
    beginText();
    translate(text, TextOrigin::door);
    endText();
}

void writeCodedPieces(std::span<const CodedPiece> pieces)
{
    beginText();
    for (const CodedPiece& piece : pieces)
        translate(piece.text, piece.origin);
    endText();
}

void writeCodedLine(const base::ShortString& text)
{
    writeCoded(text + "\r\n");
}

} // namespace doorkit
