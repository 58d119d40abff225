// The node lister's main flow: the settings file, one line per node file, the shut-down.
#pragma once

#include "base/short_string.h"

namespace front {

// Runs after start-up has opened the session; ends the program with exit code 0.
[[noreturn]] void runLister();
// The missing-file screen: banner, rule and the name, on the local console only.
void reportMissingFile(const base::ShortString& name);

} // namespace front
