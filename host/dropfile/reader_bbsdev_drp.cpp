// BBSDEV.DRP, 19 lines of UTF-8: version, communications type and parameters, alias, user
// key, screen width and height, ANSI, RIP, CTerm version, time of forced logoff, character
// set, language, BBS software, board name, sysop alias, access level, node, operator-side
// display. A later minor version only adds lines, which the door leaves; another major
// version, or a communications type the door does not know, is refused rather than
// guessed at. The alias is the name shown; texts become code page 437 for the session.
#include <cctype>
#include <ctime>
#include <string>

#include "host/dropfile/drop_file_readers.h"

namespace host {

namespace {

// Line numbers count from 1, as DropFileText::line does. The explicit values step over lines that
// are not read here (5, 9, 10 and 13). nodeLine comes out as 18, which the row at the end also
// uses as its minimum line count, so inserting an enumerator shifts both.
enum BbsdevLine {
    versionLine = 1,
    commTypeLine,
    commParameterLine,
    aliasLine,
    widthLine = 6,
    heightLine,
    ansiLine,
    logoffLine = 11,
    charsetLine,
    softwareLine = 14,
    boardNameLine,
    sysopAliasLine,
    accessLine,
    nodeLine,
};

// The top of a 32-bit signed integer, so the cast to int in readComm loses nothing.
constexpr std::int64_t highestHandle = 2147483647;
constexpr int highestIrq = 15;
// readComm adds one to the port, so the highest stored comPort is 255.
constexpr int highestFossilPort = 254;
// The access levels the format names, as the door's 0 to 255.
constexpr int sysopLevel = 255;
constexpr int coSysopLevel = 254;

struct CommTypeWord {
    std::string_view word;
    DropFileComm comm;
};

// Several words share DropFileComm::serial although their parameters differ, which is why readComm
// goes on comparing the word itself and not the enumerator. The match is exact, letter case
// included.
constexpr CommTypeWord commTypes[] = {
    { "local", DropFileComm::local },
    { "stdio", DropFileComm::stdio },
    { "socket", DropFileComm::socket },
    { "serial", DropFileComm::serial },
    { "winserial", DropFileComm::serial },
    { "uart", DropFileComm::serial },
    { "fossil", DropFileComm::serial },
};

Outcome<void> readVersion(const DropFileText& text)
{
    std::string_view version = text.line(versionLine);
    // "1" and "1.3" both have the major version "1"; "10.0" gives "10" and is refused.
    std::string_view major = version.substr(0, version.find('.'));
    if (major != "1")
        return text.failure(versionLine, "major version " + quotedDropFileValue(version) + " is not 1");
    return {};
}

// "03F8,4": four hex digits and an IRQ of 0 to 15.
bool isUartParameter(std::string_view text)
{
    // The shortest valid text has four digits, a comma and one IRQ digit. The length test comes
    // first so that text[4] exists.
    if (text.size() < 6 || text[4] != ',')
        return false;
    for (char c : text.substr(0, 4)) {
        // isxdigit also takes a to f, so islower narrows it to capitals: 03F8 passes and 03f8 does
        // not.
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c)))
            return false;
    }
    std::optional<std::int64_t> irq = dropFileNumber(text.substr(5));
    // dropFileNumber alone would take a sign or a tail of decimals; the digit search refuses "+4"
    // and "4.0".
    return irq && text.substr(5).find_first_not_of("0123456789") == std::string_view::npos && *irq <= highestIrq;
}

