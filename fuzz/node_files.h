// What the node readers' fuzz targets share: the input cut into the BBS's files, and the
// checks every list must pass, whatever the files held, in the lister's line and in
// talverin-who's text, JSON and HTML.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "nodes/node_sources.h"
#include "tests/unit/support/memory_node_files.h"
#include "who/who_list.h"

namespace fuzzing {

// The input as files: each but the last takes as many bytes as a 16-bit length before it
// gives, the last the rest.
inline std::vector<std::string> cutIntoFiles(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<std::string> files;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        std::size_t length
            = rest.size() >= 2 ? (static_cast<std::uint8_t>(rest[0]) | static_cast<std::uint8_t>(rest[1]) << 8) : 0;
        rest.remove_prefix(std::min<std::size_t>(2, rest.size()));
        length = std::min(length, rest.size());
        files.emplace_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    files.emplace_back(rest);
    return files;
}

// Nodes in order, numbered 1 to 255, every failure line naming a file; the HTML holds no
// tag but its own, the JSON no raw control byte.
inline void checkList(const nodes::NodeReport& report, nodes::BbsKind kind)
{
    int previous = 0;
    for (const nodes::NodeStatus& node : report.nodes) {
        require(node.number > previous && node.number <= 255, "nodes out of order or numbered past 255");
        previous = node.number;
    }
    for (const std::string& problem : report.problems)
        require(problem.find(": ") != std::string::npos, "a failure line that names no file");
    std::string html = who::htmlList(report, who::LineColours {});
    // <pre> and </pre>, a line span open and shut per node, and twelve pieces in each.
    constexpr std::size_t tagsPerNode = 2 + 12 * 2;
    require(
        static_cast<std::size_t>(std::count(html.begin(), html.end(), '<')) == 2 + tagsPerNode * report.nodes.size(),
        "a tag in the HTML that is not the list's own");
    std::string json = who::jsonList(report, kind);
    for (char c : json)
        require(static_cast<unsigned char>(c) >= 0x20 || c == '\n', "a raw control byte in the JSON");
    who::plainList(report);
}

} // namespace fuzzing
