// The node readers' files, read through the DOS as the program reads every file: opened
// for reading only, a record at a time, closed at once. A file the BBS locks whole while
// it writes it is opened denying others write, which the DOS refuses at once while the BBS
// holds its lock; otherwise a record the BBS was writing is told by two reads that
// disagree, and read again.
#pragma once

#include <cstdint>
#include <string>

#include "nodes/node_files.h"

namespace front {

class DosNodeFiles final : public nodes::NodeFiles {
public:
    std::string path(std::string_view directory, std::string_view name) const override;
    nodes::ReadResult read(
        const std::string& path, std::uint32_t offset, std::uint32_t count, nodes::BbsLock lock) override;
    // Until the tick count changes.
    void pause() override;
    // The DOS error of the last read that failed (its open, seek or read), 0 if none did.
    std::uint16_t lastDosError() const { return m_lastDosError; }

private:
    std::uint16_t m_lastDosError = 0;
};

} // namespace front
