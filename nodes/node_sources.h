// The node sources, a table: which BBS keeps its node status where, how to tell it from
// the files in a directory, and its reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "nodes/node_files.h"
#include "nodes/node_readers.h"

namespace nodes {

// The source that a setting names: "KIND:DIR", KIND one of records, synchronet, wwiv or
// mystic, then optionally ",data=DIR" (Synchronet's data directory, by default "data"
// beside the ctrl directory DIR) and ",nodes=N" (Mystic's node count, 1 to 255, by default
// up to the last chat<N>.dat there). Nothing when the setting is not of that form.
std::optional<NodeSource> parseNodeSource(std::string_view setting);

// The source whose files `directory` holds: NODE.1 (the BBS's own records, first, so that
// such a tree lists as it always has), node.dab, instance.dat, or a chat<N>.dat. Nothing
// when it holds none of them. A caller that found no NODE.1 there already says so, and it
// is not looked for again (on a DOS, a name not found costs a look through the directory).
enum class RecordsLookedFor { no, notFound };
std::optional<NodeSource> detectNodeSource(
    NodeFiles& files, std::string_view directory, RecordsLookedFor records = RecordsLookedFor::no);

// Every node the source's BBS says it has, by that BBS's reader.
NodeReport readNodes(NodeFiles& files, const NodeSource& source);

} // namespace nodes
