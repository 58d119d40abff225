// The BBS's node status record and the node's line in the list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/le_fields.h"
#include "base/short_string.h"
#include "front/front_settings.h"

namespace front {

// NODE.<n>: who is on the node and what they are doing, as the BBS wrote it.
class NodeStatusRecord {
public:
    static constexpr std::size_t sizeBytes = 106;

    std::array<std::uint8_t, sizeBytes> bytes {};

    base::ShortString userName() const { return base::readCounted(bytes, 0, 70); }
    void clearUserName() { bytes[0] = 0; }
    std::uint8_t statusCode() const { return bytes[71]; }
    base::ShortString statusParameter() const { return base::readCounted(bytes, 72, 32); }
    bool nodeInactive() const { return bytes[105] != 0; }
};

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
    base::ShortString middle; // up to the activity's label, or its whole fixed text
    base::ShortString parameter; // the status parameter, padded to its field, or empty
    base::ShortString tail;
};
// Empties the name of an inactive node in the record, so that it shows blank.
NodeLine composeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings);
void writeNodeLine(NodeStatusRecord& record, std::int16_t listedNode, const FrontEndSettings& settings);

} // namespace front
