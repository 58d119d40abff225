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
#include "host/settings/hand_over_line.h"
#include "host/settings/settings.h"
#include "pc/bios.h"

namespace doorhost {

// --socket and --connect take the caller from a drop file's session: refused without one,
// and refused with a value that is not one (before the drop file is read).
host::Outcome<void> checkHandOverOptions(const DoorOptions& options, bool dropFileSession);

// What --local, --socket, --connect and TALVERIN_TELNET ask of the hand-over; the
// failure of a value that is not one.
host::Outcome<host::HandOverRequest> handOverRequestOf(
    const DoorOptions& options, const host::Environment& environment);

// What the drop file says of the caller's line, with the place its handle stands.
host::DropFileLine dropFileLineOf(const host::DropFile& dropFile);

// The rows and columns that the drop file's format does not write down, from the
// terminal the BBS handed over (a pty it sized to the caller's screen).
void takeTerminalSize(
    doorkit::GivenSession& given, const host::DropFile& dropFile, const host::HandedOverLine& handedOver);

// Adds the handed-over line to `ports` as the card of the session's COM port, unless a
// TALVERIN_COMn gives that port one, and marks the session local or remote as the line
// found says; gives the line the rules chose, none where a TALVERIN_COMn gives the port
// its card. The card leaves the caller's character set to takeCharset. A line that cannot
// be had is the failure, naming where its number stood.
host::Outcome<std::optional<host::HandedOverLine>> takeHandedOverLine(std::vector<host::ComSettings>& ports,
    doorkit::GivenSession& given, const host::DropFile& dropFile, const DoorOptions& options,
    const host::Environment& environment, pc::MachineModel model);

} // namespace doorhost
