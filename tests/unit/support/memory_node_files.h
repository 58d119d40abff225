// A BBS's node files in memory, for the node readers' tests and fuzz targets: every read
// finds the bytes as they stand, and a pause takes no time.
#pragma once

#include <map>
#include <string>

#include "nodes/node_files.h"

namespace testing_support {

struct MemoryNodeFiles final : nodes::NodeFiles {
    std::map<std::string, std::string> files;

    std::string path(std::string_view directory, std::string_view name) const override
    {
        return std::string(directory) + "/" + std::string(name);
    }
    nodes::ReadResult read(const std::string& path, std::uint32_t offset, std::uint32_t count, nodes::BbsLock) override
    {
        auto found = files.find(path);
        if (found == files.end())
            return { nodes::ReadStatus::missing, {} };
        std::string bytes = offset < found->second.size() ? found->second.substr(offset, count) : std::string();
        return { nodes::ReadStatus::read, bytes };
    }
    void pause() override { }
};

} // namespace testing_support
