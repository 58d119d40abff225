#include "doorkit/caller_port.h"

#include <string>

#include "console/text_console.h"
#include "doorkit/door_files.h"
#include "doorkit/door_frame.h"
#include "doorkit/door_keys.h"
#include "doorkit/door_session.h"
#include "doorkit/kit_text.h"
#include "doorkit/time_checks.h"
#include "pc/pc.h"
#include "serial/port_operations.h"
#include "serial/port_table.h"

namespace doorkit {

namespace {

inline constexpr std::uint8_t firstComPort = 1;
inline constexpr std::uint8_t lastComPort = 8;
inline constexpr std::uint16_t firstOpenReceiveBytes = 2148;
inline constexpr std::uint16_t firstOpenTransmitBytes = 4096;
inline constexpr std::uint16_t sessionBufferBytes = 1000;
inline constexpr std::uint8_t noParity = 0;
inline constexpr std::uint8_t eightDataBits = 8;
inline constexpr std::uint8_t oneStopBit = 1;
// Closing the port must neither drop DTR and RTS nor be told to restore them: the BBS
// keeps the caller after the door.
inline constexpr std::uint16_t keepLinesOnClose = serial::optRestoreOnClose | serial::optDropLinesOnClose;

// The library's COM tables have eight entries and the index is not tested there, so a
// port number outside COM1 to COM8 is refused here: no UART can answer for it.
std::int8_t sessionPortIndexOrFail()
{
    std::uint8_t comPort = doorSession().config.comPortNumber();
    if (comPort < firstComPort || comPort > lastComPort) {
        serial::portStatus() = serial::portStatusCode::noUart;
        failPortOpen(serial::portStatus());
    }
    return static_cast<std::int8_t>(comPort - 1);
}

// The watch ends the session itself, so it never asks a wait to stop.
bool watchAsAbortFunc()
{
    watchWhileWaiting();
    return false;
}

void openOrFail(std::uint16_t receiveBytes, std::uint16_t transmitBytes)
{
    DoorSession& session = doorSession();
    session.sessionPortIndex = sessionPortIndexOrFail();
    serial::portTable().openPort(session.sessionPort, session.sessionPortIndex, receiveBytes, transmitBytes);
    if (serial::portStatus() != serial::portStatusCode::success)
        failPortOpen(serial::portStatus());
    // A caller who stops reading, or hangs up, must not hold the node past his time while
    // the door waits for room toward him.
    session.sessionPort->abortFunc = watchAsAbortFunc;
}

void keepLinesRaised()
{
    serial::PortRecord* port = doorSession().sessionPort;
    serial::clearPortOptions(port, keepLinesOnClose);
    serial::setDtr(port, true);
    serial::setRts(port, true);
}

void setLibraryDefaults()
{
    const BbsConfigRecord& config = doorSession().config;
    auto base = static_cast<std::uint16_t>(textToIntOrZero(config.portAddressText()));
    auto vector = static_cast<std::uint8_t>(textToIntOrZero(config.portVectorText()));
    serial::portTable().setPortDefaults(doorSession().sessionPortIndex, base, config.portIrq(), vector);
}

} // namespace

void failPortOpen(std::uint16_t status)
{
    base::ShortString line = base::ShortString::ofChar(fatalMark) + " Failed to open port: " + intToText(status);
    std::string port = "COM" + std::string(intToText(doorSession().config.comPortNumber()).view());
    std::string why = " (" + port + ", as " + pc::dos().hostPathOf(configFileName().view()) + " names it";
    if (status == serial::portStatusCode::noUart) {
        why += doorSession().config.comPortNumber() < firstComPort || doorSession().config.comPortNumber() > lastComPort
            ? ": the ports are COM1 to COM8)"
            : ": no UART answers there; TALVERIN_" + port + " gives the door its card)";
    } else {
        why += ")";
    }
    console::writeFatalLine(line.view(), std::string(line.view()) + why);
    doorSession().endReason = endStartUpFailed;
    pc::dos().halt(portFailedExitCode);
}

void watchWhileWaiting()
{
    DoorSession& session = doorSession();
    if (session.stage != stageOpen || session.localMode() || session.sessionPort == nullptr)
        return;
    watchCarrier(session.sessionPort);
    endIfTimeIsUp();
}

void openSessionPort()
{
    DoorSession& session = doorSession();
    session.sessionPort = nullptr;
    session.sessionPortIndex = sessionPortIndexOrFail();
    setLibraryDefaults();
    openOrFail(firstOpenReceiveBytes, firstOpenTransmitBytes);
    keepLinesRaised();
    openCallerPort();
}

void openCallerPort()
{
    DoorSession& session = doorSession();
    if (session.localMode())
        return;
    if (session.sessionPort != nullptr)
        serial::portTable().closePort(session.sessionPort);
    openOrFail(sessionBufferBytes, sessionBufferBytes);
    serial::portTable().setLine(session.sessionPort, session.dropFile.baudRate(), noParity, eightDataBits, oneStopBit);
    keepLinesRaised();
}

} // namespace doorkit
