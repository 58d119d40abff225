// WWIV's node files as the node readers read them: instance.dat and names.lst, whatever
// they hold (any size, any flags, location or user numbers).
//
// Input: instance.dat after its 16-bit length, then names.lst.
#include "fuzz/node_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> parts = fuzzing::cutIntoFiles(data, size, 2);
    testing_support::MemoryNodeFiles files;
    files.files["data/instance.dat"] = parts[0];
    files.files["data/names.lst"] = parts[1];
    nodes::NodeSource source { nodes::BbsKind::wwiv, "data", "", 0 };
    fuzzing::checkList(nodes::readNodes(files, source), source.kind);
    return 0;
}
