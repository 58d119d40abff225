// The final local screen as text for the sysop's terminal: each row as UTF-8 with SGR
// colour sequences, so that it stays readable after the console has closed.
#pragma once

#include <string>

#include "host/sysop/terminal_colours.h"
#include "host/sysop/text_page.h"

namespace host {

// Every row in full down to the last one that shows something, each ending with an
// attribute reset and a newline, so that no colour bleeds into what the terminal shows next.
std::string screenAsSgrText(const TextPage& page, ColourDepth depth);

} // namespace host
