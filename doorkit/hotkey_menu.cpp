#include "doorkit/hotkey_menu.h"

#include <cstdint>

#include "console/text_console.h"
#include "doorkit/colour_codes.h"
#include "doorkit/door_keys.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/output_routing.h"
#include "doorkit/time_checks.h"
#include "pc/pc.h"

namespace doorkit {

namespace {

const MenuEntry* entryOfKey(std::span<const MenuEntry> entries, char key)
{
    for (const MenuEntry& entry : entries) {
        if (capitalOf(entry.key) == capitalOf(key))
            return &entry;
    }
    return nullptr;
}

void writeEntry(const MenuEntry& entry)
{
    // The key goes out as plain text, so that a key such as '@' is not read as a code.
    writeCoded("@X0B");
    writeUserPlain(base::ShortString::ofChar(entry.key));
    writeCodedLine("@X07) " + entry.text);
}

} // namespace

char chooseFromMenu(std::span<const MenuEntry> entries, const MenuOptions& options)
{
    if (entries.empty())
        return 0;
    if (doorSession().localMode() && !console::keyboardAttached())
        return entries[options.defaultEntry < entries.size() ? options.defaultEntry : 0].key;
    for (const MenuEntry& entry : entries)
        writeEntry(entry);
    writeCoded(options.prompt);
    for (;;) {
        std::uint8_t key = readDoorKey();
        if (doorSession().sysopActed) {
            writePlain("\r\n");
            writeCoded(options.prompt);
            continue;
        }
        const MenuEntry* chosen = nullptr;
        if (key != 0 && !doorSession().cursorKeyRead())
            chosen = entryOfKey(entries, static_cast<char>(key));
        if (chosen != nullptr) {
            writeUserPlain(base::ShortString::ofChar(chosen->key));
            writePlain("\r\n");
            return chosen->key;
        }
        // Nothing but the session's time checks runs in this wait, so it need not wake
        // for a tick before one of them acts.
        pc::noteQuietForTicks(ticksUntilTimeCheckActs());
    }
}

} // namespace doorkit
