// Finding and reading the drop file the BBS names: `--dropfile PATH` (the file, or the
// node directory that holds it) or BBSDEV_DRP (a BBSDEV.DRP file, whatever its name).
//
// The file is the BBS's: it is opened for reading only, never written, and must be a
// regular file named as itself. A symbolic link, a FIFO, a device or a directory where
// the file should be is refused without waiting on it, and so is a file larger than any
// drop file is. In a directory the formats are looked for in the readers' order of
// preference (drop_file_readers.h), each name without regard to letter case; where two
// files differ only in case, the newer counts.
#pragma once

#include <string>

#include "host/dropfile/drop_file.h"
#include "host/dropfile/drop_file_readers.h"
#include "host/outcome.h"

namespace host {

enum class DropFileNamedBy { commandLine, bbsdevVariable };

struct DropFileRequest {
    std::string path;
    DropFileNamedBy namedBy = DropFileNamedBy::commandLine;
    DropFileReadOptions options; // its fileName is the loader's to set
};

inline constexpr std::size_t dropFileMaxBytes = 65536;

Outcome<DropFile> loadDropFile(const DropFileRequest& request);

// The DORINFO names to look for on that node, in order: the schemes of today's BBSes
// for the node's number, then DORINFO1.DEF.
std::vector<std::string> dorinfoNames(int node);

} // namespace host
