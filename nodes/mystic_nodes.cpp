// Mystic's node status: <DataPath>/chat<N>.dat, one 117-byte record per node, which Mystic
// cuts and writes again whenever the node's action changes and removes when the session
// ends. Its strings are a length byte and up to that many characters, the bytes after them
// stale. No file, or one with nobody active, is a node waiting for a caller.
#include <span>
#include <string>

#include "base/le_fields.h"
#include "nodes/node_readers.h"

namespace nodes {

namespace {

namespace field {
inline constexpr std::size_t active = 0;
inline constexpr std::size_t name = 1;
inline constexpr std::size_t nameCapacity = 30;
inline constexpr std::size_t action = 32;
inline constexpr std::size_t actionCapacity = 40;
inline constexpr std::size_t invisible = 113;
inline constexpr std::uint32_t recordBytes = 117;
} // namespace field

inline constexpr int maxNodes = 255;
inline constexpr std::string_view waitingText = "Waiting for connection";

std::string fileName(int node)
{
    return "chat" + std::to_string(node) + ".dat";
}

// The nodes the sysop named, or up to the last node that has a file.
int nodeCountOf(NodeFiles& files, const NodeSource& source)
{
    if (source.nodeCount > 0)
        return source.nodeCount;
    for (int node = maxNodes; node > 0; --node)
        if (files.read(files.path(source.directory, fileName(node)), 0, 0, BbsLock::none).status != ReadStatus::missing)
            return node;
    return 0;
}

} // namespace

NodeReport readMysticNodes(NodeFiles& files, const NodeSource& source)
{
    NodeReport report;
    int count = nodeCountOf(files, source);
    for (int number = 1; number <= count; ++number) {
        std::string path = files.path(source.directory, fileName(number));
        ReadResult result = readSteady(files, path, 0, field::recordBytes, BbsLock::none, field::recordBytes);
        NodeStatus node;
        node.number = number;
        node.activity = std::string(waitingText);
        if (result.status != ReadStatus::read && result.status != ReadStatus::missing) {
            report.problems.push_back(problemWith(path, readFailure(result.status)));
            continue;
        }
        if (result.status == ReadStatus::read && result.bytes.size() < field::recordBytes) {
            report.problems.push_back(
                problemWith(path, std::to_string(result.bytes.size()) + " bytes, short of a whole 117-byte record"));
            continue;
        }
        if (result.status == ReadStatus::read) {
            std::span record(reinterpret_cast<const std::uint8_t*>(result.bytes.data()), field::recordBytes);
            // An invisible user is shown to the sysop alone: to everyone else the node waits.
            if (record[field::active] != 0 && record[field::invisible] == 0) {
                node.statusCode = 1;
                node.user = withoutPipeCodes(base::readCounted(record, field::name, field::nameCapacity).view());
                node.activity
                    = withoutPipeCodes(base::readCounted(record, field::action, field::actionCapacity).view());
            }
        }
        report.nodes.push_back(std::move(node));
    }
    return report;
}

} // namespace nodes
