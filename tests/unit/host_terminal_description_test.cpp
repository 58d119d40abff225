#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/sysop/terminal_description.h"

namespace {

// A terminfo database that holds these descriptions; "dumb" cannot place the cursor.
auto databaseOf(std::set<std::string> installed)
{
    return [installed](const std::string& name) {
        if (!installed.contains(name))
            return host::DescriptionFit::missing;
        return name == "dumb" ? host::DescriptionFit::cannotPlaceCursor : host::DescriptionFit::usable;
    };
}

const std::set<std::string> debianBase { "xterm-256color", "xterm", "vt100", "dumb", "screen", "rxvt" };

TEST(HostTerminalDescriptionTest, FallsBackThroughTheFamilyThenTheGeneralDescriptions)
{
    struct Case {
        std::string type;
        std::set<std::string> installed;
        std::string chosen;
    };
    const std::vector<Case> cases {
        { "xterm-256color", debianBase, "xterm-256color" }, // its own: no substitute
        { "alacritty", debianBase, "xterm-256color" }, { "foot", debianBase, "xterm-256color" },
        { "xterm-kitty", debianBase, "xterm-256color" }, { "xterm-kitty", { "xterm", "vt100" }, "xterm" },
        { "rxvt-unicode-256color", debianBase, "rxvt" }, // the family before xterm
        { "alacritty", { "vt100" }, "vt100" }, { "", debianBase, "xterm-256color" }, // TERM unset
    };
    for (const Case& c : cases) {
        auto chosen = host::chooseTerminalDescription(c.type, databaseOf(c.installed));
        ASSERT_TRUE(chosen.ok()) << c.type << ": " << chosen.failure().text;
        EXPECT_EQ(chosen.value().name, c.chosen) << c.type;
        if (c.chosen == c.type) {
            EXPECT_EQ(chosen.value().substituteNote, "") << c.type;
        } else {
            EXPECT_NE(chosen.value().substituteNote.find("drawn as " + c.chosen), std::string::npos)
                << chosen.value().substituteNote;
            EXPECT_NE(chosen.value().substituteNote.find("ncurses-term"), std::string::npos);
        }
    }
}

TEST(HostTerminalDescriptionTest, TheOrderTriesTheWideColourFamilyFirstAndNeverTheNameItself)
{
    EXPECT_EQ(host::fallbackDescriptions("rxvt-unicode-256color"),
        (std::vector<std::string> { "rxvt-unicode", "rxvt-256color", "rxvt", "xterm-256color", "xterm", "vt100" }));
    EXPECT_EQ(host::fallbackDescriptions("xterm"), (std::vector<std::string> { "xterm-256color", "vt100" }));
    EXPECT_EQ(host::fallbackDescriptions("-odd"), (std::vector<std::string> { "xterm-256color", "xterm", "vt100" }));
}

TEST(HostTerminalDescriptionTest, ATerminalThatCannotBeDrivenFailsWithTheFixNamed)
{
    auto dumb = host::chooseTerminalDescription("dumb", databaseOf(debianBase));
    ASSERT_FALSE(dumb.ok());
    EXPECT_NE(dumb.failure().text.find("TERM=dumb cannot place the cursor"), std::string::npos);
    EXPECT_NE(dumb.failure().text.find("TALVERIN_CONSOLE=none"), std::string::npos);

    auto nothing = host::chooseTerminalDescription("alacritty", databaseOf({ "dumb" }));
    ASSERT_FALSE(nothing.ok());
    EXPECT_NE(nothing.failure().text.find("curses cannot drive this terminal (TERM=alacritty)"), std::string::npos);
    EXPECT_NE(nothing.failure().text.find("apt-get install ncurses-term"), std::string::npos);
    EXPECT_NE(nothing.failure().text.find("TALVERIN_CONSOLE=none"), std::string::npos);
}

TEST(HostTerminalDescriptionTest, TheInstalledDatabaseKnowsItsBaseDescriptions)
{
    EXPECT_EQ(host::installedDescriptionFit("vt100", -1), host::DescriptionFit::usable);
    EXPECT_EQ(host::installedDescriptionFit("dumb", -1), host::DescriptionFit::cannotPlaceCursor);
    EXPECT_EQ(host::installedDescriptionFit("no-such-terminal-anywhere", -1), host::DescriptionFit::missing);
}

} // namespace
