// A new file under a name that no other file holds, for a file that is to replace another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace pc {

// Gives the number that the next name tried is made of.
using UniqueNumberSource = std::function<std::uint32_t()>;

// Numbers from the kernel's random source, so that no other run can guess or share them.
std::uint32_t randomUniqueNumber();

// Creates an empty file `stem` + "." + eight hex digits in `directory`, opened for reading
// and writing, close-on-exec. It is created exclusively: a name already taken by anything
// (a file, a symbolic link, a FIFO) is never opened or followed, and the next number is
// tried. Gives the descriptor and the name made, or -1 with errno set: EEXIST when every
// name tried was taken, or the host's reason (EACCES for a directory that takes no new file).
int createUniqueFile(
    const std::string& directory, const std::string& stem, const UniqueNumberSource& nextNumber, std::string& path);

} // namespace pc
