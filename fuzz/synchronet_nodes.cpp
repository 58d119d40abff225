// Synchronet's node files as the node readers read them: node.dab, node.exb and
// user/name.dat, whatever they hold (any size, any status, action, user or flag bits).
//
// Input: the three files one after the other, each but the last after its 16-bit length.
#include "fuzz/node_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> parts = fuzzing::cutIntoFiles(data, size, 3);
    testing_support::MemoryNodeFiles files;
    files.files["ctrl/node.dab"] = parts[0];
    files.files["ctrl/node.exb"] = parts[1];
    files.files["data/user/name.dat"] = parts[2];
    nodes::NodeSource source { nodes::BbsKind::synchronet, "ctrl", "data", 0 };
    fuzzing::checkList(nodes::readNodes(files, source), source.kind);
    return 0;
}
