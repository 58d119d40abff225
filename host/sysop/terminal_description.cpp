#include "host/sysop/terminal_description.h"

#include <algorithm>
#include <array>

#include "host/sysop/curses_api.h"
#include <term.h>

namespace host {
namespace {

constexpr std::string_view wideColourSuffix = "-256color";
constexpr std::array<std::string_view, 3> generalDescriptions = { "xterm-256color", "xterm", "vt100" };

void addOnce(std::vector<std::string>& names, std::string name, std::string_view type)
{
    if (name != type && std::ranges::find(names, name) == names.end())
        names.push_back(std::move(name));
}

std::string shownType(std::string_view type)
{
    return type.empty() ? std::string("TERM (unset)") : "TERM=" + std::string(type);
}

std::string generalList()
{
    return std::string(generalDescriptions[0]) + ", " + std::string(generalDescriptions[1]) + " or "
        + std::string(generalDescriptions[2]);
}

} // namespace

std::vector<std::string> fallbackDescriptions(std::string_view type)
{
    std::vector<std::string> names;
    std::string_view family = type;
    for (std::size_t dash = family.rfind('-'); dash != std::string_view::npos && dash > 0; dash = family.rfind('-')) {
        family = family.substr(0, dash);
        addOnce(names, std::string(family) + std::string(wideColourSuffix), type);
        addOnce(names, std::string(family), type);
    }
    for (std::string_view general : generalDescriptions)
        addOnce(names, std::string(general), type);
    return names;
}

Outcome<TerminalDescription> chooseTerminalDescription(
    std::string_view type, const std::function<DescriptionFit(const std::string&)>& fit)
{
    if (!type.empty()) {
        DescriptionFit own = fit(std::string(type));
        if (own == DescriptionFit::usable)
            return TerminalDescription { std::string(type), {} };
        if (own == DescriptionFit::cannotPlaceCursor)
            return Failure { "TALVERIN_CONSOLE: " + shownType(type)
                + " cannot place the cursor, so the sysop's screen cannot be drawn on this terminal: run the door in "
                  "a terminal that can, with TERM naming it, or set TALVERIN_CONSOLE=none" };
    }
    for (const std::string& name : fallbackDescriptions(type)) {
        if (fit(name) == DescriptionFit::usable)
            return TerminalDescription { name,
                shownType(type)
                    + ": this machine has no description of that terminal, so the sysop's screen is drawn "
                      "as "
                    + name
                    + "; ncurses-term brings the descriptions of today's terminals (apt-get install "
                      "ncurses-term)" };
    }
    return Failure { "TALVERIN_CONSOLE: curses cannot drive this terminal (" + shownType(type)
        + "): neither its description nor " + generalList()
        + " is installed; install ncurses-term and ncurses-base (apt-get install ncurses-term ncurses-base), or set "
          "TALVERIN_CONSOLE=none" };
}

DescriptionFit installedDescriptionFit(const std::string& name, int descriptor)
{
    int status = 0;
    if (setupterm(name.c_str(), descriptor, &status) != OK)
        return DescriptionFit::missing;
    const char* cursorAddress = tigetstr("cup");
    bool placesCursor
        = cursorAddress != nullptr && cursorAddress != reinterpret_cast<const char*>(-1) && *cursorAddress != '\0';
    del_curterm(cur_term);
    return placesCursor ? DescriptionFit::usable : DescriptionFit::cannotPlaceCursor;
}

} // namespace host
