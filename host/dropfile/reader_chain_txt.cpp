// CHAIN.TXT, 37 lines as WWIV writes it (30 from other writers): user number, alias, real
// name, ..., columns (9), rows (10), security (11), ANSI (14), remote (15), seconds left
// (16, "    2700.00"), ..., modem speed (20, "KB" when local), COM port (21), system name
// (22), sysop name (23). The alias is the name shown; the format has no node line, so the
// node is the command line's, else 1.
#include <string>

#include "host/dropfile/drop_file_readers.h"

namespace host {

namespace {

// Turns the lines of a CHAIN.TXT into a DropFile. read takes the names, then passes the same
// DropFile to readScreen, readSecurityLevel and readLine, and stores the time left, the system
// names and the node last. The first value that is refused ends the reading with its failure, and
// the DropFile is then only partly filled.
enum ChainLine {
    aliasLine = 2,
    realNameLine,
    columnsLine = 9,
    rowsLine,
    securityLine,
    ansiLine = 14,
    remoteLine,
    secondsLine,
    speedLine = 20,
    comPortLine,
    systemNameLine,
    sysopNameLine,
};

constexpr std::int64_t highestTime = 2147483647;

// A size of 0 is accepted but leaves the value dropFile already holds: columns 0 and rows 25
// change the rows alone. Both given flags are set even then.
Outcome<void> readScreen(const DropFileText& text, DropFile& dropFile)
{
    Outcome<std::int64_t> columns = text.numberOr(columnsLine, 0, 0, highestScreenSize, "the screen columns");
    if (!columns.ok())
        return columns.failure();
    Outcome<std::int64_t> rows = text.numberOr(rowsLine, 0, 0, highestScreenSize, "the screen lines");
    if (!rows.ok())
        return rows.failure();
    if (columns.value() > 0)
        dropFile.columns = static_cast<int>(columns.value());
    if (rows.value() > 0)
        dropFile.rows = static_cast<int>(rows.value());
    dropFile.rowsGiven = true;
    dropFile.columnsGiven = true;
    return {};
}

Outcome<void> readLine(const DropFileText& text, DropFile& dropFile)
{
    Outcome<std::int64_t> remote = text.number(remoteLine, 0, 1, "the remote flag");
    if (!remote.ok())
        return remote.failure();
    Outcome<std::int64_t> port = text.numberOr(comPortLine, 0, 0, 255, "the COM port");
    if (!port.ok())
        return port.failure();
    dropFile.comm = remote.value() == 0 ? DropFileComm::local : DropFileComm::unknown;
    dropFile.comPort = remote.value() == 0 ? 0 : static_cast<int>(port.value());
    // A speed, or "KB" for the local keyboard.
    std::optional<std::int64_t> speed = dropFileNumber(text.line(speedLine));
    // For a remote caller, text that is no number keeps the speed dropFile came in with.
    dropFile.baud = remote.value() == 0 ? 0 : static_cast<std::int32_t>(speed.value_or(dropFile.baud));
    if (speed && (*speed < 0 || *speed > highestBaud))
        return text.failure(speedLine, "the modem speed " + std::to_string(*speed) + " is out of range");
    return {};
}

Outcome<void> read(const DropFileText& text, const DropFileReadOptions& options, DropFile& dropFile)
{
    std::string_view alias = text.line(aliasLine);
    std::string_view realName = text.line(realNameLine);
    // Alias "Fox" and real name "Ann Lee" fill callerName and otherName in that order. With no
    // alias the real name moves up and otherName stays empty, as it does when both are equal.
    dropFile.callerName = std::string(alias.empty() ? realName : alias);
    dropFile.otherName = alias.empty() || alias == realName ? std::string() : std::string(realName);
    if (Outcome<void> screen = readScreen(text, dropFile); !screen.ok())
        return screen;
    if (Outcome<void> security = readSecurityLevel(text, securityLine, dropFile); !security.ok())
        return security;
    Outcome<std::int64_t> ansi = text.number(ansiLine, 0, 1, "the ANSI flag");
    if (!ansi.ok())
        return ansi.failure();
    dropFile.ansi = ansi.value() != 0;
    if (Outcome<void> line = readLine(text, dropFile); !line.ok())
        return line;
    Outcome<std::int64_t> seconds = text.number(secondsLine, 0, highestTime, "the seconds left");
    if (!seconds.ok())
        return seconds.failure();
    takeTimeLeft(
        dropFile, seconds.value(), DropFileTime::seconds, "line 16: " + std::to_string(seconds.value()) + " seconds");
    dropFile.bbsName = std::string(text.line(systemNameLine));
    dropFile.sysopName = std::string(text.line(sysopNameLine));
    dropFile.node = nodeOr(options, 1);
    return {};
}

} // namespace

extern const DropFileReader chainTxtReader { DropFileFormat::chainTxt, "CHAIN.TXT", secondsLine, read };

} // namespace host
