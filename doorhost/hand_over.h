// The caller's line of a session from a drop file: where no TALVERIN_COMn gives the
// session's COM port a card, the line the BBS handed over becomes that card (the rules in
// host/settings/hand_over_line.h), and a pty the BBS sized to the caller's screen gives
// the rows and columns that the drop file does not.
#pragma once

#include <optional>
#include <vector>

#include "doorhost/door_options.h"
#include "doorkit/given_session.h"
#include "host/dropfile/drop_file.h"
#include "host/line/com_card_settings.h"
#include "host/outcome.h"
#include "host/settings/settings.h"
#include "pc/bios.h"

namespace doorhost {

// --socket and --connect take the caller from a drop file's session: refused without one,
// and refused with a value that is not one (before the drop file is read).
host::Outcome<void> checkHandOverOptions(const DoorOptions& options, bool dropFileSession);

// Adds the handed-over line to `ports` as the card of the session's COM port, unless a
// TALVERIN_COMn gives that port one, and marks the session local or remote as the line
// found says; a line that cannot be had is the failure, naming where its number stood.
host::Outcome<void> takeHandedOverLine(std::vector<host::ComSettings>& ports, doorkit::GivenSession& given,
    const host::DropFile& dropFile, const DoorOptions& options, const host::Environment& environment,
    pc::MachineModel model);

} // namespace doorhost
