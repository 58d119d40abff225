// What a door's colour codes show on each of the two screens, for a door's --check: the
// sysop's screen takes every code's attribute as it stands, while the caller's terminal
// gets ANSI sequences that can reset more than the code says. Where the two differ, a
// settings line shows the caller another colour than the sysop sees:
//
//   - the bright white foreground F is sent as ESC[0;1m, which resets the caller's
//     background too: @X1F is white on blue on the sysop's screen only;
//   - a code whose background is not 0 to 7 (@X87) sends no background, so nothing ends
//     the bold of a bright colour before it, and its dim foreground shows bright;
//   - a lower-case foreground (@X1e) is no colour: only its background is sent, whose
//     sequence also makes the caller's foreground blue.
//
// The sequences are the door kit's colour-code output (doorkit/colour_codes.h).
#pragma once

#include <string>
#include <string_view>

namespace doorhost {

struct ScreenColour {
    int foreground = 7; // PC colour, 0 to 15
    int background = 0; // PC colour, 0 to 7
    bool terminalBackground = false; // the caller's terminal's own background
    friend bool operator==(const ScreenColour&, const ScreenColour&) = default;
};

class ColourCodeView {
public:
    // Carries out the colour codes in a text of the door's, in order; the rest is text.
    void apply(std::string_view text);
    ScreenColour sysop() const { return m_sysop; }
    ScreenColour caller() const;
    // Whether the caller sees what the sysop sees; the terminal's own background passes
    // for black, as it is on most terminals.
    bool screensAgree() const;

private:
    void applyCode(char backgroundDigit, char foregroundDigit);

    ScreenColour m_sysop;
    int m_callerForeground = 7; // 0 to 7; bold adds 8
    bool m_callerBold = false;
    int m_callerBackground = 0;
    bool m_callerTerminalBackground = true;
    char m_sentBackground = '\0';
};

// "yellow on blue", "bright white on the terminal's own background".
std::string colourName(ScreenColour colour);

} // namespace doorhost
