// A new file under a name that no other file holds, for a file that is to replace another,
// and the removal of such files that a run killed on its way left behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

#include "pc/host_file_calls.h"

namespace pc {

// The folder of `path` ("." for a bare name, "/" at the root) and the name in it.
void splitPath(const std::string& path, std::string& directory, std::string& name);

// The mode a file created with `mode` gets under this process's umask.
mode_t lessTheUmask(mode_t mode);

// Gives the number that the next name tried is made of.
using UniqueNumberSource = std::function<std::uint32_t()>;

// Numbers from the kernel's random source, so that no other run can guess or share them.
std::uint32_t randomUniqueNumber();

// Creates an empty file `stem` + "." + eight hex digits in `directory`, opened for reading
// and writing, close-on-exec, readable and writable by its owner alone (0600, whatever the
// umask): nobody else can open it before the caller has given it the mode it is to have.
// It is created exclusively: a name already taken by anything (a file, a symbolic link, a
// FIFO) is never opened or followed, and the next number is tried. Gives the descriptor and
// the name made, or -1 with errno set: EEXIST when every name tried was taken, or the
// host's reason (EACCES for a directory that takes no new file).
int createUniqueFile(const std::string& directory, const std::string& stem, const UniqueNumberSource& nextNumber,
    std::string& path, HostFileCalls& calls = hostFileCalls());

// Removes the regular files `stem` + "." + eight capital hex digits in `directory` that
// were last changed more than `olderThan` ago: what createUniqueFile made for a run that
// was killed before it put the file in place or took it away. Nothing else is touched: no
// other name, no link, no FIFO, no directory, and no file young enough to belong to a run
// still writing it. Gives how many it removed.
int removeStaleUniqueFiles(const std::string& directory, const std::string& stem, std::chrono::seconds olderThan);

} // namespace pc