Outcome<void> readComm(const DropFileText& text, DropFile& dropFile)
{
    std::string_view type = text.line(commTypeLine);
    const CommTypeWord* found = nullptr;
    for (const CommTypeWord& word : commTypes) {
        if (word.word == type)
            found = &word;
    }
    if (!found)
        return text.failure(commTypeLine, "unknown communications type " + quotedDropFileValue(type));
    dropFile.comm = found->comm;
    std::string_view parameter = text.line(commParameterLine);
    // The raw text is kept for every type, including local and stdio, whose parameter is not
    // checked. For uart it is all that is stored of the address and IRQ.
    dropFile.commParameter = std::string(parameter);
    if (type == "uart") {
        if (!isUartParameter(parameter))
            return text.failure(commParameterLine, "the UART " + quotedDropFileValue(parameter) + " is not XXXX,IRQ");
        return {};
    }
    if (type == "socket" || type == "serial" || type == "winserial") {
        Outcome<std::int64_t> handle = text.number(commParameterLine, 0, highestHandle, "the handle");
        if (!handle.ok())
            return handle.failure();
        dropFile.handle = static_cast<int>(handle.value());
    } else if (type == "fossil") {
        Outcome<std::int64_t> port = text.number(commParameterLine, 0, highestFossilPort, "the FOSSIL port");
        if (!port.ok())
            return port.failure();
        // The file counts FOSSIL ports from 0 and comPort counts from COM1, so port 0 becomes 1.
        // That also keeps 0 free for its meaning in readComPort, a local caller.
        dropFile.comPort = static_cast<int>(port.value()) + 1;
    }
    return {};
}

// "2026-08-29T20:00:00Z", with a fraction of a second or an offset from UTC if given.
std::optional<std::time_t> rfc3339Time(std::string_view text)
{
    std::tm parts {};
    int offsetSign = 0, offsetHours = 0, offsetMinutes = 0;
    // sscanf needs a closing zero, which a string_view does not promise.
    std::string copy(text);
    char separator = 0;
    int consumed = 0;
    // %n is not counted in the result, so seven fields are expected. Demanding 19 characters
    // refuses short forms such as "2026-8-29", which %2d would accept, and guarantees that
    // substr(19) below is within the text.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
            &separator, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed)
            != 7
        || (separator != 'T' && separator != 't' && separator != ' ') || consumed != 19)
        return std::nullopt;
    std::string_view rest = text.substr(19);
    if (!rest.empty() && rest.front() == '.') {
        // The search starts after the point. A fraction is dropped, not rounded: ".75Z" leaves
        // "Z".
        std::size_t digits = rest.find_first_not_of("0123456789", 1);
        rest.remove_prefix(digits == std::string_view::npos ? rest.size() : digits);
    }
    if (rest == "Z" || rest == "z") {
        offsetSign = 0;
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':'
        && std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &offsetHours, &offsetMinutes) == 2) {
        offsetSign = rest[0] == '+' ? 1 : -1;
    } else {
        return std::nullopt;
    }
    // timegm carries excess over instead of failing, so month 13 would quietly become January of
    // the next year. Second 60 is let through for leap seconds.
    if (parts.tm_mon < 1 || parts.tm_mon > 12 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23
        || parts.tm_min > 59 || parts.tm_sec > 60)
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0: August 2026 is stored as 126 and 7.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    std::time_t utc = timegm(&parts);
    // A zone ahead of UTC reaches the same hour earlier, so its offset is subtracted:
    // 22:00:00+02:00 less 7200 seconds is 20:00:00Z. With "Z" the sign is 0 and nothing changes.
    return utc - offsetSign * (offsetHours * 3600 + offsetMinutes * 60);
}

Outcome<void> readTime(const DropFileText& text, const DropFileReadOptions& options, DropFile& dropFile)
{
    std::string_view logoff = text.line(logoffLine);
    // Only an empty line means no limit; a time that is present but unreadable is a failure.
    if (logoff.empty()) {
        takeNoTimeLimit(dropFile);
        return {};
    }
    std::optional<std::time_t> when = rfc3339Time(logoff);
    if (!when)
        return text.failure(logoffLine, "the logoff time " + quotedDropFileValue(logoff) + " is not an RFC 3339 time");
    // A logoff at 20:00 seen at 19:30 gives 1800. One already past gives a negative number, which
    // takeTimeLeft turns into the ceiling with a note for the log.
    std::int64_t seconds = static_cast<std::int64_t>(*when) - static_cast<std::int64_t>(options.now);
    takeTimeLeft(dropFile, seconds, DropFileTime::logoffTime,
        "line 11: logoff at " + std::string(logoff) + ", " + std::to_string(seconds) + " seconds from now");
    return {};
}

