// A session from a drop file: which file the command line or the environment names, and
// the session the kit is given from what it says. Without either the door starts from
// the BBS records, as it always has.
#pragma once

#include <ctime>
#include <optional>
#include <vector>

#include "doorhost/door_options.h"
#include "doorkit/given_session.h"
#include "host/dropfile/drop_file.h"
#include "host/dropfile/drop_file_load.h"
#include "host/dropfile/drop_file_settings.h"
#include "host/line/com_card_settings.h"
#include "host/outcome.h"

namespace doorhost {

// --dropfile wins over BBSDEV_DRP; none when neither is given (and then --local is
// refused: it asks for a local session from a drop file).
host::Outcome<std::optional<host::DropFileRequest>> dropFileRequest(
    const DoorOptions& options, const host::DropFileSettings& settings, std::time_t now);

// What the kit is given: the names cut to its fields, the level, rows and columns to 255.
// Local when --local asks for it or the file says there is no caller on a line.
doorkit::GivenSession givenSessionOf(const host::DropFile& dropFile, bool local);

// The caller's character set on the session's line: the line's own `utf8` option stands;
// else TALVERIN_CHARSET, else the drop file's (none: the BBS records, which do not say,
// and every card takes the setting).
void takeCharset(std::vector<host::ComSettings>& ports, const host::DropFile* dropFile, int comNumber,
    std::optional<host::DropFileCharset> setting);

} // namespace doorhost
