// The node's line in the list, from the BBS's node status record.
#pragma once

#include <cstdint>

#include "base/short_string.h"
#include "doorkit/bbs_records.h"
#include "front/front_settings.h"
#include "nodes/node_status.h"

namespace front {

using doorkit::NodeStatusRecord;

// The node number in at least two digits: 1 gives "01", 100 gives "100".
base::ShortString formatNodeNumber(std::uint16_t node);
// The 30-character activity text for the record's code and parameter.
base::ShortString activityText(const NodeStatusRecord& record);

// The line in the order it is written. The name and the status parameter come from BBS
// users and are written as users' pieces, each on its own, so that nothing in them can
// clear a screen, pause or send a control code, nor reach into the colour codes around
// them. Joined, the pieces are the line; only the tail is followed by the line end.
struct NodeLine {
    base::ShortString head; // up to the name's colour
    base::ShortString name; // the user name, padded to its field
    base::ShortString afterName; // the bracket after the name, up to the label colour: the first text ends here
    base::ShortString middle; // "Status " up to the activity's label, or its whole fixed text
    base::ShortString parameter; // the status parameter, padded to its field, or empty
    base::ShortString tail;
};
// Empties the name of an inactive node in the record, so that it shows blank.
NodeLine composeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings);
void writeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings);
// The same line for a node of another BBS: its number, user and activity, each cut and
// padded to its field.
NodeLine composeNodeLine(const nodes::NodeStatus& node, const FrontEndSettings& settings);
void writeNodeLine(const nodes::NodeStatus& node, const FrontEndSettings& settings);

} // namespace front