Outcome<void> readScreen(const DropFileText& text, DropFile& dropFile)
{
    Outcome<std::int64_t> width = text.number(widthLine, 1, highestScreenSize, "the screen width");
    if (!width.ok())
        return width.failure();
    Outcome<std::int64_t> height = text.number(heightLine, 1, highestScreenSize, "the screen height");
    if (!height.ok())
        return height.failure();
    // Nothing is stored until both sizes have passed their checks, so width and height are set
    // together or not at all.
    dropFile.columns = static_cast<int>(width.value());
    dropFile.rows = static_cast<int>(height.value());
    dropFile.rowsGiven = true;
    dropFile.columnsGiven = true;
    std::string_view ansi = text.line(ansiLine);
    if (ansi != "Y" && ansi != "N")
        return text.failure(ansiLine, "ANSI " + quotedDropFileValue(ansi) + " is not Y or N");
    dropFile.ansi = ansi == "Y";
    return {};
}

Outcome<void> readAccess(const DropFileText& text, DropFile& dropFile)
{
    std::string_view access = text.line(accessLine);
    // The words have to be tried before the number, which would refuse them as not numeric.
    if (access == "sysop") {
        dropFile.securityLevel = sysopLevel;
        return {};
    }
    if (access == "cosysop") {
        dropFile.securityLevel = coSysopLevel;
        return {};
    }
    Outcome<std::int64_t> level = text.number(accessLine, 0, highestSecurityLevel, "the access level");
    if (!level.ok())
        return level.failure();
    dropFile.securityLevel = static_cast<int>(level.value());
    return {};
}

Outcome<void> read(const DropFileText& text, const DropFileReadOptions& options, DropFile& dropFile)
{
    // The version comes first because the line positions used by the later steps hold for major
    // version 1 only.
    if (Outcome<void> version = readVersion(text); !version.ok())
        return version;
    if (Outcome<void> comm = readComm(text, dropFile); !comm.ok())
        return comm;
    dropFile.callerName = utf8ToCp437(text.line(aliasLine));
    if (Outcome<void> screen = readScreen(text, dropFile); !screen.ok())
        return screen;
    if (Outcome<void> time = readTime(text, options, dropFile); !time.ok())
        return time;
    std::string_view charset = text.line(charsetLine);
    // An empty line or another name for the character set falls back to cp437 and is not refused.
    // This choice concerns the caller's screen; the file's own texts are converted from UTF-8
    // either way.
    dropFile.charset = sameWordIgnoringCase(charset, "UTF-8") || sameWordIgnoringCase(charset, "UTF8")
        ? DropFileCharset::utf8
        : DropFileCharset::cp437;
    dropFile.bbsSoftware = utf8ToCp437(text.line(softwareLine));
    dropFile.bbsName = utf8ToCp437(text.line(boardNameLine));
    dropFile.sysopName = utf8ToCp437(text.line(sysopAliasLine));
    if (Outcome<void> access = readAccess(text, dropFile); !access.ok())
        return access;
    // readComm has to run before this, as it sets comm.
    if (dropFile.comm == DropFileComm::local)
        dropFile.baud = 0;
    return readNode(text, nodeLine, dropFile);
}

} // namespace

// extern gives the const object external linkage, without which the table of readers could not
// refer to it. The minimum of 18 lines lets a file without the nineteenth line pass.
extern const DropFileReader bbsdevDrpReader { DropFileFormat::bbsdevDrp, "BBSDEV.DRP", nodeLine, read };

} // namespace host
