// NODE.<n>, the BBS's record of who is on node n and what they are doing: its layout, the
// activity each status code stands for, and the reader that walks NODE.1, NODE.2, ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nodes/node_files.h"
#include "nodes/node_status.h"

namespace nodes {

// Where NODE.<n> keeps who is on the node and what they are doing.
namespace bbsNodeField {
inline constexpr std::size_t userName = 0;
inline constexpr std::size_t userNameCapacity = 70;
inline constexpr std::size_t statusCode = 71;
inline constexpr std::size_t statusParameter = 72;
inline constexpr std::size_t statusParameterCapacity = 32;
inline constexpr std::size_t nodeInactive = 105;
inline constexpr std::size_t recordBytes = 106;
} // namespace bbsNodeField

// A fixed text, or a label followed by the status parameter in `parameterWidth`
// characters (0: no parameter).
struct BbsRecordActivity {
    std::string_view text;
    std::int8_t parameterWidth;
};

// What the node does, by its status code and inactive flag.
BbsRecordActivity bbsRecordActivity(std::uint8_t statusCode, bool nodeInactive);

// NODE.1, NODE.2, ... in `directory` up to the first number without a file, each record
// read whole (the BBS rewrites it in place), as the lister lists them.
NodeReport readBbsRecordNodes(NodeFiles& files, std::string_view directory);

} // namespace nodes
