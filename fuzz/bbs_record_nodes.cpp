// The BBS's own NODE.<n> records as the node readers read them for talverin-who: up to
// four nodes' files of any size and any bytes (counted strings longer than their fields,
// any status code, the inactive flag).
//
// Input: NODE.1 to NODE.3 each after its 16-bit length, then NODE.4; a file of no bytes
// is left out, which ends the list there.
#include "fuzz/node_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> parts = fuzzing::cutIntoFiles(data, size, 4);
    testing_support::MemoryNodeFiles files;
    for (std::size_t n = 0; n < parts.size(); ++n)
        if (!parts[n].empty())
            files.files["NODES/NODE." + std::to_string(n + 1)] = parts[n];
    nodes::NodeSource source { nodes::BbsKind::bbsRecords, "NODES", "", 0 };
    fuzzing::checkList(nodes::readNodes(files, source), source.kind);
    return 0;
}
