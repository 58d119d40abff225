// Who is on each node of a BBS and what they are doing, as every node source gives it: the
// BBS's records of NODE.<n>, or the node status files of another BBS. The lister and
// talverin-who both show these fields; neither sees which files they came from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nodes {

enum class BbsKind { bbsRecords, synchronet, wwiv, mystic };

// The kind's name in settings, JSON and failure lines: "records", "synchronet", "wwiv",
// "mystic".
std::string_view kindName(BbsKind kind);

struct NodeStatus {
    int number = 0;
    // Code page 437 text, as all these BBSes store it. Empty when nobody is on the node.
    std::string user;
    // In the BBS's own words, uncut (the lister cuts it to its field).
    std::string activity;
    // The BBS's own code for what the node does: the status code of a node record,
    // Synchronet's status (its action when in use), WWIV's location, Mystic's 1 for a user
    // on the node and 0 for none.
    long statusCode = 0;
};

// What a source gave: the nodes it could read, in their order, and one failure line for
// each thing it could not, naming the file.
struct NodeReport {
    std::vector<NodeStatus> nodes;
    std::vector<std::string> problems;
};

} // namespace nodes
