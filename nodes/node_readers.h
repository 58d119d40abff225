// One reader for each BBS of today whose node status files the lister can show. Each takes
// the BBS's files through the seam and gives the same node fields.
#pragma once

#include <string>

#include "nodes/node_files.h"
#include "nodes/node_status.h"

namespace nodes {

// Where a BBS keeps its node files, and its user names where they lie apart.
struct NodeSource {
    BbsKind kind = BbsKind::bbsRecords;
    std::string directory; // NODE.<n>; Synchronet's ctrl; WWIV's data; Mystic's data path
    std::string userDirectory; // Synchronet's data directory (user/name.dat lies under it)
    int nodeCount = 0; // Mystic's nodes, when the sysop names them: 0 lists the files there
};

NodeReport readSynchronetNodes(NodeFiles& files, const NodeSource& source);
NodeReport readWwivNodes(NodeFiles& files, const NodeSource& source);
NodeReport readMysticNodes(NodeFiles& files, const NodeSource& source);

// Strips the colour codes a BBS keeps in its texts, as its own plain-text views do.
std::string withoutCtrlACodes(std::string_view text); // Synchronet: Ctrl-A and a letter
std::string withoutPipeCodes(std::string_view text); // Mystic: '|' and two digits

} // namespace nodes
