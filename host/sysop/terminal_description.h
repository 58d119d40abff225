// Which terminal description the sysop's console is drawn with. TERM names the terminal,
// but a machine may lack its description: Debian's base set holds xterm, vt100, screen,
// tmux and a few more, and today's terminals (alacritty, xterm-kitty, foot) come only with
// ncurses-term. Such a terminal still understands what xterm sends, so the console falls
// back to a description that is installed, in this order:
//
//   1. the name's family: the name without its last "-part", each time with "-256color"
//      first (xterm-kitty: xterm-256color, xterm; rxvt-unicode-256color: rxvt-unicode,
//      rxvt-256color, rxvt);
//   2. xterm-256color, xterm, vt100.
//
// A description that is installed but cannot place the cursor (dumb) is the terminal as it
// is, not a gap in the database: nothing can be drawn on it, and the console refuses it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/outcome.h"

namespace host {

enum class DescriptionFit { missing, cannotPlaceCursor, usable };

struct TerminalDescription {
    std::string name; // the description to open
    // Why it stands in for TERM's own, for the sysop; empty when it is TERM's own.
    std::string substituteNote;
};

// The descriptions tried after TERM's own, in order.
std::vector<std::string> fallbackDescriptions(std::string_view type);

// The description to draw with for the terminal `type` (TERM, empty when unset), asking
// `fit` about each name in turn; fails with the fix named when none will do.
Outcome<TerminalDescription> chooseTerminalDescription(
    std::string_view type, const std::function<DescriptionFit(const std::string&)>& fit);

// What the installed terminfo database says of the description `name` for the terminal
// on `descriptor`.
DescriptionFit installedDescriptionFit(const std::string& name, int descriptor);

} // namespace host
