#include "host/dropfile/drop_file_time.h"

#include <string>

namespace host {

namespace {

std::string ceilingText()
{
    return std::to_string(dropFileTimeCeilingSeconds) + " seconds allowed";
}

} // namespace

void takeTimeLeft(DropFile& dropFile, std::int64_t seconds, DropFileTime source, std::string_view said)
{
    dropFile.timeNote.clear();
    if (seconds <= 0) {
        // 0 is a timer that is off or "no limit" as often as it is time that ran out; a
        // session that ended before it began would tell the caller nothing.
        dropFile.secondsLeft = dropFileTimeCeilingSeconds;
        dropFile.timeSource = DropFileTime::untrusted;
        dropFile.timeNote = std::string(said) + ", taken as no limit: " + ceilingText();
        return;
    }
    if (seconds > dropFileTimeCeilingSeconds) {
        dropFile.secondsLeft = dropFileTimeCeilingSeconds;
        dropFile.timeSource = DropFileTime::untrusted;
        dropFile.timeNote = std::string(said) + ", more than the door trusts: " + ceilingText();
        return;
    }
    dropFile.secondsLeft = static_cast<std::int32_t>(seconds);
    dropFile.timeSource = source;
    if (source == DropFileTime::secondsInMinutesLine)
        dropFile.timeNote = std::string(said) + ", which this BBS writes in seconds";
}

void takeNoTimeLimit(DropFile& dropFile)
{
    dropFile.secondsLeft = dropFileTimeCeilingSeconds;
    dropFile.timeSource = DropFileTime::noLimit;
    dropFile.timeNote.clear();
}

} // namespace host
