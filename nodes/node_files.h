// How the node readers get at the BBS's files: a small seam, so that the same readers serve
// the lister (through the DOS, as program code reads files) and talverin-who (through the
// host's own calls). A reader asks for bytes at an offset; whoever stands behind the seam
// opens the file for reading only, refuses anything that is not a regular file without
// waiting on it, takes the BBS's lock where it can, and never holds it past the read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nodes {

// How the BBS itself guards the file while it writes it.
enum class BbsLock {
    none, // the BBS cuts and rewrites the file: a short read means "read again"
    wholeFile, // the BBS holds an advisory lock on the whole file (flock) while it writes
    records, // the BBS locks the record's bytes (an open-file-description lock) while it writes
};

enum class ReadStatus { read, missing, notAFile, busy, failed };

struct ReadResult {
    ReadStatus status = ReadStatus::failed;
    std::string bytes; // up to the count asked for; fewer where the file ends
};

class NodeFiles {
public:
    virtual ~NodeFiles() = default;
    // The name of `name` in `directory`, as this side spells a path and shows it in a
    // failure line.
    virtual std::string path(std::string_view directory, std::string_view name) const = 0;
    // `count` bytes from `offset`, the file opened and closed for the read. `busy` when
    // the BBS held its lock, and no wait was made for it.
    virtual ReadResult read(const std::string& path, std::uint32_t offset, std::uint32_t count, BbsLock lock) = 0;
    // A short wait between two tries, on this side's own clock.
    virtual void pause() = 0;
};

// Reads as read does, until two reads one after the other give the same bytes, `count` of
// them or the file's end (waiting between tries while the BBS holds its lock or the read
// came up short of `wholeBytes`): a record the BBS was rewriting is then read whole. After
// a bounded number of tries, the last read stands, short or busy as it was.
ReadResult readSteady(NodeFiles& files, const std::string& path, std::uint32_t offset, std::uint32_t count,
    BbsLock lock, std::uint32_t wholeBytes);

// "<path>: <what>", the form of every failure line the readers give.
std::string problemWith(const std::string& path, std::string_view what);
// What a read that gave no bytes says of the file, for a failure line.
std::string_view readFailure(ReadStatus status);

} // namespace nodes
