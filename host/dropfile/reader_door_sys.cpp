// DOOR.SYS, the 52-line form and the original 31-line one (some writers pad it with
// empty lines to 52, one drops a line and writes 51): every line past 21 is optional.
// Line 10, the user's full name, is the name shown; line 36 (an alias, or a short chat
// handle) is the other.
//
// The time is given twice, in seconds on line 18 and in minutes on line 19: the seconds
// count when they agree with the minutes (the minutes being the seconds rounded down);
// when the two disagree the door takes the smaller, so that a writer's stale or constant
// line gives the caller no time the BBS did not. A line left empty leaves the other.
#include <algorithm>
#include <string>

#include "host/dropfile/drop_file_readers.h"

namespace host {

namespace {

enum DoorSysLine {
    comPortLine = 1,
    baudLine = 2,
    nodeLine = 4,
    fullNameLine = 10,
    securityLine = 15,
    secondsLine = 18,
    minutesLine = 19,
    graphicsLine = 20,
    rowsLine = 21,
    sysopNameLine = 35,
    aliasLine = 36,
};

constexpr std::int64_t highestTime = 2147483647;

Outcome<void> readGraphics(const DropFileText& text, DropFile& dropFile)
{
    std::string_view graphics = text.line(graphicsLine);
    if (sameWordIgnoringCase(graphics, "GR"))
        dropFile.ansi = true;
    else if (sameWordIgnoringCase(graphics, "NG") || sameWordIgnoringCase(graphics, "7E"))
        dropFile.ansi = false;
    else
        return text.failure(
            graphicsLine, "the graphics mode " + quotedDropFileValue(graphics) + " is not GR, NG or 7E");
    return {};
}

Outcome<void> readTime(const DropFileText& text, DropFile& dropFile)
{
    Outcome<std::int64_t> seconds = text.numberOr(secondsLine, -1, 0, highestTime, "the seconds left");
    if (!seconds.ok())
        return seconds.failure();
    Outcome<std::int64_t> minutes = text.numberOr(minutesLine, -1, 0, highestTime, "the minutes left");
    if (!minutes.ok())
        return minutes.failure();
    std::int64_t fromMinutes = minutes.value() < 0 ? -1 : minutes.value() * 60;
    bool agree = seconds.value() >= fromMinutes && seconds.value() < fromMinutes + 60;
    if (seconds.value() < 0 && fromMinutes < 0) {
        takeNoTimeLimit(dropFile);
    } else if (fromMinutes < 0 || (seconds.value() >= 0 && (agree || seconds.value() < fromMinutes))) {
        takeTimeLeft(dropFile, seconds.value(), DropFileTime::seconds,
            "line 18: " + std::to_string(seconds.value()) + " seconds");
    } else {
        takeTimeLeft(
            dropFile, fromMinutes, DropFileTime::minutes, "line 19: " + std::to_string(minutes.value()) + " minutes");
    }
    return {};
}

Outcome<void> read(const DropFileText& text, const DropFileReadOptions&, DropFile& dropFile)
{
    if (Outcome<void> port = readComPort(text, comPortLine, dropFile); !port.ok())
        return port;
    Outcome<std::int64_t> baud = text.numberOr(baudLine, dropFile.baud, 0, highestBaud, "the baud rate");
    if (!baud.ok())
        return baud.failure();
    dropFile.baud = static_cast<std::int32_t>(baud.value());
    if (Outcome<void> node = readNode(text, nodeLine, dropFile); !node.ok())
        return node;
    std::string_view fullName = text.line(fullNameLine);
    std::string_view alias = text.line(aliasLine);
    dropFile.callerName = std::string(fullName.empty() ? alias : fullName);
    dropFile.otherName = fullName.empty() || alias == fullName ? std::string() : std::string(alias);
    if (Outcome<void> security = readSecurityLevel(text, securityLine, dropFile); !security.ok())
        return security;
    if (Outcome<void> time = readTime(text, dropFile); !time.ok())
        return time;
    if (Outcome<void> graphics = readGraphics(text, dropFile); !graphics.ok())
        return graphics;
    // 0 is a writer that does not know the caller's screen.
    Outcome<std::int64_t> rows = text.numberOr(rowsLine, 0, 0, highestScreenSize, "the page length");
    if (!rows.ok())
        return rows.failure();
    if (rows.value() > 0)
        dropFile.rows = static_cast<int>(rows.value());
    dropFile.rowsGiven = true;
    dropFile.sysopName = std::string(text.line(sysopNameLine));
    return {};
}

} // namespace

extern const DropFileReader doorSysReader { DropFileFormat::doorSys, "DOOR.SYS", graphicsLine, read };

} // namespace host
