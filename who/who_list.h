// The list talverin-who prints: the nodes a source gave, in the lister's layout, as plain
// text, JSON or an HTML fragment in the colours of TALVERIN.INI.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/node_status.h"

namespace who {

// The attributes (background in the high nibble, foreground in the low) of the line's
// four colours, as TALVERIN.INI's lines 2 to 5 set them.
struct LineColours {
    std::uint8_t bracket = 0x09;
    std::uint8_t label = 0x0B;
    std::uint8_t value = 0x0E;
    std::uint8_t number = 0x1F;
};

// A line of TALVERIN.INI as the lister reads it (its first four characters): the
// attribute of its "@Xbf" code, or `previous` for a line that holds none, whose colour
// the line then keeps.
std::uint8_t colourOfSettingLine(std::string_view line, std::uint8_t previous);

std::string plainList(const nodes::NodeReport& report);
std::string jsonList(const nodes::NodeReport& report, nodes::BbsKind kind);
std::string htmlList(const nodes::NodeReport& report, const LineColours& colours);

} // namespace who
