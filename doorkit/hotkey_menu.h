// A menu of hotkeys: the door lists its choices, each with the key that picks it, and one
// key press from the caller or the sysop answers.
#pragma once

#include <cstddef>
#include <span>

#include "base/short_string.h"

namespace doorkit {

struct MenuEntry {
    // The key that picks the entry: a printable character; a letter answers in either case.
    char key;
    // What the entry does, a colour-coded text of the door's (a line of its own).
    base::ShortString text;
};

struct MenuOptions {
    // Written after the entries, on a line of its own; the cursor waits after it.
    base::ShortString prompt = "@X0FYour choice: ";
    // The entry given back in a local session on a PC without a keyboard, where nobody can
    // press a key (the first entry when this is past the end).
    std::size_t defaultEntry = 0;
};

// Writes each entry as "K) text" on a line of its own, then the prompt, alike on both
// screens, and waits for a key of one of the entries from either side; every other key is
// ignored. The key is echoed after the prompt with CR LF, and the entry's key is given
// back as the door wrote it. A sysop's macro or chat during the wait wrote into the
// screen: the prompt is written again on a line of its own and the wait goes on. Every key
// is read with readDoorKey, so carrier loss, the hang-up key, time-up and inactivity end
// the session as at any key read. In a local session on a PC without a keyboard nothing
// is shown and nothing waits: the key of the entry options.defaultEntry is given back. No
// entries: 0, at once.
char chooseFromMenu(std::span<const MenuEntry> entries, const MenuOptions& options = {});

} // namespace doorkit
