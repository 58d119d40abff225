// The node readers' files read with the host's own calls, for talverin-who: each opened for
// reading only and without waiting (a FIFO or device in a file's place is refused, never
// waited on), the BBS's lock taken shared and without blocking where the BBS uses one, and
// let go with the file as soon as the bytes are read.
#pragma once

#include <string>

#include "nodes/node_files.h"
#include "pc/dos_paths.h"

namespace who {

class HostNodeFiles final : public nodes::NodeFiles {
public:
    // DOS paths (C:\BBS\...) resolve through these drives, names without regard to case,
    // as the lister's DOS resolves them; host paths stand as they are.
    explicit HostNodeFiles(pc::DriveMap drives)
        : m_drives(std::move(drives))
    {
    }

    std::string path(std::string_view directory, std::string_view name) const override;
    nodes::ReadResult read(
        const std::string& path, std::uint32_t offset, std::uint32_t count, nodes::BbsLock lock) override;
    void pause() override;

private:
    pc::DriveMap m_drives;
};

} // namespace who
