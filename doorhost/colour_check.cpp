/*
 * Follows the colour codes in a text for two screens at once: the sysop's, and the caller's after
 * the sequences sent to it. apply() finds the codes, and applyCode() updates both sides,
 * background first, because its reset also sets a foreground that the second digit may replace.
 * The state carries over between calls, so texts must be applied in the order the door sends them.
 */
#include "doorhost/colour_check.h"

#include <array>

namespace doorhost {
namespace {

constexpr std::size_t codeLength = 4; // "@X", background digit, foreground digit
constexpr int firstBoldForeground = 8;
constexpr int brightWhite = 15;
constexpr int blue = 1;
constexpr int brightOffset = 8;
// A bold foreground makes the next code send its background again.
constexpr char noBackgroundSent = ' ';

constexpr std::array<std::string_view, 16> colourNames
    = { "black", "blue", "green", "cyan", "red", "magenta", "brown", "light grey", "dark grey", "light blue",
          "light green", "light cyan", "light red", "light magenta", "yellow", "white" };

int foregroundValue(char digit)
{
    // Only upper-case letters count: 'E' gives 14, 'e' falls through to -1.
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return 10 + (digit - 'A');
    return -1;
}

bool isCodeStart(std::string_view text, std::size_t i)
{
    // The length is tested before the next character is read, so an '@' at the very end is plain
    // text.
    return text[i] == '@' && i + 1 < text.size() && (text[i + 1] == 'X' || text[i + 1] == 'x');
}

} // namespace

void ColourCodeView::apply(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isCodeStart(text, i))
            continue;
        if (i + codeLength > text.size())
            return; // cut short by the text's end: dropped whole
        applyCode(text[i + 2], text[i + 3]);
        // Three here and one from the loop step over the whole code.
        i += codeLength - 1;
    }
}

void ColourCodeView::applyCode(char backgroundDigit, char foregroundDigit)
{
    if (backgroundDigit >= '0' && backgroundDigit <= '7' && backgroundDigit != m_sentBackground) {
        m_sentBackground = backgroundDigit;
        m_sysop.background = backgroundDigit - '0';
        // ESC[0m for black, else ESC[0;34;4Nm: every attribute reset, the foreground blue.
        m_callerBold = false;
        m_callerTerminalBackground = backgroundDigit == '0';
        m_callerBackground = backgroundDigit - '0';
        m_callerForeground = backgroundDigit == '0' ? 7 : blue;
    }
    int foreground = foregroundValue(foregroundDigit);
    if (foreground < 0)
        return;
    m_sysop.foreground = foreground;
    // After @X1E the remembered background is cleared, so @X17 sends blue again, and that reset
    // ends the bold. After @X12, by contrast, @X13 sends no background.
    if (foreground >= firstBoldForeground)
        m_sentBackground = noBackgroundSent;
    if (foreground == brightWhite) {
        // ESC[0;1m: the reset takes the background back to the terminal's own.
        m_callerTerminalBackground = true;
        m_callerBackground = 0;
        m_callerForeground = 7;
        m_callerBold = true;
    } else if (foreground >= firstBoldForeground) {
        // Yellow, 14, is kept as 6 with bold; caller() adds the 8 back.
        m_callerForeground = foreground - brightOffset;
        m_callerBold = true;
    } else {
        m_callerForeground = foreground;
    }
}

ScreenColour ColourCodeView::caller() const
{
    return { m_callerForeground + (m_callerBold ? brightOffset : 0), m_callerBackground, m_callerTerminalBackground };
}

bool ColourCodeView::screensAgree() const
{
    ScreenColour seen = caller();
    // The caller's background is 0 whenever the terminal's own is showing, so it compares equal to
    // black.
    return seen.foreground == m_sysop.foreground && seen.background == m_sysop.background;
}

std::string colourName(ScreenColour colour)
{
    std::string name = std::string(colourNames[static_cast<std::size_t>(colour.foreground & 0x0F)]) + " on ";
    if (colour.terminalBackground)
        return name + "the terminal's own background";
    // The masks keep both indexes inside the table; backgrounds use its first eight names.
    return name + std::string(colourNames[static_cast<std::size_t>(colour.background & 0x07)]);
}

} // namespace doorhost
