/*
 * Finds out which BBS a set of node files belongs to and hands them to that BBS's reader. A
 * NodeSource comes either from a setting, through parseNodeSource, or from the files themselves,
 * through detectNodeSource; readNodes then takes it to the reader. All three work from the one
 * table sourceKinds, so a further BBS needs a row there.
 */
#include "nodes/node_sources.h"

#include <array>
#include <charconv>

#include "nodes/bbs_record_nodes.h"

namespace nodes {

namespace {

inline constexpr int maxNodes = 255;
inline constexpr std::string_view dataOptionName = "data=";
inline constexpr std::string_view nodesOptionName = "nodes=";

NodeReport readBbsRecords(NodeFiles& files, const NodeSource& source)
{
    return readBbsRecordNodes(files, source.directory);
}

struct SourceKind {
    BbsKind kind;
    std::string_view name;
    std::string_view markerFile; // empty: known by a chat<N>.dat
    NodeReport (*read)(NodeFiles&, const NodeSource&);
};

// Detection tries the rows from top to bottom and the first match wins: a directory with both
// NODE.1 and node.dab is taken as records.
inline constexpr std::array<SourceKind, 4> sourceKinds = { {
    { BbsKind::bbsRecords, "records", "NODE.1", readBbsRecords },
    { BbsKind::synchronet, "synchronet", "node.dab", readSynchronetNodes },
    { BbsKind::wwiv, "wwiv", "instance.dat", readWwivNodes },
    { BbsKind::mystic, "mystic", "", readMysticNodes },
} };

const SourceKind& sourceKind(BbsKind kind)
{
    for (const SourceKind& entry : sourceKinds)
        if (entry.kind == kind)
            return entry;
    // A kind without a row falls back to the records row, so the reference is valid for whatever
    // value comes in.
    return sourceKinds.front();
}

// Something stands under the name: a file, or what the reader will say is none.
bool exists(NodeFiles& files, const std::string& path)
{
    // Asks for no bytes, as the status alone matters. A locked or unreadable file counts as there,
    // and the reader reports the trouble later.
    return files.read(path, 0, 0, BbsLock::none).status != ReadStatus::missing;
}

bool parseCount(std::string_view text, int& count)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The end check turns down "12x", which from_chars would read as 12. A refused number may
    // already be in count, so the caller must drop it.
    return error == std::errc() && end == text.data() + text.size() && count >= 1 && count <= maxNodes;
}

// Synchronet's data directory beside its ctrl directory, as a default install lays them out.
std::string beside(std::string_view directory, std::string_view name)
{
    std::string text(directory);
    // Trailing separators go first, or the name would land inside the directory: "/sbbs/ctrl/"
    // becomes "/sbbs/ctrl", then "/sbbs/data". A lone "/" stays and gives "/data"; a bare "ctrl"
    // gives "data".
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    std::size_t cut = text.find_last_of("/\\");
    return (cut == std::string::npos ? std::string() : text.substr(0, cut + 1)) + std::string(name);
}

} // namespace

std::string_view kindName(BbsKind kind)
{
    return sourceKind(kind).name;
}

std::optional<NodeSource> parseNodeSource(std::string_view setting)
{
    // The first colon ends the kind, so a drive letter survives: "records:C:\BBS" gives the
    // directory "C:\BBS".
    std::size_t colon = setting.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view kindText = setting.substr(0, colon);
    NodeSource source;
    bool known = false;
    for (const SourceKind& entry : sourceKinds)
        if (entry.name == kindText) {
            source.kind = entry.kind;
            known = true;
        }
    if (!known)
        return std::nullopt;
    std::string_view rest = setting.substr(colon + 1);
    std::size_t comma = rest.find(',');
    source.directory = std::string(rest.substr(0, comma));
    if (source.directory.empty())
        return std::nullopt;
    // Each pass takes the text up to the next comma. An option that is unknown, empty or meant for
    // another kind refuses the whole setting, as does a trailing comma; of a repeated option the
    // last one stands.
    while (comma != std::string_view::npos) {
        rest = rest.substr(comma + 1);
        comma = rest.find(',');
        std::string_view option = rest.substr(0, comma);
        bool dataOption = option.starts_with(dataOptionName) && source.kind == BbsKind::synchronet
            && option.size() > dataOptionName.size();
        bool nodesOption = option.starts_with(nodesOptionName) && source.kind == BbsKind::mystic
            && parseCount(option.substr(nodesOptionName.size()), source.nodeCount);
        if (dataOption)
            source.userDirectory = std::string(option.substr(dataOptionName.size()));
        if (!dataOption && !nodesOption)
            return std::nullopt;
    }
    if (source.kind == BbsKind::synchronet && source.userDirectory.empty())
        source.userDirectory = beside(source.directory, "data");
    return source;
}

std::optional<NodeSource> detectNodeSource(NodeFiles& files, std::string_view directory, RecordsLookedFor records)
{
    for (const SourceKind& entry : sourceKinds) {
        if (entry.kind == BbsKind::bbsRecords && records == RecordsLookedFor::notFound)
            continue;
        bool found = false;
        if (!entry.markerFile.empty())
            found = exists(files, files.path(directory, entry.markerFile));
        else
            for (int node = 1; node <= maxNodes && !found; ++node)
                found = exists(files, files.path(directory, "chat" + std::to_string(node) + ".dat"));
        if (found) {
            NodeSource source;
            source.kind = entry.kind;
            source.directory = std::string(directory);
            if (entry.kind == BbsKind::synchronet)
                source.userDirectory = beside(directory, "data");
            return source;
        }
    }
    return std::nullopt;
}

NodeReport readNodes(NodeFiles& files, const NodeSource& source)
{
    return sourceKind(source.kind).read(files, source);
}

} // namespace nodes
