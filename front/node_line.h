// The node's line in the list, from the BBS's node status record.
#pragma once

#include <cstdint>

#include "base/short_string.h"
#include "doorkit/bbs_records.h"
#include "front/front_settings.h"

namespace front {

using doorkit::NodeStatusRecord;

// The node number in at least two digits: 1 gives "01", 100 gives "100".
base::ShortString formatNodeNumber(std::uint16_t node);
// The 30-character activity text for the record's code and parameter.
base::ShortString activityText(const NodeStatusRecord& record);

// The line in two pieces: the first is written without a line end, the second with one.
struct NodeLine {
    base::ShortString first;
    base::ShortString second;
};
// Empties the name of an inactive node in the record, so that it shows blank.
NodeLine composeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings);
void writeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings);

} // namespace front
