/*
 * Settles which line a drop file's session talks to the caller on. checkHandOverOptions can refuse
 * bad options before there is a drop file; takeHandedOverLine later combines the options, the
 * environment and the file's own line into a choice made by the host's rules, and adds the result
 * to the ports as a card. It relies on the COM number already in the given session, and it updates
 * that session's local mode and screen size in place.
 */
#include "doorhost/hand_over.h"

#include <algorithm>

#include "host/settings/com_settings.h"
#include "host/settings/hand_over_line.h"

namespace doorhost {

namespace {

constexpr int byteMax = 255;

// The line of the file that holds the socket handle, for a failure line.
int handleLineOf(host::DropFileFormat format)
{
    return format == host::DropFileFormat::bbsdevDrp ? 3 : 2;
}

// The lower bound is 1, so a terminal that reports 0 rows gives 1, and one that reports 300
// columns gives 255.
std::uint8_t asByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 1, byteMax));
}

} // namespace

// Values are read in the order socket, connect, telnet, and the first bad one ends the reading
// with its failure.
host::Outcome<host::HandOverRequest> handOverRequestOf(const DoorOptions& options, const host::Environment& environment)
{
    host::HandOverRequest request;
    request.local = options.local;
    if (options.socket) {
        auto socket = host::readSocketNumber(*options.socket);
        if (!socket.ok())
            return socket.failure();
        request.socket = socket.value();
    }
    if (options.connect) {
        auto target = host::readConnectTarget(*options.connect);
        if (!target.ok())
            return target.failure();
        request.connect = target.value();
    }
    auto telnet = host::readTelnetSetting(environment);
    if (!telnet.ok())
        return telnet.failure();
    request.telnet = telnet.value();
    return request;
}

host::Outcome<void> checkHandOverOptions(const DoorOptions& options, bool dropFileSession)
{
    if (dropFileSession) {
        // Run for its failures alone; the request is dropped and built again in
        // takeHandedOverLine. The environment passed here is empty, so a bad telnet setting is
        // reported by that later call and not by this one.
        auto request = handOverRequestOf(options, {});
        if (!request.ok())
            return request.failure();
        return {};
    }
    // A lone --local needs no test here, because dropFileRequest refuses it when no drop file is
    // named.
    if (options.socket)
        return host::Failure {
            "--socket takes the caller of a drop file's session: give --dropfile PATH or BBSDEV_DRP"
        };
    if (options.connect)
        return host::Failure {
            "--connect takes the caller of a drop file's session: give --dropfile PATH or BBSDEV_DRP"
        };
    return {};
}

host::DropFileLine dropFileLineOf(const host::DropFile& dropFile)
{
    return { dropFile.comm, dropFile.handle, dropFile.path + " line " + std::to_string(handleLineOf(dropFile.format)),
        dropFile.bbsSoftware, dropFile.charset == host::DropFileCharset::utf8 };
}

void takeTerminalSize(
    doorkit::GivenSession& given, const host::DropFile& dropFile, const host::HandedOverLine& handedOver)
{
    auto size = host::handedOverTerminalSize(handedOver);
    if (!size)
        return;
    // Rows and columns are judged separately: a file that gives rows but no columns keeps its rows
    // and takes the terminal's columns.
    if (!dropFile.rowsGiven)
        given.callerRows = asByte(size->rows);
    if (!dropFile.columnsGiven)
        given.callerColumns = asByte(size->columns);
}

host::Outcome<std::optional<host::HandedOverLine>> takeHandedOverLine(std::vector<host::ComSettings>& ports,
    doorkit::GivenSession& given, const host::DropFile& dropFile, const DoorOptions& options,
    const host::Environment& environment, pc::MachineModel model)
{
    int comNumber = given.comPortNumber;
    bool carded = std::any_of(
        ports.begin(), ports.end(), [comNumber](const host::ComSettings& port) { return port.comNumber == comNumber; });
    // Built before the test for an existing card, so that a bad option or telnet setting fails
    // even where the card makes the hand-over needless.
    auto request = handOverRequestOf(options, environment);
    if (!request.ok())
        return request.failure();
    // Leaves the given session untouched: local mode stays as the drop file and --local set it.
    if (carded)
        return std::optional<host::HandedOverLine> {};
    auto chosen = host::chooseHandedOverLine(dropFileLineOf(dropFile), request.value());
    if (!chosen.ok())
        return chosen.failure();
    const host::HandedOverLine& handedOver = chosen.value();
    // Replaces the mode worked out from the drop file, because the line really chosen decides. A
    // choice without a line adds no card.
    given.localMode = handedOver.local;
    if (handedOver.line) {
        host::ComSettings card;
        // Assigns the line part of the card alone; the COM number and address belong to the card
        // and are filled in below.
        static_cast<host::LineSettings&>(card) = *handedOver.line;
        // The character set is takeCharset's to choose, TALVERIN_CHARSET over the drop
        // file's; a line's own utf8 option is the sysop's, which a handed-over line has not.
        card.options.utf8 = false;
        card.comNumber = comNumber;
        card.address = host::standardComAddress(comNumber, model);
        ports.push_back(card);
        takeTerminalSize(given, dropFile, handedOver);
    }
    return std::optional<host::HandedOverLine>(handedOver);
}

} // namespace doorhost
