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

struct ScreenSizeGiven {
    bool rows;
    bool columns;
};

// Which of the caller's rows and columns each format writes down.
ScreenSizeGiven screenSizeGiven(host::DropFileFormat format)
{
    switch (format) {
    case host::DropFileFormat::doorSys:
        return { true, false };
    case host::DropFileFormat::chainTxt:
    case host::DropFileFormat::bbsdevDrp:
        return { true, true };
    case host::DropFileFormat::door32Sys:
    case host::DropFileFormat::dorinfo:
        break;
    }
    return { false, false };
}

host::Outcome<host::HandOverRequest> requestOf(const DoorOptions& options, const host::Environment& environment)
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

std::uint8_t asByte(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 1, byteMax));
}

} // namespace

host::Outcome<void> checkHandOverOptions(const DoorOptions& options, bool dropFileSession)
{
    if (dropFileSession) {
        auto request = requestOf(options, {});
        if (!request.ok())
            return request.failure();
        return {};
    }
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

host::Outcome<void> takeHandedOverLine(std::vector<host::ComSettings>& ports, doorkit::GivenSession& given,
    const host::DropFile& dropFile, const DoorOptions& options, const host::Environment& environment,
    pc::MachineModel model)
{
    int comNumber = given.comPortNumber;
    bool carded = std::any_of(
        ports.begin(), ports.end(), [comNumber](const host::ComSettings& port) { return port.comNumber == comNumber; });
    auto request = requestOf(options, environment);
    if (!request.ok())
        return request.failure();
    if (carded)
        return {};
    host::DropFileLine line { dropFile.comm, dropFile.handle,
        dropFile.path + " line " + std::to_string(handleLineOf(dropFile.format)), dropFile.bbsSoftware,
        dropFile.charset == host::DropFileCharset::utf8 };
    auto chosen = host::chooseHandedOverLine(line, request.value());
    if (!chosen.ok())
        return chosen.failure();
    const host::HandedOverLine& handedOver = chosen.value();
    given.localMode = handedOver.local;
    if (!handedOver.line)
        return {};
    host::ComSettings card;
    static_cast<host::LineSettings&>(card) = *handedOver.line;
    card.comNumber = comNumber;
    card.address = host::standardComAddress(comNumber, model);
    ports.push_back(card);
    if (auto size = host::handedOverTerminalSize(handedOver)) {
        ScreenSizeGiven fromFile = screenSizeGiven(dropFile.format);
        if (!fromFile.rows)
            given.callerRows = asByte(size->rows);
        if (!fromFile.columns)
            given.callerColumns = asByte(size->columns);
    }
    return {};
}

} // namespace doorhost
