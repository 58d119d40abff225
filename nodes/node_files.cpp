#include "nodes/node_files.h"

namespace nodes {

namespace {

// The BBS's write comes within moments, so a read that came up short is tried again at once,
// a few times, before a pause; the pauses, each a tick or so, add up to about a second:
// enough to wait out a BBS that rewrites its file many times a second, without holding the
// node long when a file stays short or locked.
inline constexpr int readsPerPause = 32;
inline constexpr int pauses = 18;

} // namespace

ReadResult readSteady(NodeFiles& files, const std::string& path, std::uint32_t offset, std::uint32_t count,
    BbsLock lock, std::uint32_t wholeBytes)
{
    ReadResult last;
    bool lastKeptWhole = false;
    bool previousWasWhole = false;
    for (int pause = 0; pause <= pauses; ++pause) {
        for (int read = 0; read < readsPerPause; ++read) {
            ReadResult result = files.read(path, offset, count, lock);
            if (result.status != ReadStatus::read && result.status != ReadStatus::busy)
                return result;
            bool busy = result.status == ReadStatus::busy;
            bool whole = !busy && result.bytes.size() >= wholeBytes;
            if (whole && previousWasWhole && result.bytes == last.bytes)
                return result;
            previousWasWhole = whole;
            // A whole read is kept against later short ones: the BBS may rewrite the file
            // faster than two reads can agree, and then the last whole one stands.
            if (whole || !lastKeptWhole) {
                last = std::move(result);
                lastKeptWhole = whole;
            }
            if (busy)
                break;
        }
        if (pause < pauses)
            files.pause();
    }
    return last;
}

std::string problemWith(const std::string& path, std::string_view what)
{
    return path + ": " + std::string(what);
}

std::string_view readFailure(ReadStatus status)
{
    switch (status) {
    case ReadStatus::read:
        return "read";
    case ReadStatus::missing:
        return "not found";
    case ReadStatus::notAFile:
        return "not a file (a directory, FIFO, socket or device), not read";
    case ReadStatus::busy:
        return "kept locked by the BBS, not read";
    case ReadStatus::failed:
        break;
    }
    return "could not be read";
}

} // namespace nodes
