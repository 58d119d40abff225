// The rows of --check for a session from a drop file: the file the loader finds and its
// reader takes, the caller's line the hand-over rules choose, and what the session gets.
// Each row asks the code the session runs (the loader, the readers, the hand-over rules),
// so that the check says what the door would do; nothing is written.
#include <algorithm>
#include <unistd.h>

#include "doorhost/check_rows.h"
#include "doorhost/drop_file_session.h"
#include "doorhost/hand_over.h"
#include "host/dropfile/drop_file_readers.h"
#include "host/settings/hand_over_line.h"

namespace doorhost {
namespace {

constexpr std::string_view lineSubject = "line";

std::string settingOf(const host::DropFileRequest& request)
{
    return request.namedBy == host::DropFileNamedBy::commandLine ? "--dropfile" : "BBSDEV_DRP";
}

// The names looked for in a node directory, in the order the loader tries them.
std::string preferenceOrder()
{
    std::string order;
    for (const host::DropFileReader* reader : host::dropFileReaders()) {
        if (!order.empty())
            order += ", ";
        order += reader->format == host::DropFileFormat::dorinfo ? "DORINFO<n>.DEF" : std::string(reader->fileName);
    }
    return order;
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

const host::ComSettings* cardOf(const std::vector<host::ComSettings>& ports, int comNumber)
{
    auto found = std::find_if(
        ports.begin(), ports.end(), [comNumber](const host::ComSettings& port) { return port.comNumber == comNumber; });
    return found == ports.end() ? nullptr : &*found;
}

std::string nodeOrigin(const host::DropFile& dropFile, const host::DropFileRequest& request)
{
    if (dropFile.nodeGiven)
        return "the drop file's node line";
    if (request.options.commandLineNode)
        return "NODE on the command line, the format having no node line";
    if (dropFile.format == host::DropFileFormat::dorinfo)
        return "the file's name (DORINFO<n>.DEF), else 1, the format having no node line";
    return "no node line in the format and no NODE on the command line: node 1";
}

std::string sizeOrigin(bool given, bool fromTerminal)
{
    if (given)
        return "the drop file";
    return fromTerminal ? "the terminal the BBS handed over" : "the default";
}

// A socket the rules would have taken had it been open, where they chose another line.
void warnOfClosedSockets(const CheckSubjects& subjects, const host::HandOverRequest& request, DoorCheck& check)
{
    if (request.local || request.connect)
        return;
    if (request.socket && !host::isOpenSocket(*request.socket)) {
        check.report(CheckVerdict::warning, "--socket",
            std::to_string(*request.socket) + " is not an open socket now: the BBS must hand it to the door");
        return;
    }
    // Comm type 0 beside a handle is how one BBS hands over its socket; a handle of 0 to 2
    // is the door's standard input or output (one BBS's pty), which the rules look at
    // themselves.
    const host::DropFile& dropFile = *subjects.dropFile;
    bool socketNamed = dropFile.handle > STDERR_FILENO
        && (dropFile.comm == host::DropFileComm::socket || dropFile.comm == host::DropFileComm::unknown);
    if (!request.socket && socketNamed && !host::isOpenSocket(dropFile.handle))
        check.report(CheckVerdict::warning, dropFileLineOf(dropFile).handlePlace,
            "the caller's socket " + std::to_string(dropFile.handle)
                + " is not an open socket now: the BBS must hand it to the door");
}

void reportChosenLine(const host::HandedOverLine& handedOver, const CheckSubjects& subjects, DoorCheck& check)
{
    int comNumber = subjects.given->comPortNumber;
    if (handedOver.local) {
        check.report(CheckVerdict::ok, lineSubject, "a local session (" + handedOver.because + "): no port is opened");
        return;
    }
    if (!handedOver.line) {
        check.report(CheckVerdict::failure, "TALVERIN_COM" + std::to_string(comNumber),
            "not set, and the drop file names COM" + std::to_string(comNumber)
                + " for this remote caller: the door would end with \"Failed to open port\" (set it to the serial "
                  "port, such as serial:/dev/ttyS0)");
        return;
    }
    if (const host::ComSettings* card = cardOf(subjects.ports, comNumber))
        checkLineCard(*card, std::string(lineSubject), check);
    check.report(CheckVerdict::ok, lineSubject,
        "handed over: " + handedOver.because + "; telnet " + (handedOver.line->options.telnet ? "on" : "off") + " ("
            + handedOver.telnetBecause + ")");
}

void checkCharset(const CheckSubjects& subjects, DoorCheck& check)
{
    const host::DropFile& dropFile = *subjects.dropFile;
    std::optional<host::DropFileCharset> setting
        = subjects.dropFileSettings ? subjects.dropFileSettings->charset : std::nullopt;
    std::vector<host::ComSettings> ports = subjects.ports;
    int comNumber = subjects.given->comPortNumber;
    const host::ComSettings* before = cardOf(subjects.ports, comNumber);
    takeCharset(ports, &dropFile, comNumber, setting);
    const host::ComSettings* card = cardOf(ports, comNumber);
    bool utf8 = card ? card->options.utf8 : setting.value_or(dropFile.charset) == host::DropFileCharset::utf8;
    std::string origin;
    if (before && before->options.utf8)
        origin = "the line's utf8 option";
    else if (setting)
        origin = "TALVERIN_CHARSET";
    else if (dropFile.format == host::DropFileFormat::bbsdevDrp)
        origin = "the drop file";
    else
        origin = "the format does not say";
    check.report(
        CheckVerdict::ok, "character set", std::string(utf8 ? "UTF-8" : "code page 437") + " (" + origin + ")");
}

} // namespace

void checkDropFile(CheckSubjects& subjects, DoorCheck& check)
{
    if (!subjects.dropFileRequest)
        return;
    const host::DropFileRequest& request = *subjects.dropFileRequest;
    auto loaded = host::loadDropFile(request);
    if (!loaded.ok()) {
        check.report(CheckVerdict::failure, settingOf(request),
            loaded.failure().text + ": the door would not start (exit code 125)");
        return;
    }
    const host::DropFile& dropFile = loaded.value();
    std::string found = dropFile.path == request.path
        ? std::string()
        : ", found in " + request.path + ", the first there in the order " + preferenceOrder();
    check.report(CheckVerdict::ok, dropFile.path,
        std::string(host::dropFileFormatName(dropFile.format)) + found
            + "; its reader takes it (the door only reads it)");
    subjects.dropFile = dropFile;
}

void checkHandedOverLine(CheckSubjects& subjects, DoorCheck& check)
{
    if (!subjects.dropFile || !subjects.settings)
        return;
    auto request = handOverRequestOf(subjects.options, subjects.environment);
    if (!request.ok()) {
        check.report(CheckVerdict::failure, lineSubject, request.failure().text);
        return;
    }
    doorkit::GivenSession given = givenSessionOf(*subjects.dropFile, subjects.options.local);
    // The card goes into the ports, so that the rows after see the caller's line.
    auto taken = takeHandedOverLine(subjects.ports, given, *subjects.dropFile, subjects.options, subjects.environment,
        subjects.settings->bios.model);
    subjects.given = given;
    if (!taken.ok()) {
        // Only a socket that is not open now refuses the line, and a BBS opens it.
        check.report(CheckVerdict::warning, lineSubject,
            taken.failure().text + ": the door would not start unless the BBS hands it the caller");
        return;
    }
    warnOfClosedSockets(subjects, request.value(), check);
    if (!taken.value()) {
        std::string setting = "TALVERIN_COM" + std::to_string(given.comPortNumber);
        if (const host::ComSettings* card = cardOf(subjects.ports, given.comPortNumber))
            checkLineCard(*card, setting, check);
        return;
    }
    subjects.handedOver = *taken.value();
    reportChosenLine(*subjects.handedOver, subjects, check);
}

void checkDropFileSession(CheckSubjects& subjects, DoorCheck& check)
{
    if (!subjects.dropFile || !subjects.given || !subjects.dropFileRequest)
        return;
    const host::DropFile& dropFile = *subjects.dropFile;
    const doorkit::GivenSession& given = *subjects.given;
    check.report(CheckVerdict::ok, "node",
        std::to_string(given.nodeNumber) + " (" + nodeOrigin(dropFile, *subjects.dropFileRequest) + ")");
    std::string name = quoted(dropFile.callerName) + " shown";
    if (!dropFile.otherName.empty())
        name += ", " + quoted(dropFile.otherName) + " beside it";
    check.report(dropFile.callerName.empty() ? CheckVerdict::warning : CheckVerdict::ok, "caller",
        dropFile.callerName.empty() ? std::string("no name in the drop file: the status bar shows none") : name);
    std::string time = std::to_string(dropFile.secondsLeft) + " seconds left ("
        + std::string(host::dropFileTimeName(dropFile.timeSource)) + ")";
    if (!dropFile.timeNote.empty())
        time += ": " + dropFile.timeNote;
    check.report(
        dropFile.timeSource == host::DropFileTime::untrusted ? CheckVerdict::warning : CheckVerdict::ok, "time", time);
    bool fromTerminal = subjects.handedOver && host::handedOverTerminalSize(*subjects.handedOver).has_value();
    check.report(CheckVerdict::ok, "screen",
        std::string(given.ansi ? "ANSI" : "plain text") + ", " + std::to_string(given.callerRows) + " rows ("
            + sizeOrigin(dropFile.rowsGiven, fromTerminal) + ") x " + std::to_string(given.callerColumns) + " columns ("
            + sizeOrigin(dropFile.columnsGiven, fromTerminal) + ")");
    checkCharset(subjects, check);
}

} // namespace doorhost
