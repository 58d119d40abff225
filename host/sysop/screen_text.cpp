#include "host/sysop/screen_text.h"

#include "host/cp437.h"

namespace host {
namespace {

namespace sgr {
inline constexpr int reset = 0;
inline constexpr int bold = 1;
inline constexpr int blink = 5;
inline constexpr int reverse = 7;
inline constexpr int foreground = 30;
inline constexpr int background = 40;
inline constexpr int brightForeground = 90;
} // namespace sgr

std::string selectGraphicRendition(std::uint8_t attribute, ColourDepth depth)
{
    std::uint8_t foreground = textAttribute::foreground(attribute);
    std::uint8_t background = textAttribute::background(attribute);
    bool bright = (foreground & textAttribute::brightForeground) != 0;
    std::string sequence = "\x1b[" + std::to_string(sgr::reset);
    auto add = [&sequence](int parameter) { sequence += ";" + std::to_string(parameter); };
    if (depth == ColourDepth::none) {
        if (bright)
            add(sgr::bold);
        if (background != 0)
            add(sgr::reverse);
    } else {
        int foregroundBase = bright && depth == ColourDepth::sixteen ? sgr::brightForeground : sgr::foreground;
        if (bright && depth == ColourDepth::eight)
            add(sgr::bold);
        add(foregroundBase + ansiColourOf(foreground));
        add(sgr::background + ansiColourOf(background));
    }
    if (textAttribute::blinks(attribute))
        add(sgr::blink);
    return sequence + "m";
}

bool rowIsBlank(const TextPage& page, int row)
{
    for (int column = 0; column < textColumns; ++column) {
        TextCell cell = page.cell(row, column);
        bool blankCharacter = cell.character == ' ' || cell.character == 0;
        if (!blankCharacter || textAttribute::background(cell.attribute) != 0)
            return false;
    }
    return true;
}

// Rows up to the last one that shows something: printing the blank rows below it too
// would push the top of the screen out of view on a terminal just as tall.
int rowsToShow(const TextPage& page)
{
    int rows = page.rows();
    while (rows > 1 && rowIsBlank(page, rows - 1))
        --rows;
    return rows;
}

} // namespace

std::string screenAsSgrText(const TextPage& page, ColourDepth depth)
{
    const std::string resetSequence = "\x1b[" + std::to_string(sgr::reset) + "m";
    std::string text;
    int rows = rowsToShow(page);
    for (int row = 0; row < rows; ++row) {
        int lastAttribute = -1;
        for (int column = 0; column < textColumns; ++column) {
            TextCell cell = page.cell(row, column);
            if (cell.attribute != lastAttribute) {
                text += selectGraphicRendition(cell.attribute, depth);
                lastAttribute = cell.attribute;
            }
            appendUtf8(text, cp437ToUnicode(cell.character));
        }
        text += resetSequence + "\n";
    }
    return text;
}

} // namespace host
