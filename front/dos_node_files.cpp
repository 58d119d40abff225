#include "front/dos_node_files.h"

#include <algorithm>

#include "pc/pc.h"

namespace front {

namespace {

// The tick count is read at most this often while waiting for it to change: on the PC it
// changes within a tick (the machine sleeps once the reads find nothing new), and where
// time stands still (a test's clock) the wait still ends.
inline constexpr int tickWaitPolls = 256;
// The most one DOS read takes.
inline constexpr std::uint32_t largestReadBytes = 0xFFF0;

nodes::ReadStatus statusOf(std::uint16_t dosErrorCode)
{
    if (dosErrorCode == pc::dosError::fileNotFound || dosErrorCode == pc::dosError::pathNotFound)
        return nodes::ReadStatus::missing;
    if (dosErrorCode == pc::dosError::accessDenied)
        return nodes::ReadStatus::notAFile;
    return nodes::ReadStatus::failed;
}

// A BBS that holds a lock on the whole file while it writes it (flock, as its own readers
// take it too) is kept to by opening the file denying others write: the DOS's sharing
// stands on the same locks, so the open is refused at once (sharing violation) while the
// BBS writes, and the BBS waits only for the read. A record lock of the BBS's has no DOS
// counterpart here: its records are told whole by two agreeing reads.
std::uint8_t openModeFor(nodes::BbsLock lock)
{
    return lock == nodes::BbsLock::wholeFile ? pc::openMode::readOnly | pc::openMode::denyWrite
                                             : pc::openMode::readOnly;
}

} // namespace

std::string DosNodeFiles::path(std::string_view directory, std::string_view name) const
{
    return std::string(directory) + "\\" + std::string(name);
}

nodes::ReadResult DosNodeFiles::read(
    const std::string& path, std::uint32_t offset, std::uint32_t count, nodes::BbsLock lock)
{
    pc::Dos& dos = pc::dos();
    nodes::ReadResult result;
    std::uint16_t handle = 0;
    if (std::uint16_t error = dos.open(path, openModeFor(lock), handle)) {
        m_lastDosError = error;
        result.status = error == pc::dosError::sharingViolation ? nodes::ReadStatus::busy : statusOf(error);
        return result;
    }
    std::uint32_t position = 0;
    std::uint16_t error = dos.seek(handle, static_cast<std::int32_t>(offset), pc::SeekOrigin::start, position);
    while (error == pc::dosError::none && result.bytes.size() < count) {
        auto want = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - result.bytes.size(), largestReadBytes));
        std::size_t start = result.bytes.size();
        result.bytes.resize(start + want);
        std::uint16_t transferred = 0;
        error = dos.read(handle, result.bytes.data() + start, want, transferred);
        result.bytes.resize(start + transferred);
        if (transferred < want)
            break;
    }
    dos.close(handle);
    if (error != pc::dosError::none)
        m_lastDosError = error;
    result.status = error == pc::dosError::none ? nodes::ReadStatus::read : nodes::ReadStatus::failed;
    return result;
}

void DosNodeFiles::pause()
{
    std::uint32_t start = pc::biosTickCount();
    for (int poll = 0; poll < tickWaitPolls && pc::biosTickCount() == start; ++poll) { }
}

} // namespace front
