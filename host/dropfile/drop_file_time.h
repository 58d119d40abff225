// The time left as the drop files give it, and what the door does with a time it cannot
// trust.
//
// Writers disagree about units and fill time lines with marks: a DOOR32.SYS time line in
// minutes that one BBS fills with seconds and another with the constant 546, "unlimited"
// values at the top of a 16-bit range, 0 for a timer that is off. The door keeps all
// arithmetic wide, never takes 0 as "out of time", and allows no more than a ceiling: a
// time of 0, or above the ceiling, becomes the ceiling, and the session log says so.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/dropfile/drop_file.h"

namespace host {

// Four hours: more than any door session needs, and less than the "unlimited" marks.
inline constexpr std::int32_t dropFileTimeCeilingSeconds = 4 * 60 * 60;

// The unit of a line the format gives in minutes (DOOR32.SYS line 9, DORINFO line 12):
// as the format says, or as the sysop's TALVERIN_DROPFILE_TIME_UNIT names for a BBS that
// writes seconds there.
enum class MinutesLineUnit { automatic, minutes, seconds };

// The time a line gave, in seconds, into the drop file: `source` says how it was read and
// `said` what the file said ("DOOR32.SYS line 9: 546 minutes"), for the session log.
void takeTimeLeft(DropFile& dropFile, std::int64_t seconds, DropFileTime source, std::string_view said);
// A file that gives no time at all: the ceiling.
void takeNoTimeLimit(DropFile& dropFile);

} // namespace host
