// The settings of a session from a drop file, read from the environment:
//
//   BBSDEV_DRP                   a BBSDEV.DRP file, as the BBS names it (its absolute path)
//   TALVERIN_DROPFILE_TIME_UNIT  minutes or seconds: what the time line of DOOR32.SYS (line
//                                9) and DORINFO (line 12) holds, for a BBS that writes
//                                seconds where the format says minutes; unset, the format's
//                                minutes (and a BBS known to write seconds, by its id)
//   TALVERIN_CHARSET             cp437 or utf8: the caller's character set, over what the
//                                drop file says
#pragma once

#include <optional>
#include <string>

#include "host/dropfile/drop_file.h"
#include "host/dropfile/drop_file_time.h"
#include "host/outcome.h"
#include "host/settings/settings.h"

namespace host {

struct DropFileSettings {
    std::optional<std::string> bbsdevPath;
    MinutesLineUnit minutesLineUnit = MinutesLineUnit::automatic;
    std::optional<DropFileCharset> charset;
};

// The failure has one line per invalid variable, as readSettings's.
Outcome<DropFileSettings> readDropFileSettings(const Environment& environment);

} // namespace host
