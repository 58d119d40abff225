#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorhost/colour_check.h"

namespace {

TEST(DoorhostColourCheckTest, EachCodeShowsEachScreenWhatItsSequencesDo)
{
    struct Case {
        std::string codes; // applied in order; the last decides
        std::string sysop;
        std::string caller;
        bool agree;
    };
    const std::vector<Case> cases {
        { "@X1E", "yellow on blue", "yellow on blue", true },
        { "@X07", "light grey on black", "light grey on the terminal's own background", true },
        // F sends ESC[0;1m, whose reset takes the background just sent.
        { "@X1F", "white on blue", "white on the terminal's own background", false },
        { "@X0F", "white on black", "white on the terminal's own background", true },
        // No background digit: nothing ends the bold of the bright colour before.
        { "@X0E@X87", "light grey on black", "white on the terminal's own background", false },
        { "@X07@X87", "light grey on black", "light grey on the terminal's own background", true },
        // A lower-case foreground is no colour: the background's sequence makes it blue.
        { "@X0E@X1e", "yellow on blue", "blue on blue", false },
        // After a bold colour the background goes out again and ends the bold.
        { "@X1E@X17", "light grey on blue", "light grey on blue", true },
        { "@X1", "light grey on black", "light grey on the terminal's own background", true }, // cut short
        { "text @x4C more", "light red on red", "light red on red", true },
    };
    for (const Case& c : cases) {
        doorhost::ColourCodeView view;
        view.apply(c.codes);
        EXPECT_EQ(doorhost::colourName(view.sysop()), c.sysop) << c.codes;
        EXPECT_EQ(doorhost::colourName(view.caller()), c.caller) << c.codes;
        EXPECT_EQ(view.screensAgree(), c.agree) << c.codes;
    }
}

} // namespace
