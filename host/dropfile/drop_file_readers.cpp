/*
 * Turns the bytes of a drop file into a DropFile by way of a fixed table of readers. readDropFile
 * finds the row for the format, splits the bytes into lines, refuses a file with too few of them,
 * and hands the lines to the row's own function, which fills the DropFile in place. The first
 * failure ends the reading and is returned instead, so a half-filled DropFile never reaches the
 * caller. The line helpers further down pass failures up in the same way.
 */
#include "host/dropfile/drop_file_readers.h"

#include <array>
#include <string>

namespace host {

// Only the addresses of these rows are needed for the table, so building it does not depend on the
// order in which the readers' files are initialized.
extern const DropFileReader bbsdevDrpReader;
extern const DropFileReader door32SysReader;
extern const DropFileReader doorSysReader;
extern const DropFileReader chainTxtReader;
extern const DropFileReader dorinfoReader;

namespace {

// The richest first: BBSDEV.DRP names the character set and the screen, DOOR32.SYS the
// line, DOOR.SYS the screen's rows and the seconds; CHAIN.TXT and DORINFO give least.
const std::array<const DropFileReader*, 5> readers
    = { &bbsdevDrpReader, &door32SysReader, &doorSysReader, &chainTxtReader, &dorinfoReader };

bool isDorinfoName(std::string_view name)
{
    constexpr std::string_view prefix = "DORINFO";
    constexpr std::string_view suffix = ".DEF";
    // With 7 letters before and 4 after, 12 or 13 characters leave one or two for the node:
    // DORINFO1.DEF fits, DORINFO.DEF is too short. The lower bound also keeps the substr calls
    // below inside the name.
    if (name.size() < prefix.size() + 1 + suffix.size() || name.size() > prefix.size() + 2 + suffix.size())
        return false;
    return sameWordIgnoringCase(name.substr(0, prefix.size()), prefix)
        && sameWordIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

// The formats of code page 437 days carry its bytes, but one writer puts UTF-8 in them: a
// text that is UTF-8 beyond ASCII is taken as such.
void takeUtf8TextsAsCp437(DropFile& dropFile)
{
    for (std::string* text :
        { &dropFile.callerName, &dropFile.otherName, &dropFile.bbsName, &dropFile.sysopName, &dropFile.bbsSoftware }) {
        // Each text is judged alone. The bytes C3 A9 are valid UTF-8 and become the single byte
        // 82h; a lone 82h cannot start a UTF-8 character, so that text stays as it is.
        if (isUtf8BeyondAscii(*text))
            *text = utf8ToCp437(*text);
    }
}

} // namespace

std::span<const DropFileReader* const> dropFileReaders()
{
    return readers;
}

const DropFileReader& dropFileReader(DropFileFormat format)
{
    for (const DropFileReader* reader : readers) {
        if (reader->format == format)
            return *reader;
    }
    // A reference has to be returned, so a format without a row gets the first one.
    return *readers.front();
}

std::optional<DropFileFormat> formatOfFileName(std::string_view name)
{
    // The table holds one DORINFO name only, so the numbered names are matched by pattern before
    // the exact ones.
    if (isDorinfoName(name))
        return DropFileFormat::dorinfo;
    for (const DropFileReader* reader : readers) {
        if (sameWordIgnoringCase(name, reader->fileName))
            return reader->format;
    }
    return std::nullopt;
}

Outcome<DropFile> readDropFile(
    DropFileFormat format, std::string_view path, std::string_view bytes, const DropFileReadOptions& options)
{
    const DropFileReader& reader = dropFileReader(format);
    DropFileText text(path, bytes);
    if (Outcome<void> enough = text.requireLines(reader.minimumLines); !enough.ok())
        return enough.failure();
    DropFile dropFile;
    dropFile.format = format;
    dropFile.path = std::string(path);
    if (Outcome<void> read = reader.read(text, options, dropFile); !read.ok())
        return read.failure();
    // The BBSDEV.DRP reader has already converted its texts. A second pass could mistake converted
    // bytes that happen to form UTF-8 for the real thing and convert them twice.
    if (format != DropFileFormat::bbsdevDrp)
        takeUtf8TextsAsCp437(dropFile);
    return dropFile;
}

std::optional<int> comPortNumber(std::string_view text)
{
    if (text.size() >= 3 && sameWordIgnoringCase(text.substr(0, 3), "COM"))
        text.remove_prefix(3);
    if (!text.empty() && text.back() == ':')
        text.remove_suffix(1);
    // At most three digits, and nothing but digits, keep std::stoi from throwing. "COM1:" arrives
    // here as "1"; "COM" alone arrives empty and gives none.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoi(std::string(text));
}

Outcome<void> readNode(const DropFileText& text, int line, DropFile& dropFile)
{
    Outcome<std::int64_t> node = text.number(line, 1, highestNode, "the node");
    if (!node.ok())
        return node.failure();
    dropFile.node = static_cast<int>(node.value());
    // Set only once the number has passed, so a refused line leaves both fields as they were.
    dropFile.nodeGiven = true;
    return {};
}

Outcome<void> readSecurityLevel(const DropFileText& text, int line, DropFile& dropFile)
{
    Outcome<std::int64_t> level = text.number(line, 0, highestSecurityLevel, "the security level");
    if (!level.ok())
        return level.failure();
    dropFile.securityLevel = static_cast<int>(level.value());
    return {};
}

Outcome<void> readComPort(const DropFileText& text, int line, DropFile& dropFile)
{
    std::optional<int> port = comPortNumber(text.line(line));
    // This tests for a missing value, not for zero: port 0 is valid and means a local caller.
    if (!port)
        return text.failure(line, "the COM port " + quotedDropFileValue(text.line(line)) + " is not COMn");
    dropFile.comPort = *port;
    dropFile.comm = *port == 0 ? DropFileComm::local : DropFileComm::unknown;
    return {};
}

int nodeOr(const DropFileReadOptions& options, int fallback)
{
    return options.commandLineNode.value_or(fallback);
}

std::string_view dropFileFormatName(DropFileFormat format)
{
    switch (format) {
    case DropFileFormat::door32Sys:
        return "DOOR32.SYS";
    case DropFileFormat::doorSys:
        return "DOOR.SYS";
    case DropFileFormat::dorinfo:
        return "DORINFO";
    case DropFileFormat::chainTxt:
        return "CHAIN.TXT";
    case DropFileFormat::bbsdevDrp:
        return "BBSDEV.DRP";
    }
    return "?";
}

std::string_view dropFileTimeName(DropFileTime source)
{
    switch (source) {
    case DropFileTime::seconds:
        return "seconds";
    case DropFileTime::minutes:
        return "minutes";
    case DropFileTime::secondsInMinutesLine:
        return "seconds-in-minutes-line";
    case DropFileTime::logoffTime:
        return "logoff-time";
    case DropFileTime::noLimit:
        return "no-limit";
    case DropFileTime::untrusted:
        return "untrusted";
    }
    return "?";
}

} // namespace host
