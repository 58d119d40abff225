/*
 * Turns the command line and the settings into a request for a drop file, and a drop file once
 * read into the session the kit starts from. dropFileRequest comes first, since it settles the
 * path; givenSessionOf then fits the file's wider values into the kit's byte and ShortString
 * fields. takeCharset marks cards that are already in the list, so a card added after it has run
 * is not marked.
 */
#include "doorhost/drop_file_session.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace doorhost {

namespace {

constexpr int byteMax = 255;

// The whole first argument must be a decimal number from 1 to 255: "12" gives 12, while "12a", "0"
// and "256" give none. That is no failure, since the argument may belong to the program itself.
std::optional<int> nodeArgument(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return std::nullopt;
    const std::string& text = arguments.front();
    int node = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), node);
    if (error != std::errc() || end != text.data() + text.size() || node < 1 || node > byteMax)
        return std::nullopt;
    return node;
}

// Clamps before the cast, which would otherwise wrap: 300 becomes 255 and not 44, and -1 becomes
// 0.
std::uint8_t asByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, byteMax));
}

base::ShortString shortText(const std::string& text)
{
    return base::ShortString(std::string_view(text).substr(0, base::ShortString::maxLength));
}

} // namespace

host::Outcome<std::optional<host::DropFileRequest>> dropFileRequest(
    const DoorOptions& options, const host::DropFileSettings& settings, std::time_t now)
{
    host::DropFileRequest request;
    if (options.dropFile) {
        request.path = *options.dropFile;
        request.namedBy = host::DropFileNamedBy::commandLine;
    } else if (settings.bbsdevPath) {
        request.path = *settings.bbsdevPath;
        request.namedBy = host::DropFileNamedBy::bbsdevVariable;
    } else if (options.local) {
        return host::Failure {
            "--local asks for a local session from a drop file: give --dropfile PATH or BBSDEV_DRP"
        };
    } else {
        // Success without a request: the caller must tell this empty optional from a Failure.
        return std::optional<host::DropFileRequest> {};
    }
    request.options.commandLineNode = nodeArgument(options.programArguments);
    request.options.minutesLineUnit = settings.minutesLineUnit;
    request.options.now = now;
    return std::optional<host::DropFileRequest>(request);
}

doorkit::GivenSession givenSessionOf(const host::DropFile& dropFile, bool local)
{
    doorkit::GivenSession given;
    given.nodeNumber = asByte(dropFile.node);
    given.callerName = shortText(dropFile.callerName);
    given.callerInfo = shortText(dropFile.otherName);
    given.secondsAllowed = dropFile.secondsLeft;
    given.ansi = dropFile.ansi;
    given.baudRate = dropFile.baud;
    given.securityLevel = asByte(dropFile.securityLevel);
    given.callerRows = asByte(dropFile.rows);
    given.callerColumns = asByte(dropFile.columns);
    given.bbsName = shortText(dropFile.bbsName);
    given.sysopName = shortText(dropFile.sysopName);
    given.localMode = local || dropFile.comm == host::DropFileComm::local;
    // A COM number counts only for a serial caller and within the host's range. Otherwise the
    // session gets the first COM number, so that a handed-over line still has a port to be put on.
    bool serialPort = dropFile.comm == host::DropFileComm::serial && dropFile.comPort >= host::firstComNumber
        && dropFile.comPort <= host::lastComNumber;
    given.comPortNumber = static_cast<std::uint8_t>(serialPort ? dropFile.comPort : host::firstComNumber);
    return given;
}

void takeCharset(std::vector<host::ComSettings>& ports, const host::DropFile* dropFile, int comNumber,
    std::optional<host::DropFileCharset> setting)
{
    host::DropFileCharset charset = setting.value_or(dropFile ? dropFile->charset : host::DropFileCharset::cp437);
    // CP437 returns without clearing anything, which is how a card's own utf8 option survives.
    if (charset != host::DropFileCharset::utf8)
        return;
    for (host::ComSettings& port : ports) {
        if (!dropFile || port.comNumber == comNumber)
            port.options.utf8 = true;
    }
}

} // namespace doorhost
