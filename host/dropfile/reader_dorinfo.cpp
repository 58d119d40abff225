// DORINFO<n>.DEF, 13 lines (12 from some writers): system name, sysop's first and last
// name, COM port, "<bps> BAUD,N,8,1", a reserved 0, the user's first and last name,
// location, graphics, security level, minutes left, FOSSIL flag. The user's two names
// are the name shown; the format has no other, and no node line: the node is the command
// line's, else the one the file's name stands for.
#include <cctype>
#include <string>

#include "host/dropfile/drop_file_readers.h"

namespace host {

namespace {

enum DorinfoLine {
    systemNameLine = 1,
    sysopFirstNameLine,
    sysopLastNameLine,
    comPortLine,
    baudLine,
    userFirstNameLine = 7,
    userLastNameLine,
    graphicsLine = 10,
    securityLine,
    minutesLine,
};

constexpr std::int64_t lastGraphics = 4; // 2 is AVATAR to some writers, ANSI colour to others
constexpr std::int64_t highestMinutes = 35791394; // minutes whose seconds fit in 32 bits
constexpr std::string_view namePrefix = "DORINFO";
constexpr std::size_t namePrefixLength = namePrefix.size();

// The node a DORINFO name stands for: a digit is that node under every scheme; a capital
// letter A to Z is 10 to 35 and two hex digits the number they make (the schemes of
// capitals and of hex); a small letter is one writer's 11 onwards, after its 0 for 10.
std::optional<int> nodeOfName(std::string_view fileName)
{
    if (fileName.size() < namePrefixLength + 1)
        return std::nullopt;
    std::string_view mark = fileName.substr(namePrefixLength, fileName.size() - namePrefixLength - 4);
    if (mark.size() == 2) {
        unsigned value = 0;
        for (char c : mark) {
            int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'A' && c <= 'F')                            ? c - 'A' + 10
                                                                    : -1;
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value >= 1 && value <= highestNode ? std::optional<int>(static_cast<int>(value)) : std::nullopt;
    }
    if (mark.size() != 1)
        return std::nullopt;
    char c = mark.front();
    if (c >= '1' && c <= '9')
        return c - '0';
    if (c == '0')
        return 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 11;
    return std::nullopt;
}

Outcome<void> readComAndBaud(const DropFileText& text, DropFile& dropFile)
{
    if (Outcome<void> port = readComPort(text, comPortLine, dropFile); !port.ok())
        return port;
    // "38400 BAUD,N,8,1", "38400 BAUD-R,N,8,1" or "57600": the number before the rest.
    std::string_view baudText = text.line(baudLine);
    std::size_t end = baudText.find_first_not_of("0123456789");
    std::optional<std::int64_t> baud = dropFileNumber(baudText.substr(0, end));
    if (!baud || *baud > highestBaud)
        return text.failure(
            baudLine, "the line speed " + quotedDropFileValue(baudText) + " does not begin with a number");
    dropFile.baud = static_cast<std::int32_t>(*baud);
    return {};
}

Outcome<void> readMinutes(const DropFileText& text, const DropFileReadOptions& options, DropFile& dropFile)
{
    Outcome<std::int64_t> value = text.number(minutesLine, 0, highestMinutes, "the minutes left");
    if (!value.ok())
        return value.failure();
    std::string said = "line 12: " + std::to_string(value.value());
    if (options.minutesLineUnit == MinutesLineUnit::seconds)
        takeTimeLeft(dropFile, value.value(), DropFileTime::secondsInMinutesLine, said + " seconds");
    else
        takeTimeLeft(dropFile, value.value() * 60, DropFileTime::minutes, said + " minutes");
    return {};
}

Outcome<void> read(const DropFileText& text, const DropFileReadOptions& options, DropFile& dropFile)
{
    dropFile.bbsName = std::string(text.line(systemNameLine));
    dropFile.sysopName = joinedName(text.line(sysopFirstNameLine), text.line(sysopLastNameLine));
    if (Outcome<void> line = readComAndBaud(text, dropFile); !line.ok())
        return line;
    dropFile.callerName = joinedName(text.line(userFirstNameLine), text.line(userLastNameLine));
    Outcome<std::int64_t> graphics = text.number(graphicsLine, 0, lastGraphics, "the graphics mode");
    if (!graphics.ok())
        return graphics.failure();
    dropFile.ansi = graphics.value() != 0;
    if (Outcome<void> security = readSecurityLevel(text, securityLine, dropFile); !security.ok())
        return security;
    if (Outcome<void> time = readMinutes(text, options, dropFile); !time.ok())
        return time;
    dropFile.node = nodeOr(options, nodeOfName(options.fileName).value_or(1));
    return {};
}

} // namespace

extern const DropFileReader dorinfoReader { DropFileFormat::dorinfo, "DORINFO1.DEF", minutesLine, read };

} // namespace host
