// The names of the BBS files of this node, as start-up and shut-down form them.
#pragma once

#include "base/short_string.h"

namespace doorkit {

// bbsDirectory + "\CONFIG." + node: the doubled backslash stands as formed.
base::ShortString configFileName();
base::ShortString doorFileName();
base::ShortString captureFileName();

} // namespace doorkit
