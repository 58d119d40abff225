#include "front/dos_node_files.h"

#include <algorithm>

#include "pc/pc.h"

namespace front {

namespace {

// The tick count is read at most this often while waiting for it to change: on the PC it
// changes within a tick, and where time stands still (a test's clock) the wait still ends.
inline constexpr int tickWaitPolls = 64;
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

} // namespace

std::string DosNodeFiles::path(std::string_view directory, std::string_view name) const
{
    return std::string(directory) + "\\" + std::string(name);
}

nodes::ReadResult DosNodeFiles::read(const std::string& path, std::uint32_t offset, std::uint32_t count, nodes::BbsLock)
{
    pc::Dos& dos = pc::dos();
    nodes::ReadResult result;
    std::uint16_t handle = 0;
    if (std::uint16_t error = dos.open(path, pc::openMode::readOnly, handle)) {
        m_lastDosError = error;
        result.status = statusOf(error);
        return result;
    }
    std::uint32_t position = 0;
    result.status = nodes::ReadStatus::read;
    if (dos.seek(handle, static_cast<std::int32_t>(offset), pc::SeekOrigin::start, position) != pc::dosError::none)
        result.status = nodes::ReadStatus::failed;
    while (result.status == nodes::ReadStatus::read && result.bytes.size() < count) {
        auto want = static_cast<std::uint16_t>(std::min<std::uint32_t>(count - result.bytes.size(), largestReadBytes));
        std::size_t start = result.bytes.size();
        result.bytes.resize(start + want);
        std::uint16_t transferred = 0;
        if (dos.read(handle, result.bytes.data() + start, want, transferred) != pc::dosError::none)
            result.status = nodes::ReadStatus::failed;
        result.bytes.resize(start + transferred);
        if (transferred < want)
            break;
    }
    dos.close(handle);
    return result;
}

void DosNodeFiles::pause()
{
    std::uint32_t start = pc::biosTickCount();
    for (int poll = 0; poll < tickWaitPolls && pc::biosTickCount() == start; ++poll) { }
}

} // namespace front
