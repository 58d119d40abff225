// DOOR32.SYS, 11 lines: comm type, handle, baud, BBS id, user number, real name, alias,
// security level, minutes left, emulation, node. The alias is the name shown.
//
// Line 9 is minutes, except where the BBS id on line 4 names a BBS that writes seconds
// there (WWIV), or the sysop's TALVERIN_DROPFILE_TIME_UNIT says so.
#include <string>

#include "host/dropfile/drop_file_readers.h"

namespace host {

namespace {

enum Door32Line {
    commTypeLine = 1,
    handleLine,
    baudLine,
    bbsIdLine,
    userNumberLine,
    realNameLine,
    aliasLine,
    securityLine,
    timeLine,
    emulationLine,
    nodeLine,
};

constexpr std::int64_t lastCommType = 2;
constexpr std::int64_t lastEmulation = 4; // 2 Avatar, 3 RIP, 4 Max Graphics: ANSI to the door
constexpr std::int64_t highestHandle = 2147483647;
constexpr std::int64_t highestTime = 2147483647;

// BBSes whose line 9 holds seconds, known by how their id on line 4 begins.
constexpr std::string_view secondsWriters[] = { "WWIV" };

bool writesSecondsInTimeLine(std::string_view bbsId)
{
    for (std::string_view writer : secondsWriters) {
        if (bbsId.size() >= writer.size() && sameWordIgnoringCase(bbsId.substr(0, writer.size()), writer))
            return true;
    }
    return false;
}

DropFileComm commOf(std::int64_t type)
{
    switch (type) {
    case 1:
        return DropFileComm::serial;
    case 2:
        return DropFileComm::socket;
    default:
        // Local by the format, but BBSes write 0 for a caller on standard input and
        // output, or on the socket of line 2: the line's choice looks at the handle.
        return DropFileComm::unknown;
    }
}

Outcome<void> readTime(const DropFileText& text, const DropFileReadOptions& options, DropFile& dropFile)
{
    Outcome<std::int64_t> value = text.number(timeLine, 0, highestTime, "the time left");
    if (!value.ok())
        return value.failure();
    bool seconds = options.minutesLineUnit == MinutesLineUnit::seconds
        || (options.minutesLineUnit == MinutesLineUnit::automatic && writesSecondsInTimeLine(dropFile.bbsSoftware));
    std::string said = "line 9: ";
    if (seconds) {
        takeTimeLeft(dropFile, value.value(), DropFileTime::secondsInMinutesLine,
            said + std::to_string(value.value()) + " seconds");
    } else {
        takeTimeLeft(
            dropFile, value.value() * 60, DropFileTime::minutes, said + std::to_string(value.value()) + " minutes");
    }
    return {};
}

Outcome<void> read(const DropFileText& text, const DropFileReadOptions& options, DropFile& dropFile)
{
    Outcome<std::int64_t> type = text.number(commTypeLine, 0, lastCommType, "the comm type");
    if (!type.ok())
        return type.failure();
    dropFile.comm = commOf(type.value());
    Outcome<std::int64_t> handle = text.number(handleLine, -1, highestHandle, "the comm handle");
    if (!handle.ok())
        return handle.failure();
    dropFile.handle = static_cast<int>(handle.value());
    if (dropFile.comm == DropFileComm::serial)
        dropFile.comPort = dropFile.handle;
    Outcome<std::int64_t> baud = text.numberOr(baudLine, dropFile.baud, 0, highestBaud, "the baud rate");
    if (!baud.ok())
        return baud.failure();
    dropFile.baud = static_cast<std::int32_t>(baud.value());
    dropFile.bbsSoftware = std::string(text.line(bbsIdLine));
    std::string_view realName = text.line(realNameLine);
    std::string_view alias = text.line(aliasLine);
    dropFile.callerName = std::string(alias.empty() ? realName : alias);
    dropFile.otherName = alias.empty() || alias == realName ? std::string() : std::string(realName);
    if (Outcome<void> security = readSecurityLevel(text, securityLine, dropFile); !security.ok())
        return security;
    if (Outcome<void> time = readTime(text, options, dropFile); !time.ok())
        return time;
    Outcome<std::int64_t> emulation = text.number(emulationLine, 0, lastEmulation, "the emulation");
    if (!emulation.ok())
        return emulation.failure();
    dropFile.ansi = emulation.value() != 0;
    return readNode(text, nodeLine, dropFile);
}

} // namespace

extern const DropFileReader door32SysReader { DropFileFormat::door32Sys, "DOOR32.SYS", nodeLine, read };

} // namespace host
