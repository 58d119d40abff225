// Mystic's chat<N>.dat files as the node readers read them: up to four nodes' files of any
// size and any bytes (length bytes past their fields, pipe codes cut short).
//
// Input: chat1.dat to chat3.dat each after its 16-bit length, then chat4.dat; a file of no
// bytes is left out, as Mystic removes the file of a node whose session ended.
#include "fuzz/node_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> parts = fuzzing::cutIntoFiles(data, size, 4);
    testing_support::MemoryNodeFiles files;
    for (std::size_t n = 0; n < parts.size(); ++n)
        if (!parts[n].empty())
            files.files["data/chat" + std::to_string(n + 1) + ".dat"] = parts[n];
    nodes::NodeSource source { nodes::BbsKind::mystic, "data", "", 0 };
    fuzzing::checkList(nodes::readNodes(files, source), source.kind);
    return 0;
}
