// The names of the BBS files of this node, as start-up and shut-down form them.
#pragma once

#include <cstdint>

#include "base/short_string.h"
#include "pc/dos.h"

namespace doorkit {

// bbsDirectory + "\CONFIG." + node: the doubled backslash stands as formed.
base::ShortString configFileName();
base::ShortString doorFileName();
base::ShortString captureFileName();

// How the door holds its door file from start-up until it is written back: for reading
// and writing, denying others write access, so that a second door on the node is refused.
inline constexpr std::uint8_t doorFileOpenMode = pc::openMode::readWrite | pc::openMode::denyWrite;

} // namespace doorkit
